// Index: Helpers, Regex extraction, JSON paths, JSON extraction, Applying extractions,
// Against the library's tree, Pieces of the text.
#include "model/column_extraction.h"

#include <gtest/gtest.h>

#include "model/json_guard.h"

namespace quorvil {
namespace column_extraction_test {

using nlohmann::json;

// [SECTION] Helpers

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

// Each case once as a line others may see and once as a line still being built, whose
// fields are set without their lock: the results must not differ.
template <typename Case, std::size_t N>
std::vector<std::pair<const Case&, LineAccess>> with_each_access(const Case (&cases)[N]) {
  std::vector<std::pair<const Case&, LineAccess>> out;
  for (const LineAccess access : {LineAccess::Shared, LineAccess::Fresh}) {
    for (const Case& c : cases) out.emplace_back(c, access);
  }
  return out;
}

// [SECTION] Regex extraction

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

// [SECTION] JSON paths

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

// [SECTION] JSON extraction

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

// [SECTION] Applying extractions

TEST(ApplyExtraction, JsonAfterRegexKeepsRegexMembers) {
  const auto l = line(R"({"level":"warn","msg":"x"})");
  apply_extraction(*l, RegexExtraction{compile(R"re("msg":"(?<m>[^"]*)")re")});
  apply_extraction(*l, JsonExtraction{{"level"}});
  EXPECT_EQ(custom_field_text(*l, "m"), "x");
  EXPECT_EQ(custom_field_text(*l, "level"), "warn");
}

// The processor counts facets from what an extraction gives instead of reading the line
// again: it must be what the line holds, whichever path the extraction took, and none
// exactly when the line was left untouched.
TEST(ApplyExtraction, GivesTheFieldsTheLineThenHolds) {
  struct Case {
    const char* what;
    std::string content;
    ColumnExtraction extraction;
    bool touched;
  };
  const std::vector<Case> cases = {
      {"regex match", "ERROR 500 boom", RegexExtraction{compile(R"((?<level>[A-Z]+) (?<msg>.*))")},
       true},
      {"regex miss", "lowercase", RegexExtraction{compile(R"((?<level>[A-Z]+))")}, false},
      {"no named group", "ERROR", RegexExtraction{compile("(ERROR)")}, false},
      {"JSON pieces", R"({"level":"warn","n":12})", JsonExtraction{{"level", "n", "gone"}}, true},
      {"JSON escapes", R"({"msg":"a\"b"})", JsonExtraction{{"msg"}}, true},
      {"JSON object value (library's tree)", R"({"o":{"b":1,"a":2}})", JsonExtraction{{"o"}}, true},
      {"not JSON", "{\"a\":", JsonExtraction{{"a"}}, false},
  };
  // A line being built (Fresh) has its fields set without their lock, with the same result.
  for (const LineAccess access : {LineAccess::Shared, LineAccess::Fresh}) {
    for (const Case& c : cases) {
      const auto l = line(c.content, {{"Pod", "p"}});
      const std::optional<CustomFields> given = apply_extraction(*l, c.extraction, nullptr, access);
      ASSERT_EQ(given.has_value(), c.touched) << c.what;
      if (given) {
        EXPECT_EQ(given->to_json(), l->custom_fields().to_json()) << c.what;
      }
      EXPECT_EQ(l->custom_fields().text("Pod"), "p") << c.what;
    }
  }
}

TEST(ApplyExtraction, NonObjectFieldsDropValues) {
  const auto l = line("ERROR", json::array({1}));
  apply_extraction(*l, RegexExtraction{compile("(?<level>ERROR)")});
  EXPECT_EQ(l->custom_fields().to_json(), json::array({1}));
}

}  // namespace column_extraction_test
}  // namespace quorvil

namespace quorvil {
// [SECTION] Against the library's tree

namespace column_extraction_test {

// What the JSON library's own tree gives for the paths: the reference the extraction
// must match member for member, whichever parser it reads the line with.
nlohmann::json by_tree(std::string_view content, const std::vector<std::string>& paths) {
  nlohmann::json out = nlohmann::json::object();
  const auto doc = parse_json_guarded(content);
  if (!doc) return out;
  for (const std::string& p : paths) {
    if (const nlohmann::json* v = find_json_path(*doc, p)) {
      out[p] = FieldValue::from_json(*v).to_json();
    }
  }
  return out;
}

TEST(JsonExtraction, GivesWhatTheLibrarysTreeGives) {
  const std::vector<std::string> paths = {"a", "b", "a.b", "x[1]", "[0]", "[1].k", "n", "s"};
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string cases[] = {
      R"({"a":1,"b":"two"})",
      R"({"a":1,"a":2})",                       // the last of repeated keys
      R"({"a":{"b":1},"a":{"c":2}})",           // ... also when it holds more
      "\xEF\xBB\xBF{\"a\":true}",               // byte order mark
      R"({"a":-0,"b":-0.0,"n":1.10,"s":1E2})",  // number forms
      R"({"a":18446744073709551615,"b":18446744073709551616,"n":-9223372036854775809})",
      R"({"a":1E400,"b":5e-324,"n":0.1,"s":123456789012345678})",
      R"({"a":"\u00e9\ud83d\ude00","b":"x\u0000y","s":"tab\tquote\" slash\/"})",
      R"({"a":[3,1],"b":{"z":1,"y":[{"q":2,"p":1}]}})",  // structured values
      R"({"x":[10,{"k":1}],"a":null})",
      R"([{"k":0},{"k":"one"}])",
      R"("just a string")",
      R"({"a":"\ud800"})",  // lone surrogate: not JSON
      R"({"a":1} trailing)",
      R"({"a":1,})",
      "{\"a\":\"\x01\"}",
      "",
      "   ",
      "2024-03-05T14:07:09Z INFO plain text",
      " \t\r\n{\"a\" : [ 1 , 2 ] }\n",
      deep,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const auto l = line(c);
    ExtractionScratch scratch;
    extract_json_fields(*l, paths, &scratch);
    EXPECT_EQ(l->custom_fields().to_json(), by_tree(c, paths));
    // Texts of numbers and structures, as the table shows them, are the library's.
    for (const std::string& p : paths) {
      const auto doc = parse_json_guarded(c);
      const nlohmann::json* v = doc ? find_json_path(*doc, p) : nullptr;
      EXPECT_EQ(custom_field_text(*l, p),
                v ? std::optional<std::string>(std::string(FieldValue::from_json(*v).text()))
                  : std::nullopt)
          << p;
    }
  }
}

TEST(JsonExtraction, RepeatedValuesShareOneCopy) {
  // Escaped strings differ from the text they are written as: those need a copy, and a
  // copy that repeats is shared.
  ExtractionScratch scratch;
  const auto a = line(R"({"level":"in\u0066o","msg":"first"})");
  const auto b = line(R"({"level":"in\u0066o","msg":"second"})");
  extract_json_fields(*a, {"level", "msg"}, &scratch);
  extract_json_fields(*b, {"level", "msg"}, &scratch);
  const auto la = a->custom_fields().find("level");
  const auto lb = b->custom_fields().find("level");
  ASSERT_TRUE(la && lb);
  EXPECT_EQ(la->text(), "info");
  ASSERT_NE(la->storage(), nullptr);
  EXPECT_EQ(la->storage(), lb->storage());
  EXPECT_EQ(custom_field_text(*b, "msg"), "second");
}

// [SECTION] Pieces of the text

// Fields that are and are not pieces of their line's text read back exactly, and only
// values that differ from the text as it stands take storage of their own.
TEST(ColumnExtraction, FieldsReadBackExactlyWhetherPiecesOrNot) {
  const std::string long_tail(300, 'x');
  const std::string huge_tail(70'000, 'y');
  struct Member {
    const char* name;
    json value;
    bool piece;  // read from the line's text, no storage of its own
  };
  struct Case {
    const char* what;
    std::string content;
    json fields;  // before the extraction
    std::optional<std::string> regex;
    std::vector<std::string> paths;
    std::vector<Member> want;  // every member after, in name order
  } cases[] = {
      {"regex groups, one absent",
       "ERROR 42 boom",
       json::object(),
       R"((?<level>[A-Z]+) (?:(?<code>[a-z]+) )?(?<n>\d+) (?<msg>.*))",
       {},
       {{"level", "ERROR", true}, {"msg", "boom", true}, {"n", "42", true}}},
      {"an absent group keeps the earlier value",
       "WARN 7 x",
       {{"code", "old"}, {"Pod", "p"}},
       R"((?<level>[A-Z]+) (?:(?<code>[a-z]+) )?(?<n>\d+) (?<msg>.*))",
       {},
       {{"Pod", "p", false},
        {"code", "old", false},
        {"level", "WARN", true},
        {"msg", "x", true},
        {"n", "7", true}}},
      {"a group replaces a base member",
       "ERROR 1 y",
       {{"level", "old"}},
       R"((?<level>[A-Z]+) (?<n>\d+) (?<msg>.*))",
       {},
       {{"level", "ERROR", true}, {"msg", "y", true}, {"n", "1", true}}},
      {"unnamed groups behind the last named one",
       "ERROR 42 boom",
       json::object(),
       R"((?<level>[A-Z]+) (\d+) (\w+))",
       {},
       {{"level", "ERROR", true}}},
      {"a named group behind unnamed ones",
       "ERROR 42 boom",
       json::object(),
       R"(([A-Z]+) (?:(x)|(\d+)) (?<msg>.*))",
       {},
       {{"msg", "boom", true}}},
      {"a pattern without named groups changes nothing",
       "ERROR 42 boom",
       {{"Pod", "p"}},
       R"(([A-Z]+) (\d+))",
       {},
       {{"Pod", "p", false}}},
      {"multi-byte text",
       "Größe 3 café ✓",
       json::object(),
       R"((?<w>\S+) (?<n>\d+) (?<msg>.*))",
       {},
       {{"msg", "café ✓", true}, {"n", "3", true}, {"w", "Größe", true}}},
      {"a line shortened by ANSI stripping",
       "\x1b[1;31mERROR\x1b[0m \x1b[2m[main]\x1b[0m done",
       json::object(),
       R"((?<level>[A-Z]+) \[(?<thread>\w+)\] (?<msg>.*))",
       {},
       {{"level", "ERROR", true}, {"msg", "done", true}, {"thread", "main", true}}},
      {"a line over 255 bytes",
       "INFO " + long_tail,
       json::object(),
       R"((?<level>[A-Z]+) (?<msg>.*))",
       {},
       {{"level", "INFO", true}, {"msg", long_tail, true}}},
      {"a line over 64 KiB",
       "INFO " + huge_tail + " end",
       json::object(),
       R"((?<level>[A-Z]+) (?<msg>y+) (?<last>\w+))",
       {},
       {{"last", "end", true}, {"level", "INFO", true}, {"msg", huge_tail, true}}},
      {"JSON strings as written and escaped",
       R"({"a":"plain","b":"q\"uote","c":"caf\u00e9","d":"","e":"tab\there"})",
       json::object(),
       std::nullopt,
       {"a", "b", "c", "d", "e"},
       {{"a", "plain", true},
        {"b", "q\"uote", false},
        {"c", "café", false},
        {"d", "", true},
        {"e", "tab\there", false}}},
      {"JSON numbers, booleans and null",
       R"({"i":-12,"u":18446744073709551615,"f":1.5,"g":1.50,"h":1e2,"t":true,"n":null})",
       json::object(),
       std::nullopt,
       {"i", "u", "f", "g", "h", "t", "n", "missing"},
       {{"f", 1.5, true},
        {"g", 1.5, true},
        {"h", 100.0, false},
        {"i", -12, true},
        {"n", nullptr, true},
        {"t", true, true},
        {"u", 18446744073709551615ULL, true}}},
      {"JSON nested values",
       R"({"o":{"k":[1,{"z":2,"a":1}]},"s":"x"})",
       {{"Pod", "p"}},
       std::nullopt,
       {"o", "o.k[1].a", "s"},
       {{"Pod", "p", false},
        {"o", {{"k", {1, {{"a", 1}, {"z", 2}}}}}, false},
        {"o.k[1].a", 1, false},
        {"s", "x", false}}},
      {"JSON multi-byte text",
       R"({"m":"Größe ✓","n":"日本"})",
       json::object(),
       std::nullopt,
       {"m", "n"},
       {{"m", "Größe ✓", true}, {"n", "日本", true}}},
  };
  for (const auto& [c, access] : with_each_access(cases)) {
    ExtractionScratch scratch;
    const auto l = line(c.content, c.fields);
    if (c.regex) {
      extract_regex_fields(*l, compile(*c.regex), &scratch, access);
    } else {
      extract_json_fields(*l, c.paths, &scratch, access);
    }
    const CustomFields fields = l->custom_fields();
    ASSERT_EQ(fields.size(), c.want.size()) << c.what << ": " << fields.to_json();
    json want = json::object();
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const Member& m = c.want[i];
      want[m.name] = m.value;
      const auto member = fields.member(i);
      EXPECT_EQ(member.name, m.name) << c.what;
      EXPECT_EQ(member.value.to_json(), m.value) << c.what << ": " << m.name;
      EXPECT_EQ(member.value.storage() == nullptr, m.piece) << c.what << ": " << m.name;
      const std::string text =
          m.value.is_string() ? m.value.get<std::string>() : std::string(m.value.dump());
      EXPECT_EQ(custom_field_text(*l, m.name), text) << c.what << ": " << m.name;
      ASSERT_TRUE(fields.find(m.name)) << c.what << ": " << m.name;
      EXPECT_EQ(fields.find(m.name)->text(), text) << c.what << ": " << m.name;
    }
    EXPECT_EQ(fields.to_json(), want) << c.what;
  }
}

// A second extraction over a line whose fields are pieces keeps the first's values and
// lets the second's win; fields handed to another line keep the values they read.
TEST(ColumnExtraction, PiecesSurviveASecondExtractionAndAMoveToAnotherLine) {
  ExtractionScratch scratch;
  const auto l = line("ERROR 42 boom", {{"Pod", "p"}});
  extract_regex_fields(*l, compile(R"((?<level>[A-Z]+) (?<n>\d+) (?<msg>.*))"), &scratch);
  extract_regex_fields(*l, compile(R"((?<msg>\w+)$)"), &scratch);
  // A group of a name set before that takes no part keeps the earlier value.
  extract_regex_fields(*l, compile(R"((?<level>[a-z]+)?(?<n>\d+) )"), &scratch);
  EXPECT_EQ(l->custom_fields().to_json(),
            (json{{"Pod", "p"}, {"level", "ERROR"}, {"n", "42"}, {"msg", "boom"}}));
  insert_custom_field(*l, "extra", FieldValue::string("e"));
  EXPECT_EQ(l->custom_fields().to_json(),
            (json{{"Pod", "p"}, {"level", "ERROR"}, {"n", "42"}, {"msg", "boom"}, {"extra", "e"}}));

  const auto a = line("WARN 7 first");
  extract_regex_fields(*a, compile(R"((?<level>[A-Z]+) (?<n>\d+) (?<msg>.*))"), &scratch);
  extract_regex_fields(*a, compile(R"((?<tail>\w+)$)"), &scratch);
  const auto b = line("something else entirely");
  b->set_custom_fields(a->custom_fields());
  EXPECT_EQ(b->custom_fields().to_json(),
            (json{{"level", "WARN"}, {"n", "7"}, {"msg", "first"}, {"tail", "first"}}));
  LineParts parts;
  parts.raw = "zzzzzzzzzzzzzzzz";
  parts.custom_fields = a->custom_fields();
  const auto c = make_log_line(std::move(parts));
  EXPECT_EQ(c->custom_fields(), a->custom_fields());
}

TEST(ColumnExtraction, ValuesThatArePiecesOfTheTextTakeNoCopy) {
  ExtractionScratch scratch;
  const Regex re = compile(R"((?<level>[A-Z]+) (?<msg>.*))");
  const auto a = line("INFO one");
  extract_regex_fields(*a, re, &scratch);
  const auto j = line(R"({"level":"info","n":12,"ok":true})");
  extract_json_fields(*j, {"level", "n", "ok"}, &scratch);
  for (const auto& [l, name] :
       {std::pair{a, "level"}, {a, "msg"}, {j, "level"}, {j, "n"}, {j, "ok"}}) {
    const CustomFields fields = l->custom_fields();
    const auto v = fields.find(name);
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(v->storage(), nullptr) << name;
    // The text read is the line's own bytes.
    const std::string_view content = l->content();
    EXPECT_GE(v->text().data(), content.data()) << name;
    EXPECT_LE(v->text().data() + v->text().size(), content.data() + content.size()) << name;
  }
}

}  // namespace column_extraction_test
}  // namespace quorvil
