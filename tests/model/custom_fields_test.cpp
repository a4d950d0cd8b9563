// Index: Helpers, Field texts, CustomFields, FieldValue, Interners.
#include "model/custom_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "model/log_line.h"

namespace quorvil {
namespace custom_fields_test {

using nlohmann::json;

// [SECTION] Helpers

LineRef line_with(const json& fields) {
  // The raw text is a dummy, because these tests look only at the fields. They go through
  // from_json, so a caller can pass any kind of JSON value, including one that is not an object.
  LineParts parts;
  parts.raw = "x";
  parts.custom_fields = CustomFields::from_json(fields);
  return make_log_line(std::move(parts));
}

// [SECTION] Field texts

TEST(CustomFieldText, EachKind) {
  // The raw string literal keeps its backslashes, so the JSON parser sees \" and yields a plain
  // quote. The parsed object keeps its keys in order, which is why "o", given as b then a, is
  // expected back with a first and without spaces.
  const auto line = line_with(json::parse(
      R"({"s":"plain \"q\"","n":1.5,"i":-7,"big":1e300,"t":true,"f":false,"z":null,
          "a":[1, "x", null],"o":{"b":1,"a":[2]},"e":""})"));
  // The optional separates a field that is there but has an empty text ("e") from one that is
  // absent ("missing"). A JSON null counts as present and reads as the text "null".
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

// The string "Pod" is among the inputs because its content equals the name looked up, and it must
// still not count as a member.
TEST(CustomFieldText, NonObjectFieldsHaveNoMembers) {
  for (const char* text : {"[1,2]", "\"Pod\"", "3", "null"}) {
    const auto line = line_with(json::parse(text));
    EXPECT_FALSE(line->custom_fields().is_object()) << text;
    EXPECT_EQ(custom_field_text(*line, "Pod"), std::nullopt) << text;
    // Inserting into something that is not an object has to leave it as it was: it neither turns
    // into an object nor gains an element.
    insert_custom_field(*line, "Pod", FieldValue::string("p"));
    EXPECT_EQ(line->custom_fields().to_json(), json::parse(text)) << text;
  }
}

// The order is that of unsigned bytes: capitals come before small letters, so "Zed" precedes
// "level", and a name starting with the UTF-8 byte 0xC3 comes last. Comparing as signed chars
// would put that name first.
TEST(InsertCustomField, ReplacesAndKeepsByteOrder) {
  const auto line = line_with(json{{"Pod", "p1"}, {"Container", "c1"}});
  insert_custom_field(*line, "level", FieldValue::string("info"));
  // "Pod" already holds a string. The insert replaces both its value and its kind, and the name
  // stays single.
  insert_custom_field(*line, "Pod", FieldValue::from_json(json(404)));
  insert_custom_field(*line, "\xc3\xa9t\xc3\xa9", FieldValue::boolean(true));
  insert_custom_field(*line, "Zed", FieldValue{});
  // Taken after the last insert, since a copy of the fields does not follow later changes to the
  // line.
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

// [SECTION] CustomFields

TEST(CustomFields, CopiesShareOneAllocationUntilChanged) {
  const CustomFields container = CustomFields::from_members(
      {{"Pod", FieldValue::string("web-1")}, {"Container", FieldValue::string("app")}});
  LineParts a;
  a.raw = "a";
  a.custom_fields = container;
  // The copy must be made before a is moved from below, so that both parts start out holding the
  // storage of container.
  LineParts b = a;
  const auto la = make_log_line(std::move(a));
  const auto lb = make_log_line(std::move(b));
  EXPECT_TRUE(la->custom_fields().shares_storage_with(lb->custom_fields()));
  // The first change gives la storage of its own. Both lb and container keep the old one, so
  // neither sees "x".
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
  // Here {{"k", 2}} inside the array becomes an object, because its only element is a pair
  // starting with a string. The number -2.25 is exact in binary, so going through text cannot
  // alter it.
  const json values[] = {json(nullptr),
                         json(true),
                         json(-2.25),
                         json("s"),
                         json::array({1, {{"k", 2}}}),
                         json::object({{"k", json::array()}})};
  for (const auto& v : values) EXPECT_EQ(FieldValue::from_json(v).to_json(), v) << v.dump();
  // Fields built by default are an empty object, not null, so they can take members at once.
  EXPECT_TRUE(CustomFields{}.is_object());
  EXPECT_EQ(CustomFields{}.to_json(), json::object());
}

TEST(CustomFields, MembersAreSortedByNameAndTheLastOfANameWins) {
  // Few members take a sort of their own; many the library's: both keep the later value.
  std::mt19937 rng(7);
  for (const std::size_t n : {2u, 5u, 16u, 17u, 40u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::pair<std::string, FieldValue>> members;
      std::map<std::string, std::string> expected;
      for (std::size_t i = 0; i < n; ++i) {
        // Drawing n names from n + 2 possible ones makes repeats common: with n = 2 the choice is
        // k0 to k3. The fixed seed gives the same names on each run.
        const std::string name = "k" + std::to_string(rng() % (n + 2));
        // The value is the member's position, so a name drawn at positions 1 and 4 must end with
        // "4". Assigning into the map keeps that last one.
        const std::string value = std::to_string(i);
        members.emplace_back(name, FieldValue::string(value));
        expected[name] = value;
      }
      const CustomFields f = CustomFields::from_members(std::move(members));
      std::map<std::string, std::string> got;
      // Starting empty lets the first name pass, as the names all begin with "k". The strict
      // comparison then rejects a repeated name as well as a wrong order.
      std::string previous;
      for (std::size_t i = 0; i < f.size(); ++i) {
        const auto m = f.member(i);
        EXPECT_LT(previous, std::string(m.name)) << n;
        previous = m.name;
        got[std::string(m.name)] = std::string(m.value.text());
      }
      EXPECT_EQ(got, expected) << n;
    }
  }
}

// [SECTION] FieldValue

TEST(FieldValue, NumbersAreWrittenAsTheJsonLibraryWritesThem) {
  // The fixed values cover signed zero, magnitudes around the switch between plain and exponent
  // form, and the smallest subnormal, smallest normal and largest finite double.
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 1.0,
                                 -2.25,
                                 0.1,
                                 1e-5,
                                 1e-4,
                                 123456789012345.0,
                                 1e15,
                                 1e16,
                                 1e17,
                                 1709647629.0,
                                 1709647629.003,
                                 5e-324,
                                 1.7976931348623157e308,
                                 2.2250738585072014e-308};
  std::mt19937_64 rng(11);
  // Each turn adds a random bit pattern, if it is finite, and a number with up to three decimals
  // such as 12345.678. Bit patterns alone would mostly give extreme magnitudes.
  while (doubles.size() < 20'000) {
    double d;
    const uint64_t bits = rng();
    // Copying the bytes reinterprets the bits without breaking aliasing rules; a cast would
    // convert the integer's value instead and never reach tiny fractions.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) doubles.push_back(d);
    doubles.push_back(static_cast<double>(rng() % 100'000'000) / 1000.0);
  }
  for (const double d : doubles) {
    // An assertion that ends the test at the first mismatch, so one formatting error does not
    // print thousands of failures.
    ASSERT_EQ(FieldValue::number(d).text(), json(d).dump()) << d;
    EXPECT_EQ(FieldValue::number(d).kind(), FieldKind::Number);
  }
  // JSON has no form for NaN or infinity, and the library writes null for both.
  EXPECT_EQ(FieldValue::number(std::nan("")).text(), json(std::nan("")).dump());
  EXPECT_EQ(FieldValue::number(-HUGE_VAL).text(), "null");
  for (const int64_t i : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(FieldValue::number(i).text(), json(i).dump());
  }
  // This value does not fit int64_t, and a double would round it, so it needs unsigned handling to
  // keep its digits.
  EXPECT_EQ(FieldValue::number(std::numeric_limits<uint64_t>::max()).text(),
            json(std::numeric_limits<uint64_t>::max()).dump());
}

TEST(CustomFields, ValueTooDeepToWriteBecomesEmptyText) {
  json deep = json::array();
  // Moving the inner array avoids copying the whole nest on each turn. The result is 2001 arrays
  // deep.
  for (int i = 0; i < 2000; ++i) deep = json::array({std::move(deep)});
  const FieldValue v = FieldValue::from_json(deep);
  // The kind survives although the text is empty, so a caller can still tell this value from an
  // empty string.
  EXPECT_EQ(v.kind(), FieldKind::Array);
  EXPECT_EQ(v.text(), "");
}

}  // namespace custom_fields_test
}  // namespace quorvil

namespace quorvil {
// [SECTION] Interners

namespace custom_fields_test {

TEST(FieldInterner, OneCopyPerTextWithinItsBounds) {
  FieldInterner interner;
  const FieldValue a = interner.string("INFO");
  const FieldValue b = interner.string("INFO");
  EXPECT_TRUE(a.shares_storage_with(b));
  EXPECT_EQ(b.kind(), FieldKind::String);
  EXPECT_EQ(b, FieldValue::string("INFO"));
  EXPECT_FALSE(a.shares_storage_with(interner.string("WARN")));
  EXPECT_EQ(interner.string(""), FieldValue::string(""));

  // Long texts are rarely repeated: each is made afresh.
  const std::string long_text(FieldInterner::kMaxTextBytes + 1, 'x');
  // One byte over the limit is the shortest text that is not shared, even between two calls in a
  // row.
  EXPECT_FALSE(interner.string(long_text).shares_storage_with(interner.string(long_text)));
  EXPECT_EQ(interner.string(long_text).text(), long_text);

  // Past the bound texts are still right, only no longer shared.
  for (std::size_t i = 0; interner.size() < FieldInterner::kMaxValues; ++i) {
    interner.string("v" + std::to_string(i));
  }
  const FieldValue late = interner.string("late");
  EXPECT_EQ(late.text(), "late");
  EXPECT_FALSE(late.shares_storage_with(interner.string("late")));
  EXPECT_EQ(interner.size(), FieldInterner::kMaxValues);
  // A text stored before the interner filled up still comes back with the right value.
  EXPECT_EQ(interner.string("INFO"), a);
}

}  // namespace custom_fields_test
}  // namespace quorvil

namespace quorvil {
namespace custom_fields_test {

TEST(FieldSetInterner, OneCopyPerSetOfInternedValues) {
  FieldInterner values;
  FieldSetInterner sets_of_refs;
  // The members lent to the interner for the call.
  struct {
    FieldSetInterner& sets;
    CustomFields from_members(const std::vector<std::pair<std::string, FieldValue>>& members) {
      FieldRefs refs;
      // The refs hold addresses of the values in members, so the binding must be by reference: a
      // copy made per turn would leave dangling pointers. A temporary vector passed by a caller
      // lives until the call is over.
      for (const auto& [name, value] : members) refs.emplace_back(name, &value);
      return sets.from_refs(refs);
    }
    std::size_t size() const { return sets.size(); }
  } sets{sets_of_refs};
  // Both texts come from the same value interner, so equal texts share storage. The set interner
  // depends on that to recognise a repeated set.
  const auto members = [&](std::string_view level, std::string_view thread) {
    return std::vector<std::pair<std::string, FieldValue>>{{"level", values.string(level)},
                                                           {"thread", values.string(thread)}};
  };
  const CustomFields a = sets.from_members(members("INFO", "t1"));
  const CustomFields b = sets.from_members(members("INFO", "t1"));
  const CustomFields c = sets.from_members(members("INFO", "t2"));
  EXPECT_TRUE(a.shares_storage_with(b));
  EXPECT_FALSE(a.shares_storage_with(c));
  EXPECT_EQ(a, CustomFields::from_members(members("INFO", "t1")));
  EXPECT_EQ(c.text("thread"), "t2");

  // The same texts in values of their own are another set (but an equal one).
  const CustomFields fresh = sets.from_members(
      {{"level", FieldValue::string("INFO")}, {"thread", FieldValue::string("t1")}});
  // Sets are matched by the storage of their values, not by their text, so equal content alone
  // does not lead to sharing.
  EXPECT_FALSE(fresh.shares_storage_with(a));
  EXPECT_EQ(fresh, a);

  // A later member of the same name wins, as in CustomFields::from_members.
  const CustomFields repeated =
      sets.from_members({{"level", values.string("INFO")}, {"level", values.string("WARN")}});
  EXPECT_EQ(repeated.text("level"), "WARN");
  EXPECT_EQ(repeated.size(), 1u);

  // Sets with a long text are never kept.
  const std::string long_text(FieldInterner::kMaxTextBytes + 1, 'm');
  const FieldValue msg = FieldValue::string(long_text);
  // Read before the call, so that the comparison below shows the set was built and returned
  // without being stored.
  const std::size_t kept = sets.size();
  const CustomFields with_long = sets.from_members({{"msg", msg}});
  EXPECT_EQ(with_long.text("msg"), long_text);
  EXPECT_EQ(sets.size(), kept);
}

}  // namespace custom_fields_test
}  // namespace quorvil
