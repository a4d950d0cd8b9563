#include "model/custom_fields.h"

#include <gtest/gtest.h>

#include "model/log_line.h"

namespace quorvil {
namespace {

using nlohmann::json;

LineRef line_with(const json& fields) {
  LineParts parts;
  parts.raw = "x";
  parts.custom_fields = CustomFields::from_json(fields);
  return make_log_line(std::move(parts));
}

TEST(CustomFieldText, EachKind) {
  const auto line = line_with(json::parse(
      R"({"s":"plain \"q\"","n":1.5,"i":-7,"big":1e300,"t":true,"f":false,"z":null,
          "a":[1, "x", null],"o":{"b":1,"a":[2]},"e":""})"));
  struct Case {
    const char* key;
    std::optional<std::string> text;
  } cases[] = {
      {"s", "plain \"q\""},
      {"n", "1.5"},
      {"i", "-7"},
      {"big", "1e+300"},
      {"t", "true"},
      {"f", "false"},
      {"z", "null"},
      {"a", R"([1,"x",null])"},
      {"o", R"({"a":[2],"b":1})"},
      {"e", ""},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(custom_field_text(*line, c.key), c.text) << c.key;
}

TEST(CustomFieldText, NonObjectFieldsHaveNoMembers) {
  for (const char* text : {"[1,2]", "\"Pod\"", "3", "null"}) {
    const auto line = line_with(json::parse(text));
    EXPECT_FALSE(line->custom_fields().is_object()) << text;
    EXPECT_EQ(custom_field_text(*line, "Pod"), std::nullopt) << text;
    insert_custom_field(*line, "Pod", FieldValue::string("p"));
    EXPECT_EQ(line->custom_fields().to_json(), json::parse(text)) << text;
  }
}

TEST(InsertCustomField, ReplacesAndKeepsByteOrder) {
  const auto line = line_with(json{{"Pod", "p1"}, {"Container", "c1"}});
  insert_custom_field(*line, "level", FieldValue::string("info"));
  insert_custom_field(*line, "Pod", FieldValue::from_json(json(404)));
  insert_custom_field(*line, "\xc3\xa9t\xc3\xa9", FieldValue::boolean(true));
  insert_custom_field(*line, "Zed", FieldValue{});
  const CustomFields f = line->custom_fields();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < f.size(); ++i) names.emplace_back(f.member(i).name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Container", "Pod", "Zed", "level", "\xc3\xa9t\xc3\xa9"}));
  EXPECT_EQ(custom_field_text(*line, "Pod"), "404");
  EXPECT_EQ(f.find("Pod")->kind(), FieldKind::Number);
  EXPECT_EQ(custom_field_text(*line, "Zed"), "null");
  EXPECT_EQ(f.to_json(), (json{{"Container", "c1"},
                               {"Pod", 404},
                               {"Zed", nullptr},
                               {"level", "info"},
                               {"\xc3\xa9t\xc3\xa9", true}}));
}

TEST(CustomFields, CopiesShareOneAllocationUntilChanged) {
  const CustomFields container = CustomFields::from_members(
      {{"Pod", FieldValue::string("web-1")}, {"Container", FieldValue::string("app")}});
  LineParts a;
  a.raw = "a";
  a.custom_fields = container;
  LineParts b = a;
  const auto la = make_log_line(std::move(a));
  const auto lb = make_log_line(std::move(b));
  EXPECT_TRUE(la->custom_fields().shares_storage_with(lb->custom_fields()));
  insert_custom_field(*la, "x", FieldValue::string("1"));
  EXPECT_FALSE(la->custom_fields().shares_storage_with(container));
  EXPECT_TRUE(lb->custom_fields().shares_storage_with(container));
  EXPECT_EQ(custom_field_text(*lb, "x"), std::nullopt);
}

TEST(CustomFields, FromMembersLaterNameWinsAndValuesRoundTrip) {
  const auto f = CustomFields::from_members({{"a", FieldValue::string("1")},
                                             {"b", FieldValue::string("2")},
                                             {"a", FieldValue::string("3")}});
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f.text("a"), "3");
  const json values[] = {json(nullptr),
                         json(true),
                         json(-2.25),
                         json("s"),
                         json::array({1, {{"k", 2}}}),
                         json::object({{"k", json::array()}})};
  for (const auto& v : values) EXPECT_EQ(FieldValue::from_json(v).to_json(), v) << v.dump();
  EXPECT_TRUE(CustomFields{}.is_object());
  EXPECT_EQ(CustomFields{}.to_json(), json::object());
}

TEST(CustomFields, ValueTooDeepToWriteBecomesEmptyText) {
  json deep = json::array();
  for (int i = 0; i < 2000; ++i) deep = json::array({std::move(deep)});
  const FieldValue v = FieldValue::from_json(deep);
  EXPECT_EQ(v.kind(), FieldKind::Array);
  EXPECT_EQ(v.text(), "");
}

}  // namespace
}  // namespace quorvil
