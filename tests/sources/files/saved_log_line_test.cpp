// Index: Timestamp text and parsing, Field and line writing, Line parsing, Writing then parsing.
#include "sources/files/saved_log_line.h"

#include <gtest/gtest.h>

#include "saved_log_test_util.h"

namespace quorvil {
namespace saved_log_line_test {

using testing::at;
using testing::fields_from_json;
using testing::line;
using testing::LogCapture;

// [SECTION] Timestamp text and parsing

TEST(SavedTimestamp, FractionDigitsAreTheFewestThatHoldTheValue) {
  // The fraction has 0, 3, 6 or 9 digits: .0015 needs four, so it is written as .001500, and .5
  // becomes .500. A time with an offset is written in UTC, so 14:07:09+02:00 gives 12:07:09.
  const std::pair<DateTime, const char*> cases[] = {
      {at("2024-03-05T14:07:09Z"), "2024-03-05 14:07:09 UTC"},
      {at("2024-03-05T14:07:09.120Z"), "2024-03-05 14:07:09.120 UTC"},
      {at("2024-03-05T14:07:09.0015Z"), "2024-03-05 14:07:09.001500 UTC"},
      {at("2024-03-05T14:07:09.002Z"), "2024-03-05 14:07:09.002 UTC"},
      {at("2024-03-05T14:07:09.000000123Z"), "2024-03-05 14:07:09.000000123 UTC"},
      {at("2024-03-05T14:07:09.999999999Z"), "2024-03-05 14:07:09.999999999 UTC"},
      {at("2024-03-05T14:07:09.123456Z"), "2024-03-05 14:07:09.123456 UTC"},
      {at("0000-01-01T00:00:00Z"), "0000-01-01 00:00:00 UTC"},
      {at("9999-12-31T23:59:59.5Z"), "9999-12-31 23:59:59.500 UTC"},
      {at("2024-03-05T14:07:09+02:00"), "2024-03-05 12:07:09 UTC"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(saved_timestamp_text(time), text);
}

TEST(SavedTimestamp, ParsesRfc3339AndTheRelaxedForm) {
  const DateTime t = at("2024-03-05T14:07:09.120Z");
  // Between date and time a T in either case, spaces or both may stand, and the zone may be UTC, Z
  // or an offset: 16:07:09.120 +02:00 is the same moment as 14:07:09.120 UTC. Without a zone the
  // moment is unknown, so there is no value; the same goes for trailing text, a dot without digits
  // and hour 24.
  const std::pair<const char*, std::optional<DateTime>> cases[] = {
      {"2024-03-05 14:07:09.120 UTC", t},
      {"2024-03-05 14:07:09.120 utc", t},
      {"2024-03-05 14:07:09.120UTC", t},
      {"2024-03-05T14:07:09.12Z", t},
      {"2024-03-05t14:07:09.120z", t},
      {"2024-03-05 14:07:09.120Z", t},
      {"2024-03-05   14:07:09.120   UTC", t},
      {"2024-03-05 T 14:07:09.120 Z", t},
      {"2024-03-05 16:07:09.120 +02:00", t},
      {"2024-03-05T15:07:09.120+01:00", t},
      {"2024-03-05 14:07:09.120", std::nullopt},  // no zone
      {"2024-03-05 14:07:09.120 CET", std::nullopt},
      {"2024-03-05 14:07:09.120 UTC trailing", std::nullopt},
      {"2024-03-0514:07:09.120Z", std::nullopt},
      {"2024-13-05 14:07:09 UTC", std::nullopt},
      {"2024-03-05 24:00:00 UTC", std::nullopt},
      {"2024-03-05 14:07:09. UTC", std::nullopt},
      {"14:07:09 UTC", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_saved_timestamp(text), expected) << text;
  }
}

TEST(SavedTimestamp, EveryWrittenTextReadsBack) {
  // Takes the ends of the four-digit year range, times before 1970 and fractions of different
  // lengths, since these are where a written form could fail to parse or lose digits.
  for (const char* rfc :
       {"1970-01-01T00:00:00Z", "0000-01-01T00:00:00.000000001Z", "9999-12-31T23:59:59.999999999Z",
        "2016-12-31T23:59:59.25Z", "1899-07-04T01:02:03.040506Z"}) {
    const DateTime t = at(rfc);
    EXPECT_EQ(parse_saved_timestamp(saved_timestamp_text(t)), t) << rfc;
  }
}

// Content is last, so it takes the rest of a line and may contain the separator. Timestamp and the
// two custom columns are not visible, yet they are written like the others.
const std::vector<SavedColumnMetadata> kTabColumns = {
    {"Timestamp", LogColumn::timestamp(), false, false, false},
    {"Pod", LogColumn::custom("Pod"), false, true, false},
    {"Container", LogColumn::custom("Container"), false, true, false},
    {"Content", LogColumn::content(), false, false, true},
};

// [SECTION] Field and line writing

TEST(BodyLineWriting, OneFieldPerColumnJoinedBySeparators) {
  std::string out;
  // The escape sequences in the text are written unchanged: the file keeps the raw line, not the
  // text as displayed.
  append_body_line(out,
                   *line("\x1b[31mboom\x1b[0m", at("2024-03-05T14:07:09.120Z"),
                         fields_from_json(R"({"Pod":"web-1","Container":"app"})")),
                   kTabColumns, "    ");
  EXPECT_EQ(out, "2024-03-05 14:07:09.120 UTC    web-1    app    \x1b[31mboom\x1b[0m\n");

  // The writer appends and does not replace, so the first line must be cleared away before the
  // next comparison.
  out.clear();
  // Four columns always need three separators. Dropping the empty fields would shift the text into
  // the place of the timestamp when the line is read back.
  append_body_line(out, *line("no time"), kTabColumns, "|");
  EXPECT_EQ(out, "|||no time\n") << "empty fields keep their places";
}

TEST(BodyLineWriting, CustomFieldTexts) {
  const SavedColumnMetadata col{"V", LogColumn::custom("v"), false, false, true};
  // Differs from `col` in `is_default` alone. When the field is missing, this column writes the
  // line's raw text, where `col` writes nothing.
  const SavedColumnMetadata fallback{"V", LogColumn::custom("v"), true, false, true};
  struct Case {
    const char* fields;
    const SavedColumnMetadata& column;
    const char* expected;
  };
  // The number 42 and the text "42" are written alike, so the file does not keep the difference.
  // An object is written as compact JSON with its keys in sorted order, which puts "a" before "b".
  const Case cases[] = {
      {R"({"v":42})", col, "42"},
      {R"({"v":"42"})", col, "42"},
      {R"({"v":{"b":[1,2],"a":null}})", col, R"({"a":null,"b":[1,2]})"},
      {R"({"v":true})", col, "true"},
      {R"({"other":1})", col, ""},
      {R"({"other":1})", fallback, "raw text"},
      {R"({"v":""})", fallback, ""},  // present but empty: the field's own value
  };
  for (const Case& c : cases) {
    // A fresh string for each case, because `append_field_text` adds to what is already there.
    std::string out;
    append_field_text(out, *line("raw text", std::nullopt, fields_from_json(c.fields)), c.column);
    EXPECT_EQ(out, c.expected) << c.fields;
  }
}

// [SECTION] Line parsing

TEST(BodyLineParsing, WithoutColumnsOrWithContentAloneTheLineIsWhole) {
  // With no column list the separator is not used at all, and `extra` stays unset, which marks a
  // line that came without column information.
  BodyLineParser plain(std::nullopt, "    ");
  IncomingLine a = plain.parse("a    b");
  EXPECT_EQ(a.text, "a    b");
  EXPECT_FALSE(a.extra);
  EXPECT_FALSE(a.timestamp);

  // A single Content column takes the whole line, separators included. Here `extra` is set but
  // empty, unlike the case without columns above.
  BodyLineParser content_only(
      std::vector<SavedColumnMetadata>{{"Content", LogColumn::content(), false, false, true}},
      "    ");
  IncomingLine b = content_only.parse("a    b");
  EXPECT_EQ(b.text, "a    b");
  ASSERT_TRUE(b.extra);
  EXPECT_EQ(b.extra->size(), 0u);
  EXPECT_FALSE(b.timestamp);
}

TEST(BodyLineParsing, SplitsIntoColumns) {
  const std::vector<SavedColumnMetadata> ts_content = {
      {"Timestamp", LogColumn::timestamp(), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  const std::vector<SavedColumnMetadata> content_first = {
      {"Content", LogColumn::content(), false, false, true},
      {"Pod", LogColumn::custom("Pod"), false, true, false}};
  const std::vector<SavedColumnMetadata> three = {
      {"Pod", LogColumn::custom("Pod"), false, true, false},
      {"Level", LogColumn::custom("level"), false, true, false},
      {"Content", LogColumn::content(), false, false, true}};
  // The names differ but the key is the same, and fields are stored by key, so the second piece
  // overwrites the first.
  const std::vector<SavedColumnMetadata> same_name_twice = {
      {"A", LogColumn::custom("k"), false, false, true},
      {"B", LogColumn::custom("k"), false, false, true}};
  // A layout without Content, as `header_columns` produces when a custom column is the default.
  // Standing last, that column takes the rest of the line as Content would.
  const std::vector<SavedColumnMetadata> default_last = {
      {"K", LogColumn::custom("k"), false, false, true},
      {"Message", LogColumn::custom("msg"), true, false, true}};
  const std::vector<SavedColumnMetadata> default_first = {
      {"Message", LogColumn::custom("msg"), true, false, true},
      {"K", LogColumn::custom("k"), false, false, true}};
  const std::vector<SavedColumnMetadata> ignored_kinds = {
      {"Line", LogColumn::line(), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  struct Case {
    const char* what;
    // A reference, so the layouts above must outlive the cases. The `{}` of one case is a
    // temporary whose life the brace initialisation extends to that of the array.
    const std::vector<SavedColumnMetadata>& columns;
    std::string separator;
    std::string line;
    std::string text;
    const char* extra;
    std::optional<DateTime> timestamp;
  };
  const DateTime t = at("2024-03-05T14:07:09.120Z");
  // The last column takes what is left without further splitting: "1,2,,3," gives "1" to k and
  // "2,,3," to msg. A column before it gets one piece, and pieces past the last column are
  // dropped, as "c" is in "a|b|c" when Content comes first. Empty or missing pieces set no field,
  // so the result has no key with an empty value.
  const Case cases[] = {
      {"last Content takes the rest", ts_content, "    ",
       "2024-03-05 14:07:09.120 UTC    alpha    beta", "alpha    beta", "{}", t},
      {"empty timestamp field", ts_content, "    ", "    text", "text", "{}", std::nullopt},
      {"Content not last gets its piece", content_first, "|", "a|b|c", "a", R"({"Pod":"b"})",
       std::nullopt},
      {"too few pieces skip columns", three, "|", "web-1", "", R"({"Pod":"web-1"})", std::nullopt},
      {"empty custom piece sets no field", three, "|", "|info|msg", "msg", R"({"level":"info"})",
       std::nullopt},
      {"later custom column of one name wins", same_name_twice, ",", "1,2", "", R"({"k":"2"})",
       std::nullopt},
      {"Line columns are ignored", ignored_kinds, ";", "7;text;more", "text;more", "{}",
       std::nullopt},
      {"empty separator splits nothing", three, "", "a b", "", R"({"Pod":"a b"})", std::nullopt},
      {"no columns in the header", {}, "|", "a|b", "", "{}", std::nullopt},
      {"a last default column takes the rest", default_last, ",", "1,2,,3,", "",
       R"({"k":"1","msg":"2,,3,"})", std::nullopt},
      {"the rest of a last default column may be empty", default_last, ",", "1,", "",
       R"({"k":"1"})", std::nullopt},
      {"a default column not last gets its piece", default_first, ",", "1,2,3", "",
       R"({"k":"2","msg":"1"})", std::nullopt},
  };
  for (const Case& c : cases) {
    BodyLineParser p(c.columns, c.separator);
    IncomingLine got = p.parse(c.line);
    EXPECT_EQ(got.text, c.text) << c.what;
    // A parser given a column list sets `extra` even when no field was found, so it can be
    // dereferenced on the next line.
    ASSERT_TRUE(got.extra) << c.what;
    // Compared as parsed JSON, so the order of keys in the expected text does not matter.
    EXPECT_EQ(got.extra->to_json(), nlohmann::json::parse(c.extra)) << c.what;
    EXPECT_EQ(got.timestamp, c.timestamp) << c.what;
  }
}

// A file of a million lines repeats a few values in its columns: one parser shares one
// copy of each value and of each set of values among its lines, and every line still
// reads as parsed alone.
TEST(BodyLineParsing, LinesOfOneParserShareRepeatedFields) {
  const std::vector<SavedColumnMetadata> columns = {
      {"Level", LogColumn::custom("level"), false, true, true},
      {"Thread", LogColumn::custom("thread"), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  // Sharing happens within this one parser, so the lines below must go through it and not through
  // a new one each.
  BodyLineParser p(columns, "|");
  const std::string lines[] = {"INFO|t1|first text", "WARN|t1|second | text", "INFO|t1|third",
                               "INFO|t2|fourth", "INFO|t1|"};
  std::vector<IncomingLine> got;
  for (const std::string& l : lines) {
    got.push_back(p.parse(l));
    // A new parser has seen no earlier values, so its result is the reference: sharing must not
    // change what a line reads as.
    const IncomingLine alone = BodyLineParser(columns, "|").parse(l);
    EXPECT_EQ(got.back().text, alone.text) << l;
    EXPECT_EQ(got.back().extra, alone.extra) << l;
  }
  EXPECT_EQ(got[1].text, "second | text");
  EXPECT_TRUE(got[0].extra->shares_storage_with(*got[2].extra));
  EXPECT_TRUE(got[0].extra->shares_storage_with(*got[4].extra));
  EXPECT_FALSE(got[0].extra->shares_storage_with(*got[3].extra));
  // The value INFO is still one copy in both sets, because single values are shared separately
  // from whole sets.
  EXPECT_EQ(got[0].extra->find("level")->storage(), got[3].extra->find("level")->storage());
}

TEST(BodyLineParsing, ColumnsOfMoreValuesThanAParserKeepsStillReadRight) {
  // Past the interners' bounds each value is made afresh; a line mixing kept and fresh
  // values (and one too long to keep) reads as parsed alone.
  const std::vector<SavedColumnMetadata> columns = {
      {"Level", LogColumn::custom("level"), false, true, true},
      {"Request", LogColumn::custom("request"), false, false, true},
      {"User", LogColumn::custom("user"), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  BodyLineParser p(columns, "|");
  // One byte past the longest text the interner keeps, so this value takes the path of being made
  // afresh whenever it occurs.
  const std::string long_value(FieldInterner::kMaxTextBytes + 1, 'u');
  for (std::size_t i = 0; i < FieldInterner::kMaxValues + 500; ++i) {
    const std::string line = (i % 2 ? "INFO|" : "WARN|") + std::to_string(i) + "|" +
                             (i % 7 ? "u" + std::to_string(i) : long_value) + "|text";
    const IncomingLine got = p.parse(line);
    const IncomingLine alone = BodyLineParser(columns, "|").parse(line);
    ASSERT_EQ(got.extra, alone.extra) << line;
    // Checks against the known number as well, since two parsers with the same mistake would still
    // agree with each other.
    ASSERT_EQ(got.extra->text("request"), std::to_string(i));
  }
}

TEST(BodyLineParsing, ABadTimestampIsLoggedAndAnEarlierOneKept) {
  const std::vector<SavedColumnMetadata> two_times = {
      {"T1", LogColumn::timestamp(), false, false, true},
      {"T2", LogColumn::timestamp(), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  BodyLineParser p(two_times, "|");
  LogCapture log;
  // The first column parses and the second does not. The failure is logged and leaves the time
  // already found in place; it does not clear it.
  IncomingLine kept = p.parse("2024-03-05 14:07:09 UTC|yesterday|text");
  EXPECT_EQ(kept.timestamp, at("2024-03-05T14:07:09Z"));
  EXPECT_TRUE(log.has("WARN [quorvil::kube_svc]"));
  EXPECT_TRUE(log.has("Failed to parse timestamp: yesterday"));

  // When both parse, the later column wins. The count after this is still 1, which is the warning
  // from the line before.
  IncomingLine replaced = p.parse("2024-03-05 14:07:09 UTC|2024-03-06T00:00:00Z|text");
  EXPECT_EQ(replaced.timestamp, at("2024-03-06T00:00:00Z"));
  EXPECT_EQ(log.count("Failed to parse timestamp"), 1u);
}

TEST(BodyLineParsing, ATimestampFieldIsTakenByItsForm) {
  // The separator in this test is a single space, which also occurs inside a written timestamp.
  // Split plainly, "2024-03-05 14:07:09.120 UTC web-1" would put the time into Pod.
  const std::vector<SavedColumnMetadata> ts_pod_content = {
      {"Timestamp", LogColumn::timestamp(), false, false, true},
      {"Pod", LogColumn::custom("Pod"), false, true, true},
      {"Content", LogColumn::content(), false, false, true}};
  const std::vector<SavedColumnMetadata> pod_ts_content = {
      {"Pod", LogColumn::custom("Pod"), false, true, true},
      {"Timestamp", LogColumn::timestamp(), false, false, true},
      {"Content", LogColumn::content(), false, false, true}};
  struct Case {
    const char* what;
    const std::vector<SavedColumnMetadata>& columns;
    std::string line;
    std::optional<DateTime> timestamp;
    const char* extra;
    std::string text;
    const char* warning;  // the piece a warning names, or none
  };
  const DateTime t = at("2024-03-05T14:07:09.120Z");
  // In the first case the field runs over three pieces, "2024-03-05", "14:07:09.120" and "UTC";
  // they are taken as one timestamp, then web-1 goes to Pod and "boom now" to Content. Two leading
  // spaces mean an empty timestamp and an empty Pod, so a date behind them stays in the text. If
  // no form parses, the first piece alone is the field, and the warning names it.
  const Case cases[] = {
      {"written form, one space between fields", ts_pod_content,
       "2024-03-05 14:07:09.120 UTC web-1 boom now", t, R"({"Pod":"web-1"})", "boom now", nullptr},
      {"written form on the whole second", ts_pod_content, "2024-03-05 14:07:09 UTC web-1 x",
       at("2024-03-05T14:07:09Z"), R"({"Pod":"web-1"})", "x", nullptr},
      {"the timestamp ends the line", ts_pod_content, "2024-03-05 14:07:09.120 UTC", t, "{}", "",
       nullptr},
      {"empty fields after the timestamp", ts_pod_content, "2024-03-05 14:07:09.120 UTC  ", t, "{}",
       "", nullptr},
      {"a timestamp after another field", pod_ts_content, "web-1 2024-03-05 14:07:09.120 UTC a b",
       t, R"({"Pod":"web-1"})", "a b", nullptr},
      {"no timestamp, content that looks like one", ts_pod_content,
       "  2024-03-05 14:07:09.120 UTC x", std::nullopt, "{}", "2024-03-05 14:07:09.120 UTC x",
       nullptr},
      {"a content that repeats the timestamp", ts_pod_content,
       "2024-03-05 14:07:09.120 UTC p 2024-03-05 14:07:09.120 UTC", t, R"({"Pod":"p"})",
       "2024-03-05 14:07:09.120 UTC", nullptr},
      {"RFC 3339 needs no search", ts_pod_content, "2024-03-05T14:07:09.12Z p x", t,
       R"({"Pod":"p"})", "x", nullptr},
      {"no form parses: split as before", ts_pod_content, "yesterday at noon", std::nullopt,
       R"({"Pod":"at"})", "noon", "yesterday"},
      {"a date without its time is no timestamp", ts_pod_content, "2024-03-05 p x", std::nullopt,
       R"({"Pod":"p"})", "x", "2024-03-05"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a warning from one case is not counted in the next.
    LogCapture log;
    IncomingLine got = BodyLineParser(c.columns, " ").parse(c.line);
    EXPECT_EQ(got.timestamp, c.timestamp) << c.what;
    ASSERT_TRUE(got.extra) << c.what;
    EXPECT_EQ(got.extra->to_json(), nlohmann::json::parse(c.extra)) << c.what;
    EXPECT_EQ(got.text, c.text) << c.what;
    const std::vector<std::string> expected_log =
        c.warning ? std::vector<std::string>{std::string("Failed to parse timestamp: ") + c.warning}
                  : std::vector<std::string>{};
    // The whole list is compared, so a second warning for the same field, or one where none is
    // due, fails the case.
    EXPECT_EQ(log.messages("quorvil::kube_svc"), expected_log) << c.what;
  }
}

// The text each column shows for a line: what the writer writes for it, and
// what a line read back from the file gives the same column.
std::vector<std::string> written_fields(const LogLine& l,
                                        const std::vector<SavedColumnMetadata>& columns) {
  std::vector<std::string> out;
  // `emplace_back` adds an empty string and returns a reference to it, so a column that writes
  // nothing still has an entry and the positions match the columns.
  for (const auto& c : columns) append_field_text(out.emplace_back(), l, c);
  return out;
}

std::vector<std::string> fields_read_back(const IncomingLine& l,
                                          const std::vector<SavedColumnMetadata>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) {
    std::string& f = out.emplace_back();
    // Has to mirror what `append_field_text` writes, with an empty string where a value is absent;
    // otherwise lines with missing fields would never compare equal.
    switch (c.ty.kind()) {
      case LogColumn::Kind::Timestamp:
        // Turned back into the written text, so an unset time becomes the same empty string that
        // the writer leaves.
        if (l.timestamp) f = saved_timestamp_text(*l.timestamp);
        break;
      case LogColumn::Kind::Content:
        f = l.text;
        break;
      default:
        // An empty piece is stored as no field, so a missing key is read as the empty text it was
        // written as.
        if (l.extra) f = l.extra->text(c.ty.key()).value_or("");
        break;
    }
  }
  return out;
}

// [SECTION] Writing then parsing

TEST(BodyLines, EverySeparatorReadsBackWhatWasWritten) {
  const std::vector<SavedColumnMetadata> tab = kTabColumns;
  // Puts the timestamp between two custom columns, so its end has to be found in the middle of the
  // line and its start after a field that may be empty.
  const std::vector<SavedColumnMetadata> timestamp_inside = {
      {"Pod", LogColumn::custom("Pod"), false, true, true},
      {"Timestamp", LogColumn::timestamp(), false, false, true},
      {"Container", LogColumn::custom("Container"), false, true, true},
      {"Content", LogColumn::content(), false, false, true}};
  // A default column in the last place: the header then has no Content.
  const std::vector<SavedColumnMetadata> default_last = {
      {"Timestamp", LogColumn::timestamp(), false, false, true},
      {"Pod", LogColumn::custom("Pod"), false, true, true},
      {"Message", LogColumn::custom("msg"), true, false, true}};
  const std::vector<SavedColumnMetadata>* layouts[] = {&tab, &timestamp_inside, &default_last};

  for (SeparatorType type : kAllSeparatorTypes) {
    for (std::uint8_t count = 1; count <= 10; ++count) {
      const std::string sep = separator_text(type, count);
      // The separator's first character, used below to build values and texts that come close to a
      // separator without being one.
      const char c = sep.front();
      // Any text may stand in the last column. A value in another place holds
      // no separator: nothing marks it off from two fields, so it may carry
      // the separator's character but neither the whole separator nor (where
      // the separator repeats it) a trailing one.
      const std::string safe = count > 1 ? std::string("a") + c + "b" : "web-1";
      auto fields = [&](const std::string& pod, const std::string& container) {
        nlohmann::json j = nlohmann::json::object();
        // An empty value is left out and not stored as empty text, to match a line read back,
        // where an empty piece gives no field.
        if (!pod.empty()) j["Pod"] = pod;
        if (!container.empty()) j["Container"] = container;
        return CustomFields::from_json(j);
      };
      // The texts in the last column are the difficult ones: separators at the start, at the end
      // and on their own, a text that looks like a written timestamp on a line without a time, and
      // long runs. For a count of 3 the run is 2 * 3 + 1 = 7 characters in front and 2 behind.
      const std::vector<LineRef> lines = {
          line("alpha" + sep + "beta", at("2024-03-05T14:07:09.120Z"), fields(safe, "app")),
          line(sep + "leading and trailing" + sep, at("2024-03-05T14:07:09Z"), fields("", safe)),
          line(sep + sep + sep, at("2024-03-05T14:07:09.000000123Z")),
          line("", at("2024-03-05T14:07:09.001500Z"), fields("p", "")),
          line("2024-03-05 14:07:09.120 UTC" + sep + "no time of its own", std::nullopt,
               fields(safe, safe)),
          line(std::string(2 * count + 1, c) + "runs of the separator's character" +
                   std::string(count - 1, c),
               at("1970-01-01T00:00:00Z")),
          line("with a message field", at("2024-03-05T14:07:10Z"),
               CustomFields::from_json(nlohmann::json{{"msg", "x" + sep + R"({"a":[1,2]})"}})),
          line("", std::nullopt),
      };
      for (const auto* columns : layouts) {
        // One parser reads all the lines of a layout, so values kept from earlier lines are in
        // play when later ones are read.
        BodyLineParser parser(*columns, sep);
        for (const LineRef& l : lines) {
          std::string out;
          append_body_line(out, *l, *columns, sep);
          // The writer ends the line with a line feed, while the parser is given the line without
          // it; left in, it would become part of the last column.
          out.pop_back();  // the line feed
          LogCapture log;
          const IncomingLine back = parser.parse(out);
          // Compares column texts and not whole lines. In the layout without Content, a line with
          // no msg field has its raw text written under Message and read back as msg, so the two
          // lines differ although the columns show the same.
          EXPECT_EQ(fields_read_back(back, *columns), written_fields(*l, *columns))
              << separator_label(type) << " x" << int{count} << ", line \"" << out << "\"";
          // Matters most for the line without a time whose content looks like a timestamp: its
          // empty timestamp field must be read as absent and not tried as a bad value.
          EXPECT_FALSE(log.has("Failed to parse timestamp")) << out;
        }
      }
    }
  }
}

TEST(BodyLines, WrittenLinesReadBack) {
  // The second text contains the separator twice and must come back whole, because Content is the
  // last column. The third line has neither time nor fields, so three empty places precede its
  // text.
  const std::vector<LineRef> lines = {
      line("first message", at("2024-03-05T14:07:09.000001Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app"})")),
      line("with    the separator    inside", at("2024-03-05T14:07:10Z"),
           fields_from_json(R"({"Pod":"web-2","Container":"sidecar"})")),
      line("no fields, no time"),
  };
  BodyLineParser p(kTabColumns, "    ");
  for (const LineRef& l : lines) {
    std::string out;
    append_body_line(out, *l, kTabColumns, "    ");
    // Makes sure there is a line feed to remove; otherwise the next step would cut off a character
    // of the text.
    ASSERT_EQ(out.back(), '\n');
    out.pop_back();
    IncomingLine back = p.parse(out);
    // With Content in the layout the line's own parts can be compared directly, which is stricter
    // than comparing column texts: a missing time must come back as missing.
    EXPECT_EQ(back.text, l->raw());
    EXPECT_EQ(back.timestamp, l->timestamp());
    // For the line without fields, this expects an `extra` that is set and empty, equal to the
    // empty fields of the original.
    EXPECT_EQ(*back.extra, l->custom_fields());
  }
}

}  // namespace saved_log_line_test
}  // namespace quorvil
