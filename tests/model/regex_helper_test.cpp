/*
 * Checks text and JSON helpers: compiling a labelled pattern, flattening a JSON value into path
 * and text pairs, telling whether a text is one JSON object, and changing case by the full Unicode
 * mappings. Most tests run a local table of cases through one loop and stream the input into the
 * failure message. Several cases feed very deep nesting or broken UTF-8, which has to end in a
 * plain result, not in an exception or an exhausted stack.
 */
#include "model/regex_helper.h"

#include <gtest/gtest.h>

#include "model/json_guard.h"

namespace quorvil {
namespace regex_helper_test {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PatternEntry, CompilesOrReportsTheError) {
  auto ok = PatternEntry::make("Level", R"(\b(INFO|WARN)\b)", true, true, false);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->label, "Level");
  EXPECT_TRUE(ok->facet);
  EXPECT_TRUE(ok->regex.is_match("x WARN y"));
  EXPECT_FALSE(PatternEntry::make("Bad", "(", false, false, false).ok());
}

TEST(FlattenJson, PathsAndTexts) {
  // Objects are walked and their keys joined with dots, while an array stays one value as compact
  // JSON. An empty object leaves no pair, so "p.o" is absent, and a dot inside a key is not
  // escaped.
  struct Case {
    const char* prefix;
    json value;
    Pairs want;
  } cases[] = {
      {"",
       json::parse(R"({"a": {"b": 1, "c": [1, 2]}, "d": null})"),
       {{"a.b", "1"}, {"a.c", "[1,2]"}, {"d", "null"}}},
      {"count", json(3), {{"count", "3"}}},
      {"", json("x"), {{"", "x"}}},
      {"", json::parse(R"({"b":1,"a":2})"), {{"a", "2"}, {"b", "1"}}},
      {"", json::object(), {}},
      {"p",
       json::parse(R"({"t":true,"f":0.5,"s":"q\"uote","o":{}})"),
       {{"p.f", "0.5"}, {"p.s", "q\"uote"}, {"p.t", "true"}}},
      {"", json::parse(R"({"k.x":{"y":1}})"), {{"k.x.y", "1"}}},
  };
  for (const auto& c : cases) {
    Pairs out;
    flatten_json(c.prefix, c.value, out);
    EXPECT_EQ(out, c.want) << c.value.dump();
  }
}

TEST(FlattenJson, DeepObjectsAndUnwritableArrays) {
  json deep = 1;
  for (int i = 0; i < 20'000; ++i) deep = json{{"a", std::move(deep)}};
  Pairs out;
  flatten_json("", deep, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second, "1");
  // 20,000 one-letter keys with 19,999 dots between them make 39,999 characters.
  EXPECT_EQ(out[0].first.size(), 20'000u * 2 - 1);

  Pairs bad;
  // The byte 0xFF is not UTF-8, so the array cannot be written as JSON; the path is kept with an
  // empty text.
  flatten_json("a", json::array({std::string("\xff")}), bad);
  EXPECT_EQ(bad, (Pairs{{"a", ""}}));
}

TEST(IsJsonObject, Cases) {
  // The object adds one level to the arrays inside it, so 501 levels pass and 601 do not. Brackets
  // inside a string do not count.
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {R"({"level":"info"})", true},
      {" \n\t{\"level\":\"info\"}\r\n ", true},
      {"\xe2\x80\x83{}\xc2\xa0", true},  // em space and no-break space are white space
      {"[1,2]", false},
      {R"({"a":1} trailing)", false},
      {"{not json}", false},
      {"", false},
      {"   ", false},
      {"\xff{}", false},
      {std::string(5000, '{'), false},
      {"{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", false},
      {"{\"a\":" + std::string(500, '[') + std::string(500, ']') + "}", true},
      {"{\"s\":\"[[[[\"}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_json_object(c.text), c.want) << c.text.substr(0, 30);
}

TEST(JsonGuard, NestingPreScanIgnoresStrings) {
  // The escaped quote must not end the second string, or the brackets after it would count as
  // nesting.
  EXPECT_FALSE(json_nesting_exceeds(R"(["[[[[", "\"[[["])", 1));
  EXPECT_TRUE(json_nesting_exceeds("[[", 1));
  EXPECT_FALSE(json_nesting_exceeds("[][]", 1));
  EXPECT_FALSE(parse_json_guarded(std::string(100'000, '[')));
  EXPECT_TRUE(parse_json_guarded(" 1 "));
}

TEST(CapitalizeFirst, FullUpperCaseOfTheFirstCharacter) {
  // Literals are split after a hex escape because a following hex digit, such as the c of "clair",
  // would be read as part of it.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"level", "Level"},
      {"\xc3\xa9"
       "clair",
       "\xc3\x89"
       "clair"},  // éclair -> Éclair
      {"1abc", "1abc"},
      {"\xc3\x9f"
       "x",
       "SSx"},  // ß -> SS
      {"\xef\xac\x81"
       "sh",
       "FIsh"},                  // ﬁ ligature -> FI
      {"istanbul", "Istanbul"},  // no Turkish dotted I
      {"\xf0\x90\x90\xa8"
       "a",
       "\xf0\x90\x90\x80"
       "a"},  // Deseret, beyond 16 bits
      {"\xff"
       "abc",
       "\xff"
       "abc"},  // invalid UTF-8 stays
      {"\xc3", "\xc3"},
      {"Already", "Already"},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.in), c.out) << c.in;
}

TEST(LowerCase, WholeTextFullMapping) {
  // Sigma depends on its place in the word, so letters cannot be mapped one by one.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"API-Server", "api-server"},
      {"Api-Server-7", "api-server-7"},
      {"\xc3\x84PFEL", "\xc3\xa4pfel"},                          // ÄPFEL -> äpfel
      {"\xce\xa9MEGA", "\xcf\x89mega"},                          // ΩMEGA -> ωmega
      {"\xce\xa3\xce\x99\xce\xa3", "\xcf\x83\xce\xb9\xcf\x82"},  // ΣΙΣ -> σις (final sigma)
      {"\xc4\xb0x", "i\xcc\x87x"},                               // İ grows into i + combining dot
      {"I", "i"},                                                // no Turkish dotless i
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                  // Deseret, beyond 16 bits
      {"A\xff"
       "B",
       "a\xef\xbf\xbd"
       "b"},  // not UTF-8 -> U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

}  // namespace regex_helper_test
}  // namespace quorvil
