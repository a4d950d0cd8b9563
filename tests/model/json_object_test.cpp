/*
 * Tests turning a JSON value into path and text pairs, and telling whether a text is a JSON
 * object. Flattening appends to the caller's vector, joins nested keys with dots and stops at
 * arrays, which are written whole. The object check accepts surrounding white space, but refuses
 * trailing text and nesting that goes too deep.
 */
#include "model/json_object.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace json_object_test {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FlattenJson, PathsAndTexts) {
  // Strings come out without quotes or escapes, and empty objects give no pair. Keys appear sorted
  // because nlohmann::json keeps objects in a map. A dot inside a key is not escaped, so "k.x"
  // holding "y" becomes "k.x.y".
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
  // Wraps the value 20'000 times; a walk that used one call per level could exhaust the stack
  // here.
  for (int i = 0; i < 20'000; ++i) deep = json{{"a", std::move(deep)}};
  Pairs out;
  flatten_json("", deep, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second, "1");
  // 20'000 letters with 19'999 dots between them make 39'999 bytes.
  EXPECT_EQ(out[0].first.size(), 20'000u * 2 - 1);

  Pairs bad;
  flatten_json("a", json::array({std::string("\xff")}), bad);
  // dump() throws by default on invalid UTF-8, and the byte 0xff is never valid. The pair is still
  // produced, with an empty text.
  EXPECT_EQ(bad, (Pairs{{"a", ""}}));
}

TEST(IsJsonObject, Cases) {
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
  // The rows with 500 and 600 brackets bracket the depth limit. In the last row the brackets stand
  // inside a string and do not count as nesting.
  for (const auto& c : cases) EXPECT_EQ(is_json_object(c.text), c.want) << c.text.substr(0, 30);
}

}  // namespace json_object_test
}  // namespace quorvil
