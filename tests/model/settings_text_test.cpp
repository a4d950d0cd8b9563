// Index: Float formatting, Reading numbers, Writing texts and characters,
// Reading texts and characters, Blanks and names, Errors and their positions, Skipping values,
// Hostile input.
#include "model/settings_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace quorvil::settings_text {
namespace settings_text_test {

// [SECTION] Float formatting

TEST(FormatF32, PlainShortestDigits) {
  // Finite values have no exponent and keep at least one digit after the point. The digits are the
  // shortest that identify the float, padded with zeros: 123456789 has no exact float, and nine
  // digits are not needed to name the nearest one, so it is written as 123456790.0.
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {2.0f, "2.0"},
      {1.1f, "1.1"},
      {1.25f, "1.25"},
      {100.0f, "100.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {-3.5f, "-3.5"},
      {1e-7f, "0.0000001"},
      {16777216.0f, "16777216.0"},
      {123456789.0f, "123456790.0"},
      {1e38f, "100000000000000000000000000000000000000.0"},
      {3.4028235e38f, "340282350000000000000000000000000000000.0"},
      {1.4e-45f, "0.000000000000000000000000000000000000000000001"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "-NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

bool read_float(std::string_view text, float& out) {
  Reader r(text);
  // The value counts only if nothing is left after it, so a number with a suffix such as "1.5f32"
  // is refused.
  return r.read_f32(out) && r.end();
}

TEST(FormatF32, EveryWrittenValueReadsBackBitForBit) {
  // The fixed seed makes each run test the same values.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 50000; ++i) {
    // Drawing bit patterns instead of numbers spreads the samples over all exponents, including
    // very small and very large values that an even draw over a number range would hardly hit.
    const float v = std::bit_cast<float>(bits(rng));
    // The text of a NaN carries only its sign, so its remaining bits could not come back.
    if (std::isnan(v)) continue;
    const std::string text = format_f32(v);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    float back = 0;
    ASSERT_TRUE(read_float(text, back)) << text;
    // Comparing bits tells 0.0 from -0.0, which compare equal as floats.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
  }
}

// [SECTION] Reading numbers

TEST(ReadF32, AcceptedForms) {
  // A magnitude too large for a float becomes infinity and one too small becomes zero; neither is
  // an error. The exponent with twenty nines would not fit a 64-bit integer and must still be read
  // as simply huge.
  struct Case {
    const char* text;
    float value;
  };
  const Case cases[] = {
      {"1", 1.0f},         {"+2", 2.0f},
      {"1.5e1", 15.0f},    {"1.5E-1", 0.15f},
      {"2e+2", 200.0f},    {"-0.25", -0.25f},
      {"1e39", INFINITY},  {"-1e99999999999999999999", -INFINITY},
      {"1e-50", 0.0f},     {"0.0000001", 1e-7f},
      {"inf", INFINITY},   {"+inf", INFINITY},
      {"-inf", -INFINITY},
  };
  for (const Case& c : cases) {
    float v = 0;
    ASSERT_TRUE(read_float(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // NaN does not equal itself, so it cannot sit in the table and is checked with isnan and
  // signbit.
  float v = 0;
  ASSERT_TRUE(read_float("NaN", v));
  EXPECT_TRUE(std::isnan(v) && !std::signbit(v));
  ASSERT_TRUE(read_float("-NaN", v));
  EXPECT_TRUE(std::isnan(v) && std::signbit(v));
  // Digits are required on both sides of the point and after the exponent sign, a leading zero
  // before other digits is refused, and the words are case-sensitive.
  for (const char* bad :
       {"1.", ".5", "1e", "1e+", "0x10", "nan", "Inf", "1.5f32", "--1", "1.2.3", "04.5"}) {
    EXPECT_FALSE(read_float(bad, v)) << bad;
  }
}

TEST(ReadInteger, FormsAndRanges) {
  struct Case {
    const char* text;
    // Both bounds are inclusive. The rows test a value on each edge and one just past it: 255 and
    // 256, -2147483648 and -2147483649. The 32-digit numbers overflow even 64 bits and have to be
    // rejected, not wrapped.
    std::int64_t min, max;
    std::optional<std::int64_t> value;  // nullopt: rejected
  };
  constexpr std::int64_t i32min = INT32_MIN, i32max = INT32_MAX;
  const Case cases[] = {
      {"0", 0, 255, 0},
      {"255", 0, 255, 255},
      {"256", 0, 255, std::nullopt},
      {"-1", 0, 255, std::nullopt},
      {"-0", 0, 255, 0},
      {"+7", 0, 255, 7},
      {"0xff", 0, 255, 255},
      {"0xFF", 0, 255, 255},
      {"0o17", 0, 255, 15},
      {"0b1010", 0, 255, 10},
      {"1_000", 0, 65535, 1000},
      {"0x_1", 0, 255, std::nullopt},
      {"_1", 0, 255, std::nullopt},
      {"007", 0, 255, std::nullopt},
      {"0b102", 0, 255, std::nullopt},
      {"4u8", 0, 255, std::nullopt},
      {"1.0", 0, 255, std::nullopt},
      {"1e2", 0, 255, std::nullopt},
      {"2147483647", i32min, i32max, 2147483647},
      {"2147483648", i32min, i32max, std::nullopt},
      {"-2147483648", i32min, i32max, i32min},
      {"-2147483649", i32min, i32max, std::nullopt},
      {"99999999999999999999999999999999", i32min, i32max, std::nullopt},
      {"-99999999999999999999999999999999", i32min, i32max, std::nullopt},
      {"0x", 0, 255, std::nullopt},
      {"-", 0, 255, std::nullopt},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    // No row expects -12345, so a read that reports success without storing a value is caught.
    std::int64_t v = -12345;
    const bool ok = r.read_integer(c.min, c.max, v) && r.end();
    EXPECT_EQ(ok, c.value.has_value()) << c.text;
    // Both sides are tested so that a wrongly accepted row is reported above without reading an
    // empty optional here.
    if (ok && c.value) {
      EXPECT_EQ(v, *c.value) << c.text;
    }
  }
}

// [SECTION] Writing texts and characters

std::string written(std::string_view text) {
  Writer w;
  w.string(text);
  return w.take();
}

TEST(WriterString, EscapesExactlyWhatIsNeeded) {
  struct Case {
    // std::string is used so that an input can contain a zero byte; that row passes its length
    // explicitly because a plain literal would end there.
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "\"plain text\""},
      {"a\\b", R"("a\\b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it\'s")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"no\u00A0break", R"("no\u{a0}break")"},
      {"e\u0301", R"("e\u{301}")"},                   // Grapheme_Extend
      {"zero\u200Bwidth", R"("zero\u{200b}width")"},  // Cf
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},      // Zl, Zp
      {"\u3000", R"("\u{3000}")"},                    // Zs other than space
      {"\uE000", R"("\u{e000}")"},                    // Co
      {"\u0378", R"("\u{378}")"},                     // Cn
      {"\u00e9\u23FA\U0001F600", "\"\u00e9\u23FA\U0001F600\""},
      {"bad\xff byte", "\"bad\uFFFD byte\""},
  };
  // Characters that print visibly, such as é or an emoji, stay as they are. Controls, format
  // characters, unusual spaces and combining marks are escaped, and a byte that is not UTF-8 is
  // replaced with U+FFFD. The message shows the expected output because an input may not be
  // printable.
  for (const Case& c : cases) EXPECT_EQ(written(c.in), c.out) << c.out;
}

TEST(WriterCharacter, EscapesOnlyBackslashAndQuote) {
  auto one = [](char32_t c) {
    Writer w;
    w.character(c);
    return w.take();
  };
  EXPECT_EQ(one(U'\''), R"('\'')");
  EXPECT_EQ(one(U'\\'), R"('\\')");
  // A newline stands raw here, while string() writes it as an escape. ReadChar has the matching
  // row, so the form can be read back.
  EXPECT_EQ(one(U'\n'), "'\n'");
  EXPECT_EQ(one(U'\u23FA'), "'\u23FA'");
  EXPECT_EQ(one(U'"'), "'\"'");
}

TEST(WriterIdentifier, RejectsNonIdentifiers) {
  for (const char* good : {"theme", "_x", "\u00e9t\u00e9", "a1"}) {
    Writer w;
    w.identifier(good);
    // identifier() returns nothing; a bad name is remembered in the writer and shows up in ok().
    EXPECT_TRUE(w.ok()) << good;
  }
  for (const char* bad : {"", "1a", "a-b", "a b"}) {
    Writer w;
    w.identifier(bad);
    EXPECT_FALSE(w.ok()) << bad;
  }
}

// [SECTION] Reading texts and characters

std::optional<std::string> read_text(std::string_view text) {
  Reader r(text);
  std::string out;
  // A text with something left after its closing quote gives nullopt as well, so the rows cannot
  // tell that from a failed read.
  if (!r.read_string(out) || !r.end()) return std::nullopt;
  return out;
}

TEST(ReadString, EscapesAndRawTexts) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {R"("a\\b\"c\'d\te\rf\ng\0h")", std::string("a\\b\"c'd\te\rf\ng\0h", 15)},
      {R"("\x41\x7f")", "A\x7f"},
      {R"("\u{1F600}\u{a0}\u{0000e9}")", "\U0001F600\u00a0\u00e9"},
      {"\"line\nbreak\"", "line\nbreak"},
      {"\"it's\"", "it's"},
      {R"(r"C:\path")", R"(C:\path)"},
      {R"(r#"say "hi""#)", R"(say "hi")"},
      {R"(r##"a"#b"##)", R"(a"#b)"},
      {R"("\q")", std::nullopt},
      {R"("\x80")", std::nullopt},
      {R"("\x4")", std::nullopt},
      {R"("\u{}")", std::nullopt},
      {R"("\u{1234567}")", std::nullopt},
      {R"("\u{D800}")", std::nullopt},
      {R"("\u{110000}")", std::nullopt},
      {R"("\u1234")", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {R"("ends in escape\)", std::nullopt},
      {R"(r#"unterminated")", std::nullopt},
      {"'c'", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.in), c.out) << c.in;
}

TEST(ReadChar, OneCharacterOrOneEscape) {
  struct Case {
    std::string in;
    std::optional<char32_t> out;
  };
  const Case cases[] = {
      {"'a'", U'a'},           {"'\u23FA'", U'\u23FA'},      {R"('\'')", U'\''},
      {R"('\\')", U'\\'},      {R"('\u{23fa}')", U'\u23FA'}, {"'\n'", U'\n'},
      {R"('\x41')", U'A'},     {"''", std::nullopt},         {"'ab'", std::nullopt},
      {"'''", std::nullopt},   {"'a", std::nullopt},         {R"('\q')", std::nullopt},
      {"\"a\"", std::nullopt},
  };
  for (const Case& c : cases) {
    Reader r(c.in);
    char32_t v = 0;
    const bool ok = r.read_char(v) && r.end();
    // Refused rows compare as nullopt, so whatever a failed read left in v does not matter.
    EXPECT_EQ(ok ? std::optional<char32_t>(v) : std::nullopt, c.out) << c.in;
  }
}

// [SECTION] Blanks and names

TEST(Reader, BlanksAndComments) {
  struct Case {
    std::string in;
    bool ok;
  };
  const Case cases[] = {
      {" \t\r\n\v\f true", true},
      {"\u0085\u200E\u200F\u2028\u2029true", true},
      {"// comment\ntrue // to the end", true},
      {"/* a /* nested */ comment */ true /**/", true},
      {"true /* unterminated", false},
      {"true /* nested /* but */ unterminated", false},
      {"true /", false},
      {"/ true", false},
      {"\u00A0true", false},  // no-break space is no blank
      {"true true", false},
  };
  for (const Case& c : cases) {
    Reader r(c.in);
    bool v = false;
    // end() has to skip trailing blanks and comments itself, which is why a broken comment after a
    // good value still fails the row.
    EXPECT_EQ(r.read_bool(v) && r.end(), c.ok) << c.in;
  }
}

TEST(Reader, IdentifiersOfAnyScript) {
  for (const char* good : {"_", "name_2", "\u00e9t\u00e9", "\u540d\u524d", "\u0430\u0431"}) {
    Reader r(good);
    std::string_view id;
    EXPECT_TRUE(r.identifier(id) && r.end() && id == good) << good;
  }
  for (const char* bad : {"2x", "-x", "\u23FAx"}) {
    Reader r(bad);
    std::string_view id;
    EXPECT_FALSE(r.identifier(id) && r.end()) << bad;
  }
}

// [SECTION] Errors and their positions

TEST(Reader, ErrorsNameLineAndColumnInCharacters) {
  Reader r("\n  \u00e9\u00e9 x");
  bool v = false;
  EXPECT_FALSE(r.read_bool(v));
  TextError e = r.error();
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 3u);
  // rfind with position 0 is a test for the beginning only, which leaves the rest of the message
  // free to change.
  EXPECT_EQ(e.text().rfind("line 2, column 3: ", 0), 0u) << e.text();
}

TEST(Reader, InvalidUtf8IsAnErrorAtItsPlace) {
  // In order: a byte that UTF-8 does not use, an overlong form of zero, a surrogate, a value above
  // U+10FFFF and a sequence cut short.
  const char* cases[] = {"\"ab\xff\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
                         "\"\xe2\x82\""};
  for (const char* c : cases) {
    Reader r(c);
    std::string s;
    // The input is checked as a whole on construction, so the error is there before the first
    // read.
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.read_string(s));
    EXPECT_EQ(r.error().line, 1u);
    EXPECT_EQ(r.error().message, "invalid UTF-8");
  }
  Reader at("\"ab\xff\"");
  // The quote, a and b take columns 1 to 3.
  EXPECT_EQ(at.error().column, 4u);
}

// [SECTION] Skipping values

TEST(Reader, SkipsWellFormedValuesOfEveryKind) {
  // Skipping checks the form and not the range, so numbers too large for any type pass. One
  // trailing comma is allowed in lists, maps, tuples and fields.
  const char* values[] = {
      "42",
      "-0x1f",
      "1.5e-3",
      "-inf",
      "NaN",
      "\"text\"",
      "r#\"raw\"#",
      "'c'",
      "true",
      "None",
      "Some(Some([1,2,],),)",
      "[]",
      "{}",
      "{\"a\":1,2:[3],}",
      "()",
      "(1,\"two\",(3,))",
      "Name(field: [1], other: Some(x),)",
      "Variant(\"x\")",
      "Unit",
      "99999999999999999999999999999999999999999999999999",
      "1e999999999999999999999999",
  };
  for (const char* v : values) {
    Reader r(v);
    EXPECT_TRUE(r.skip_value() && r.end()) << v;
  }
  // A comma needs a value before it, so "[,]" and "(,)" fail although "[]" and "()" pass. An empty
  // input fails because a value has to be there.
  for (const char* v : {"[1,2", "(a:)", "{1}", "{1:}", "[,]", "(,)", "Some(", "#", "@", ""}) {
    Reader r(v);
    EXPECT_FALSE(r.skip_value() && r.end()) << v;
  }
}

// [SECTION] Hostile input

TEST(Reader, NestingDeeperThanTheLimitFailsWithoutExhaustingTheStack) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Exactly kMaxDepth levels must still pass; together with one level more below, this pins the
  // limit from both sides.
  const std::string at_limit = nested(Reader::kMaxDepth);
  Reader r1(at_limit);
  EXPECT_TRUE(r1.skip_value() && r1.end());

  const std::string past_limit = nested(Reader::kMaxDepth + 1);
  Reader r2(past_limit);
  EXPECT_FALSE(r2.skip_value());
  // The message is checked so that a failure for some other reason does not pass as the depth
  // limit.
  EXPECT_NE(r2.error().message.find("nesting"), std::string::npos);

  // Far beyond the limit, and unbalanced: must stop early, not recurse a million times.
  const std::string hostile = std::string(1'000'000, '(') + std::string(1'000'000, '[');
  Reader r3(hostile);
  EXPECT_FALSE(r3.skip_value());
}

}  // namespace settings_text_test
}  // namespace quorvil::settings_text
