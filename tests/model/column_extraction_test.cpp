#include "model/column_extraction.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace {

using nlohmann::json;

LineRef line(std::string_view content, json fields = json::object()) {
  LineParts parts;
  parts.raw = content;
  parts.custom_fields = CustomFields::from_json(fields);
  return make_log_line(std::move(parts));
}

Regex compile(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok());
  return *r;
}

TEST(RegexExtraction, NamedGroupsOfTheFirstMatchAsStrings) {
  const Regex re = compile(R"((?<level>[A-Z]+) (?:(?<code>\d+) )?(?P<msg>.*))");
  const auto miss = line("lowercase only", {{"Pod", "p"}});
  extract_regex_fields(*miss, re);
  EXPECT_EQ(miss->custom_fields().to_json(), (json{{"Pod", "p"}}));

  const auto hit = line("x ERROR 500 boom", {{"Pod", "p"}, {"code", "old"}});
  extract_regex_fields(*hit, re);
  EXPECT_EQ(hit->custom_fields().to_json(),
            (json{{"Pod", "p"}, {"level", "ERROR"}, {"code", "500"}, {"msg", "boom"}}));

  // A group that took no part keeps the earlier value.
  const auto partial = line("WARN hi", {{"code", "old"}});
  extract_regex_fields(*partial, re);
  EXPECT_EQ(custom_field_text(*partial, "code"), "old");
  EXPECT_EQ(custom_field_text(*partial, "msg"), "hi");
}

TEST(RegexExtraction, WorksOnContentNotRaw) {
  const auto l = line("\x1b[31mERROR\x1b[0m done");
  extract_regex_fields(*l, compile(R"(^(?<level>[A-Z]+) )"));
  EXPECT_EQ(custom_field_text(*l, "level"), "ERROR");
}

TEST(JsonPath, Walks) {
  const json doc = json::parse(
      R"({"items":[{"id":7},{"id":"b"}],"a":{"b":{"c":null}},"m":[[1,2],[3]],"empty":[],"k.x":1})");
  struct Case {
    const char* path;
    std::optional<json> want;
  } cases[] = {
      {"items[0].id", json(7)},
      {"items[1].id", json("b")},
      {"items[2].id", std::nullopt},
      {"items", doc["items"]},
      {"a.b.c", json(nullptr)},
      {"a.b", doc["a"]["b"]},
      {"m[0]", json::array({1, 2})},
      {"m[0].[1]", json(2)},
      {"m[0][1]", std::nullopt},  // one index per part only
      {"a[", std::nullopt},
      {"items[", std::nullopt},
      {"items[]", std::nullopt},
      {"items[-1]", std::nullopt},
      {"items[x]", std::nullopt},
      {"items[99999999999999999999999]", std::nullopt},
      {"[2]", std::nullopt},  // the root is not an array
      {"a..b", std::nullopt},
      {"", std::nullopt},
      {".a", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"empty[0]", std::nullopt},
      {"k.x", std::nullopt},  // a dotted member name cannot be reached
  };
  for (const auto& c : cases) {
    const json* found = find_json_path(doc, c.path);
    if (c.want) {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(*found, *c.want) << c.path;
    } else {
      EXPECT_EQ(found, nullptr) << c.path;
    }
  }
  const json arr = json::parse("[10,[20,30]]");
  ASSERT_NE(find_json_path(arr, "[1]"), nullptr);
  EXPECT_EQ(*find_json_path(arr, "[1].[0]"), json(20));
}

TEST(JsonExtraction, SetsMembersNamedByPath) {
  const auto l =
      line(R"({"items":[{"id":7}],"level":"info","obj":{"z":1,"a":[true]}})", {{"Pod", "p"}});
  extract_json_fields(*l, {"items[0].id", "level", "missing", "obj", "items[1].id"});
  EXPECT_EQ(custom_field_text(*l, "items[0].id"), "7");
  EXPECT_EQ(l->custom_fields().find("items[0].id")->kind(), FieldKind::Number);
  EXPECT_EQ(custom_field_text(*l, "level"), "info");
  EXPECT_EQ(custom_field_text(*l, "obj"), R"({"a":[true],"z":1})");
  EXPECT_EQ(custom_field_text(*l, "missing"), std::nullopt);
  EXPECT_EQ(custom_field_text(*l, "Pod"), "p");

  const auto empty_items = line(R"({"items":[]})");
  extract_json_fields(*empty_items, {"items[0].id"});
  EXPECT_EQ(custom_field_text(*empty_items, "items[0].id"), std::nullopt);
}

TEST(JsonExtraction, BadContentChangesNothing) {
  std::string deep(100'000, '[');
  std::string deep_obj;
  for (int i = 0; i < 5000; ++i) deep_obj += R"({"a":)";
  deep_obj += "1";
  deep_obj += std::string(5000, '}');
  const std::string contents[] = {
      "2024-03-05T10:00:00Z {\"a\":1}",
      "{\"a\":1} trailing",
      "{\"a\":\"\xff\"}",
      "",
      deep,
      deep_obj,
      "{\"a\":1",
  };
  for (const auto& content : contents) {
    const auto l = line(content, {{"Pod", "p"}});
    extract_json_fields(*l, {"a", "a.a"});
    EXPECT_EQ(l->custom_fields().to_json(), (json{{"Pod", "p"}})) << content.substr(0, 40);
  }
}

TEST(ApplyExtraction, JsonAfterRegexKeepsRegexMembers) {
  const auto l = line(R"({"level":"warn","msg":"x"})");
  apply_extraction(*l, RegexExtraction{compile(R"re("msg":"(?<m>[^"]*)")re")});
  apply_extraction(*l, JsonExtraction{{"level"}});
  EXPECT_EQ(custom_field_text(*l, "m"), "x");
  EXPECT_EQ(custom_field_text(*l, "level"), "warn");
}

TEST(ApplyExtraction, NonObjectFieldsDropValues) {
  const auto l = line("ERROR", json::array({1}));
  apply_extraction(*l, RegexExtraction{compile("(?<level>ERROR)")});
  EXPECT_EQ(l->custom_fields().to_json(), json::array({1}));
}

}  // namespace
}  // namespace quorvil
