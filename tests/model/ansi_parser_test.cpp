/*
 * Pins down how terminal escape sequences are stripped, split into styled segments and turned into
 * colours for dark and light themes. Tables give exact results for stripping, parsing, colour
 * mapping and parameter lists. A sweep over awkward and seeded random texts then ties the two main
 * functions together: the segment texts, joined, must equal the stripped text. Table inputs pass
 * through esc() before they reach the code under test.
 */
#include "model/ansi_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvil {
namespace ansi_parser_test {

constexpr Rgba rgb(uint8_t r, uint8_t g, uint8_t b) {
  return Rgba{r, g, b, 255};
}

// Each tilde is replaced, so a test text cannot contain a literal one.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '~' ? '\x1b' : c;  // tests write ESC as "~"
  return out;
}

std::string joined(const std::vector<AnsiSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += s.text;
  return out;
}

TEST(AnsiStrip, RemovesCsiSequencesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"~[31mabc~[0mdef", "abcdef"},
      {"~[?25h", ""},
      {"a~[2Kb", "ab"},
      {"~[1;31", ""},              // cut off: removed to the end
      {"x~", "x~"},                // lone ESC at the end stays
      {"~]0;title", "~]0;title"},  // other escapes stay
      {"~~[1mz", "~z"},
      {"~[ foo", "oo"},  // everything up to the first letter goes
  };
  // The expected text goes through esc() too, because an ESC may survive: in "~~[1mz" the first is
  // not followed by "[" and stays, while the second opens a sequence that is removed.
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(esc(c.in)), esc(c.out)) << c.in;
}

// In `want`, a segment lists its text, foreground, background and then the flags switched on by
// codes 1, 3 and 4; an empty colour means none was set.
struct ParseCase {
  const char* in;
  bool dark;
  std::vector<AnsiSegment> want;
};

TEST(AnsiParse, SegmentsAndStyles) {
  // Code 31 maps to a different red in each theme, hence the same input appears below with both
  // values of `dark`.
  const Rgba red_dark = rgb(205, 49, 49);
  const Rgba red_light = rgb(170, 0, 0);
  // Input without visible text still yields one default segment. An incomplete 38 is skipped alone
  // and the codes after it act by themselves: "38;1" turns bold on. In "38;2;300;0;0" the 300 is
  // dropped, which leaves too few numbers for a colour, and the remaining zeros reset the bold set
  // before. A removed sequence also splits the text, even when the style does not change, as
  // "a~[2Kb" shows.
  const ParseCase cases[] = {
      {"", true, {AnsiSegment{}}},
      {"~[31m~[0m", true, {AnsiSegment{}}},
      {"hello", false, {{"hello", {}, {}, false, false, false}}},
      {"~[31mabc~[0mdef",
       true,
       {{"abc", red_dark, {}, false, false, false}, {"def", {}, {}, false, false, false}}},
      {"~[31mabc~[0mdef",
       false,
       {{"abc", red_light, {}, false, false, false}, {"def", {}, {}, false, false, false}}},
      {"~[1;31ma~[22mb",
       true,
       {{"a", red_dark, {}, true, false, false}, {"b", red_dark, {}, false, false, false}}},
      {"~[1;3;4mx~[mY",
       true,
       {{"x", {}, {}, true, true, true}, {"Y", {}, {}, false, false, false}}},
      {"~[1mx~[00mY",
       true,
       {{"x", {}, {}, true, false, false}, {"Y", {}, {}, false, false, false}}},
      {"~[38;5;196mr", true, {{"r", rgb(255, 0, 0), {}, false, false, false}}},
      {"~[38;5;196mr", false, {{"r", rgb(255, 0, 0), {}, false, false, false}}},
      {"~[38;5;9mr", true, {{"r", rgb(241, 76, 76), {}, false, false, false}}},
      {"~[38;5;9mr", false, {{"r", rgb(200, 25, 25), {}, false, false, false}}},
      {"~[38;2;255;255;255mw", true, {{"w", rgb(255, 255, 255), {}, false, false, false}}},
      {"~[38;2;255;255;255mw", false, {{"w", rgb(153, 153, 153), {}, false, false, false}}},
      {"~[48;5;226mb", false, {{"b", {}, rgb(172, 172, 0), false, false, false}}},
      {"~[38;5mx", true, {{"x", {}, {}, false, false, false}}},
      {"~[38;2;10;20mx", true, {{"x", {}, {}, false, false, false}}},
      {"~[38;1mx", true, {{"x", {}, {}, true, false, false}}},
      {"~[1m~[38;2;300;0;0mx", true, {{"x", {}, {}, false, false, false}}},
      {"~[1;;4mx", true, {{"x", {}, {}, true, false, true}}},
      {"~[94;101mx~[39;49my",
       true,
       {{"x", rgb(59, 142, 234), rgb(241, 76, 76), false, false, false},
        {"y", {}, {}, false, false, false}}},
      {"~[2;5;7;9mx", true, {{"x", {}, {}, false, false, false}}},
      {"a~[2Kb", true, {{"a", {}, {}, false, false, false}, {"b", {}, {}, false, false, false}}},
      {"~[31ma~[1;31", true, {{"a", red_dark, {}, false, false, false}}},
      {"x~", true, {{"x\x1b", {}, {}, false, false, false}}},
      {"~(Bx", true, {{"\x1b(Bx", {}, {}, false, false, false}}},
      // Private modes vanish whole, as in the stripped text.
      {"~[?25hok", true, {{"ok", {}, {}, false, false, false}}},
      // A colon form is not understood: the sequence vanishes, the style stays.
      {"~[31ma~[38:5:2mb",
       true,
       {{"a", red_dark, {}, false, false, false}, {"b", red_dark, {}, false, false, false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ansi(esc(c.in), c.dark), c.want) << c.in << " dark=" << c.dark;
  }
}

// On a light theme bright colours are darkened: white and grey 160 both end at 153, while pure
// green is left alone. Indexes 16 to 231 form a 6x6x6 cube: 226 - 16 = 210 = 5*36 + 5*6 + 0, so
// red and green are full and blue is zero. From 232 on come greys in steps of ten, 8 up to 238.
TEST(AnsiColours, WorkedValues) {
  struct Case {
    Rgba got;
    Rgba want;
  } cases[] = {
      {ansi_rgb(255, 255, 255, false), rgb(153, 153, 153)},
      {ansi_rgb(255, 255, 0, false), rgb(172, 172, 0)},
      {ansi_rgb(160, 160, 160, false), rgb(153, 153, 153)},
      {ansi_rgb(0, 255, 0, false), rgb(0, 255, 0)},
      {ansi_rgb(255, 255, 255, true), rgb(255, 255, 255)},
      {ansi_256_color(226, false), rgb(172, 172, 0)},
      {ansi_256_color(255, false), rgb(153, 153, 153)},
      {ansi_256_color(226, true), rgb(255, 255, 0)},
      {ansi_256_color(255, true), rgb(238, 238, 238)},
      {ansi_256_color(232, true), rgb(8, 8, 8)},
      {ansi_256_color(16, true), rgb(0, 0, 0)},
      {ansi_256_color(21, true), rgb(0, 0, 255)},
      {ansi_256_color(7, false), rgb(128, 128, 128)},  // palette colours are never dimmed
      {ansi_256_color(15, false), rgb(90, 90, 90)},
      {ANSI_PALETTE[3][7], rgb(255, 255, 255)},
      {ANSI_PALETTE[0][3], rgb(170, 140, 0)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
}

// A piece survives only if it is a number that fits in a byte: 255 stays, 256 and the twenty-digit
// number go, and "007" reads as 7. An empty piece is not taken as 0, so "1;;4" does not reset the
// style halfway.
TEST(AnsiParams, DroppedPiecesCloseUp) {
  EXPECT_EQ(parse_sgr_params("1;;4"), (std::vector<uint8_t>{1, 4}));
  EXPECT_EQ(parse_sgr_params("38;2;300;0;0"), (std::vector<uint8_t>{38, 2, 0, 0}));
  EXPECT_EQ(parse_sgr_params("255;256;99999999999999999999;007"), (std::vector<uint8_t>{255, 7}));
  EXPECT_EQ(parse_sgr_params(""), (std::vector<uint8_t>{}));
  EXPECT_EQ(parse_sgr_params("a;1"), (std::vector<uint8_t>{1}));
}

// Highlight offsets are computed on the stripped text and drawn over the segments: the
// two must always hold the same characters.
TEST(AnsiParse, SegmentTextsAlwaysAddUpToTheStrippedText) {
  // Hand-picked edges: sequences cut off or nested, multi-byte characters inside a sequence, and
  // bytes that are not valid UTF-8.
  std::vector<std::string> inputs = {
      "",         "~",       "~[",     "~[?25h",   "~[?25hvisible",     "~[1;31",
      "a~[2Kb",   "~[38;5m", "~[ foo", "~]0;t~\\", "~[12\xe2\x82\xacm", "\xff\xfe~[31m\xc3",
      "~[~[31mx", "~[31m~[", "~~[[m",
  };
  // Random texts over an alphabet dense in escape material.
  const std::string alphabet = "~[;0123456789m?Kh ab\xc3\xa9\xff:]";
  // The fixed seed, with plain modulo instead of a library distribution, gives the same texts on
  // each platform, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int n = 0; n < 3000; ++n) {
    std::string s;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    inputs.push_back(s);
  }
  for (const auto& in : inputs) {
    const std::string text = esc(in);
    const std::string stripped = strip_ansi(text);
    // The theme may change colours but must not affect the text.
    for (bool dark : {false, true}) {
      const auto segments = parse_ansi(text, dark);
      ASSERT_FALSE(segments.empty());
      EXPECT_EQ(joined(segments), stripped) << in;
    }
  }
}

// Each round adds a five-byte sequence and two visible characters, so 200,000 characters remain.
// The colour changes every round, which gives one segment per round and no empty one in front.
TEST(AnsiParse, LongLinesAndManySequences) {
  std::string big;
  for (int i = 0; i < 100'000; ++i) big += "\x1b[3" + std::to_string(i % 8) + "mxy";
  EXPECT_EQ(strip_ansi(big).size(), 200'000u);
  EXPECT_EQ(parse_ansi(big, true).size(), 100'000u);
}

}  // namespace ansi_parser_test
}  // namespace quorvil
