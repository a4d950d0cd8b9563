/*
 * Checks the finding and repair of ill-formed UTF-8, first on their own and then next to the
 * settings writer and reader. The shared table sends the same bytes through all four and states
 * what each must do with them. A well-formed sequence passes unchanged through repair and reader,
 * while the writer may turn it into an escape.
 */
#include "model/utf8_repair.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/settings_text.h"

namespace quorvil {
namespace utf8_repair_test {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr const char* kR = "\xEF\xBF\xBD";

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kR;
  // Literals are split where a hex digit follows an escape, since "\xFFb" would be read as one
  // longer escape. The text with a NUL inside needs its length of 8, or it would end after "nul".
  const std::vector<Case> cases = {
      {"plain ascii text of some length", "plain ascii text of some length"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},              // never a lead byte
      {"\xC0\xAF", r + r},          // overlong lead
      {"\xE0\x80\x80", r + r + r},  // E0 needs A0..BF next
      {"\xE1\x80"
       "A",
       r + "A"},                            // truncated three-byte sequence
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated at the end
      {"latin-1 \xE9t\xE9 words here", "latin-1 " + r + "t" + r + " words here"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const Case& c : cases) {
    // The repair works in place, so it gets a copy and the input stays available for comparison.
    // Its result must be true exactly when the text changed.
    std::string text = c.in;
    const bool changed = repair_utf8(text);
    EXPECT_EQ(text, c.out);
    EXPECT_EQ(changed, c.in != c.out);
    EXPECT_FALSE(first_invalid_utf8_offset(text).has_value());
  }
}

TEST(RepairUtf8, FindsTheFirstInvalidByteBehindALongAsciiRun) {
  std::string text(1000, 'x');
  EXPECT_FALSE(first_invalid_utf8_offset(text).has_value());
  // A continuation byte with no lead before it. The offset counts from zero and is no multiple of
  // a word size, so a scan in larger steps must still name the exact byte.
  text[997] = '\x80';
  EXPECT_EQ(first_invalid_utf8_offset(text), 997u);
}

// Every check of well-formed UTF-8 in the program comes to one validator; its users
// differ only in what they make of a bad sequence. The repair puts one U+FFFD per
// maximal ill-formed subpart, the settings writer one per byte, the settings reader
// stops at the first bad byte.
TEST(Utf8Validator, ByteSequencesThroughEveryUser) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::size_t> bad_at;  // the first byte of no well-formed sequence
    std::string repaired;
    std::string written;        // by the settings writer, quotes included
    std::size_t reader_column;  // of the settings reader's error, the quote being column 1
  };
  const std::string r = kR;
  const auto q = [](const std::string& s) { return "\"" + s + "\""; };
  // In "a", E2, 82 the last two bytes begin a valid sequence, so the repair puts one U+FFFD and
  // the writer two; E0 80 AF has no such beginning and gives three in both. Reader columns count
  // characters, not bytes: after the two-byte C3 A9 the bad byte is at offset 2 but in column 3,
  // behind the quote and one character.
  const std::vector<Case> cases = {
      {"one byte", "A", {}, "A", q("A"), 0},
      {"two bytes", "\xC3\xA9", {}, "\xC3\xA9", q("\xC3\xA9"), 0},
      {"three bytes", "\xE2\x82\xAC", {}, "\xE2\x82\xAC", q("\xE2\x82\xAC"), 0},
      {"four bytes", "\xF0\x9F\x98\x80", {}, "\xF0\x9F\x98\x80", q("\xF0\x9F\x98\x80"), 0},
      {"last before the surrogates", "\xED\x9F\xBF", {}, "\xED\x9F\xBF", q("\\u{d7ff}"), 0},
      {"first after the surrogates", "\xEE\x80\x80", {}, "\xEE\x80\x80", q("\\u{e000}"), 0},
      {"a noncharacter", "\xEF\xBF\xBF", {}, "\xEF\xBF\xBF", q("\\u{ffff}"), 0},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", {}, "\xF4\x8F\xBF\xBF", q("\\u{10ffff}"), 0},
      {"overlong two bytes", "a\xC0\xAF", 1, "a" + r + r, q("a" + r + r), 3},
      {"overlong two bytes, C1", "\xC1\xBF", 0, r + r, q(r + r), 2},
      {"overlong three bytes", "\xE0\x80\xAF", 0, r + r + r, q(r + r + r), 2},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, r + r + r + r, q(r + r + r + r), 2},
      {"high surrogate", "\xED\xA0\x80", 0, r + r + r, q(r + r + r), 2},
      {"low surrogate", "\xC3\xA9\xED\xBF\xBF", 2, "\xC3\xA9" + r + r + r,
       q("\xC3\xA9" + r + r + r), 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, r + r + r + r, q(r + r + r + r), 2},
      {"lead byte F5", "\xF5\x80\x80\x80", 0, r + r + r + r, q(r + r + r + r), 2},
      {"five-byte form", "\xF8\x88\x80\x80\x80", 0, r + r + r + r + r, q(r + r + r + r + r), 2},
      {"byte FF",
       "a\xFF"
       "b",
       1, "a" + r + "b", q("a" + r + "b"), 3},
      {"two bytes cut at the end", "a\xC3", 1, "a" + r, q("a" + r), 3},
      {"three bytes cut at the end", "a\xE2\x82", 1, "a" + r, q("a" + r + r), 3},
      {"four bytes cut at the end", "ab\xF0\x9F\x98", 2, "ab" + r, q("ab" + r + r + r), 4},
      {"three bytes cut inside",
       "\xE2\x82"
       "A",
       0, r + "A", q(r + r + "A"), 2},
      {"stray continuation", "a\x80", 1, "a" + r, q("a" + r), 3},
      {"two stray continuations",
       "\xBF\xBF"
       "b",
       0, r + r + "b", q(r + r + "b"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_invalid_utf8_offset(c.bytes), c.bad_at);

    std::string repaired = c.bytes;
    EXPECT_EQ(repair_utf8(repaired), c.bad_at.has_value());
    EXPECT_EQ(repaired, c.repaired);

    settings_text::Writer writer;
    writer.string(c.bytes);
    EXPECT_EQ(writer.take(), c.written);

    const std::string quoted = "\"" + c.bytes + "\"";
    settings_text::Reader reader(quoted);
    std::string read;
    // This asks whether an offset is present, not whether it is nonzero, so a bad byte at offset 0
    // still takes the error branch.
    if (c.bad_at) {
      EXPECT_FALSE(reader.read_string(read));
      EXPECT_EQ(reader.error().message, "invalid UTF-8");
      EXPECT_EQ(reader.error().line, 1u);
      EXPECT_EQ(reader.error().column, c.reader_column);
    } else {
      EXPECT_TRUE(reader.read_string(read));
      EXPECT_EQ(read, c.bytes);
    }
  }
}

}  // namespace utf8_repair_test
}  // namespace quorvil
