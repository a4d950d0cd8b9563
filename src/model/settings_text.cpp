// Index: UTF-8, Numbers, Reader: basics, Reader: numbers, Reader: texts and characters,
// Reader: skipping unknown values, Writer.
#include "model/settings_text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "model/utf8_repair.h"

namespace quorvil::settings_text {

// Reads a settings text into values and writes values back in the same syntax. A Reader walks one
// UTF-8 text with a single position: most reads skip blanks and comments first, then take a token,
// and return false on failure, with fail_at keeping the first error and error() turning its offset
// into a line and column. Numbers pass through lex_number before they become an integer or a
// float, and skip_value steps over values nobody asked for. The Writer appends to one buffer,
// choosing escapes that read_escape decodes and names that Reader::identifier accepts.
std::string TextError::text() const {
  return fmt::format("line {}, column {}: {}", line, column, message);
}

// [SECTION] UTF-8

namespace {

// Excludes the surrogates U+D800 to U+DFFF, which UTF-8 may not encode, and anything above
// U+10FFFF.
bool is_scalar_value(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

// Decodes the character at `pos` and moves `pos` past it. `pos` must be inside the text, and the
// text should be well-formed, since continuation bytes are masked but not checked.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The shift leaves just the payload bits of the lead byte. For C3 A9, len is 2 and the mask
  // 0x1F, so C3 gives 3; the loop then makes (3 << 6) | 0x29 = U+00E9.
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len && pos + i < text.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  pos += len;
  return c;
}

// Appends one character in its shortest UTF-8 form. U+20AC, for example, takes the three-byte
// branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  // A value that is no character becomes U+FFFD, so that the output stays well-formed UTF-8
  // whatever the caller passes.
  if (!is_scalar_value(c)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// [SECTION] Numbers

std::string format_f32(float value) {
  // The sign of a NaN is written too, because read_f32 accepts a sign before `NaN` and applies it.
  if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits come in scientific form ("-1.25e+02");
  // the plain form is built from those digits so that large values are not
  // padded with the binary value's exact but meaningless digits.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  // Without the point, "1.25e+02" leaves the digits "125" and the exponent 2; where the point
  // belongs is worked out again below.
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars takes a leading minus but no plus, so the "+" of "e+02" has to go first.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // value = 0.digits * 10^(exponent + 1): `point` digits stand before the point.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  // The number is below 1. For 1.5e-03 the digits are "15" and point is -2, so two zeros follow
  // "0." and the result is 0.0015.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    // All digits stand before the point: 1.25e+02 has point 3 and count 3 and gives "125.0", while
    // 1e+03 is padded with three zeros to "1000.0". The ".0" keeps whole values recognisable as
    // floats.
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    // The point falls among the digits: 1.25e+01 has point 2 and count 3, which gives "12.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// [SECTION] Reader: basics

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a character that is no digit of `base`, so '9' is 9 in base 10 but -1 in base 8.
// Callers use the negative result as their end-of-digits test.
int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// ASCII is decided here without asking ICU. The underscore is added by hand, as XID_Start does not
// contain it.
bool is_id_start(char32_t c) {
  if (c < 0x80) return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool is_id_continue(char32_t c) {
  if (c < 0x80)
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

// Length of the whitespace character at `pos`, or 0.
std::size_t whitespace_length(std::string_view s, std::size_t pos) {
  // Works on bytes, so the multi-byte blanks are matched by their encodings: C2 85 is U+0085, and
  // E2 80 followed by one of four bytes covers the rest. The length checks keep a sequence cut off
  // by the end from being read past it.
  const auto b = static_cast<unsigned char>(s[pos]);
  if ((b >= 0x09 && b <= 0x0D) || b == 0x20) return 1;
  if (b == 0xC2 && pos + 1 < s.size() && static_cast<unsigned char>(s[pos + 1]) == 0x85) return 2;
  if (b == 0xE2 && pos + 2 < s.size() && static_cast<unsigned char>(s[pos + 1]) == 0x80) {
    const auto b2 = static_cast<unsigned char>(s[pos + 2]);
    if (b2 == 0x8E || b2 == 0x8F || b2 == 0xA8 || b2 == 0xA9) return 3;  // U+200E/F, U+2028/9
  }
  return 0;
}

}  // namespace

// The whole text is checked once up front, so the later decoding steps can rely on well-formed
// sequences.
Reader::Reader(std::string_view text) : text_(text) {
  if (auto bad = first_invalid_utf8_offset(text)) fail_at(*bad, "invalid UTF-8");
}

// Returns false in every case, so a caller can report and leave in one statement. Only the first
// error is kept: a more general failure reported further up the call chain cannot replace the
// precise one.
bool Reader::fail_at(std::size_t offset, std::string message) {
  if (!error_message_) {
    error_offset_ = offset;
    error_message_ = std::move(message);
  }
  return false;
}

TextError Reader::error() const {
  TextError e;
  if (!error_message_) return e;
  e.message = *error_message_;
  e.line = 1;
  e.column = 1;
  // Columns count characters; the text up to an UTF-8 error is well-formed.
  std::size_t pos = 0;
  while (pos < error_offset_ && pos < text_.size()) {
    if (text_[pos] == '\n') {
      ++e.line;
      e.column = 1;
      ++pos;
      continue;
    }
    const std::size_t len = utf8_sequence_length(text_, pos);
    // A length of 0 marks an ill-formed sequence; stepping one byte keeps the loop moving.
    pos += len == 0 ? 1 : len;
    ++e.column;
  }
  return e;
}

// Leaves the position at the first character that is neither blank nor comment, or at the end of
// the text, which counts as success. False means an error, old or new.
bool Reader::skip_blank() {
  if (!ok()) return false;
  while (pos_ < text_.size()) {
    if (std::size_t ws = whitespace_length(text_, pos_)) {
      pos_ += ws;
      continue;
    }
    if (text_[pos_] != '/') break;
    const std::size_t start = pos_;
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      const std::size_t nl = text_.find('\n', pos_);
      pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    } else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
      // Block comments nest: a counter, not recursion, so depth costs nothing.
      std::size_t depth = 1;
      pos_ += 2;
      while (depth > 0) {
        // Two characters are needed for either marker, so with fewer left the comment cannot
        // close. The error points at the outermost opening, not at the end of the text.
        if (pos_ + 1 >= text_.size()) return fail_at(start, "unterminated block comment");
        if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
          ++depth;
          pos_ += 2;
        } else if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
          --depth;
          pos_ += 2;
        } else {
          ++pos_;
        }
      }
    } else {
      return fail_at(start, "`/` that starts no comment");
    }
  }
  return true;
}

// Skips blanks even when the answer is no, so the position may move. False can also mean an error,
// which callers that go on must tell apart with ok().
bool Reader::at(char c) {
  return skip_blank() && pos_ < text_.size() && text_[pos_] == c;
}

bool Reader::accept(char c) {
  if (!at(c)) return false;
  ++pos_;
  return true;
}

bool Reader::expect(char c) {
  if (accept(c)) return true;
  // accept also fails on a broken comment; that error is already recorded and is passed on as it
  // is.
  if (!ok()) return false;
  return fail(pos_ < text_.size() ? fmt::format("expected `{}`", c)
                                  : fmt::format("expected `{}`, found the end of the text", c));
}

// Looks at the exact position without skipping blanks. lex_number depends on this: "-inf" is a
// number, but "- inf" is not.
bool Reader::at_identifier_start() const {
  if (pos_ >= text_.size()) return false;
  std::size_t p = pos_;
  return is_id_start(next_code_point(text_, p));
}

// Tests for `r`, any number of `#`, then a quote. Since `r` is also a valid first letter of a
// name, code that expects either must ask this as well.
bool Reader::at_raw_string() const {
  if (pos_ >= text_.size() || text_[pos_] != 'r') return false;
  std::size_t p = pos_ + 1;
  while (p < text_.size() && text_[p] == '#') ++p;
  return p < text_.size() && text_[p] == '"';
}

bool Reader::at_identifier() {
  return skip_blank() && at_identifier_start() && !at_raw_string();
}

// On success `out` is a view into the text being read, not a copy, and `start`, when given,
// receives the offset of the name for later error reports.
bool Reader::identifier(std::string_view& out, std::size_t* start) {
  if (!skip_blank()) return false;
  if (!at_identifier_start() || at_raw_string()) return fail("expected a name");
  const std::size_t begin = pos_;
  next_code_point(text_, pos_);
  while (pos_ < text_.size()) {
    std::size_t p = pos_;
    if (!is_id_continue(next_code_point(text_, p))) break;
    pos_ = p;
  }
  out = text_.substr(begin, pos_ - begin);
  if (start != nullptr) *start = begin;
  return true;
}

bool Reader::end() {
  if (!skip_blank()) return false;
  if (pos_ < text_.size()) return fail("unexpected characters after the settings");
  return true;
}

bool Reader::enter() {
  if (!ok()) return false;
  // Exactly kMaxDepth levels are allowed. The count is taken back on refusal, so it includes only
  // levels that were entered; each success must be paired with leave().
  if (++depth_ > kMaxDepth) {
    --depth_;
    return fail(fmt::format("nesting deeper than {} levels", kMaxDepth));
  }
  return true;
}

bool Reader::read_bool(bool& out) {
  std::size_t start = 0;
  std::string_view name;
  if (!skip_blank()) return false;
  if (!at_identifier()) return fail("expected `true` or `false`");
  if (!identifier(name, &start)) return false;
  if (name == "true") {
    out = true;
  } else if (name == "false") {
    out = false;
  } else {
    // The position is already past the word here, so the error is placed at its remembered start.
    return fail_at(start, "expected `true` or `false`");
  }
  return true;
}

// [SECTION] Reader: numbers

// One number as written, before it is read as an integer or a float.
struct Reader::Number {
  std::size_t start = 0;
  bool negative = false;
  bool inf = false;
  bool nan = false;
  int base = 10;
  std::string int_digits;   // without "_"
  std::string frac_digits;  // after the point
  bool has_point = false;
  bool has_exponent = false;
  bool exponent_negative = false;
  std::string exp_digits;
};

bool Reader::lex_number(Number& n) {
  if (!skip_blank()) return false;
  n.start = pos_;
  // Gives NUL past the end, which matches none of the tests below, so they need no bounds checks
  // of their own.
  auto peek = [&](std::size_t ahead = 0) {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  };
  if (peek() == '+' || peek() == '-') {
    n.negative = peek() == '-';
    ++pos_;
  }
  // A name directly after the optional sign can only be `inf` or `NaN`. The whole name is read
  // before comparing, so "infinity" is refused rather than read as `inf` with a rest.
  if (at_identifier_start()) {
    std::string_view name;
    const std::size_t p = pos_;
    identifier(name);
    if (name == "inf") {
      n.inf = true;
    } else if (name == "NaN") {
      n.nan = true;
    } else {
      return fail_at(p, "expected a number");
    }
    return true;
  }
  if (!is_ascii_digit(peek())) return fail_at(n.start, "expected a number");
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
    n.base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
    pos_ += 2;
    if (digit_value(peek(), n.base) < 0)
      return fail_at(n.start, "expected a digit after the number's prefix");
    // Stops at the first character that is no digit of the base. "0b102" yields the digits "10",
    // and the remaining "2" is rejected by the check at the end of the function.
    while (digit_value(peek(), n.base) >= 0 || peek() == '_') {
      if (peek() != '_') n.int_digits += peek();
      ++pos_;
    }
  } else {
    // A zero may stand alone or before a point or exponent, but "007" and "0_1" are refused.
    if (peek() == '0' && (is_ascii_digit(peek(1)) || peek(1) == '_')) {
      return fail_at(n.start, "number with a leading zero");
    }
    while (is_ascii_digit(peek()) || peek() == '_') {
      if (peek() != '_') n.int_digits += peek();
      ++pos_;
    }
    // The point belongs to the number only when a digit follows. In "1." it stays unread and makes
    // the final check fail.
    if (peek() == '.' && is_ascii_digit(peek(1))) {
      n.has_point = true;
      ++pos_;
      while (is_ascii_digit(peek())) n.frac_digits += text_[pos_++];
    }
    if (peek() == 'e' || peek() == 'E') {
      n.has_exponent = true;
      ++pos_;
      if (peek() == '+' || peek() == '-') {
        n.exponent_negative = peek() == '-';
        ++pos_;
      }
      if (!is_ascii_digit(peek())) return fail_at(n.start, "number with an incomplete exponent");
      while (is_ascii_digit(peek())) n.exp_digits += text_[pos_++];
    }
  }
  // Type suffixes ("4u8") and run-ons ("12abc", "1.") are not numbers.
  if (peek() == '.' || (pos_ < text_.size() && [&] {
        std::size_t p = pos_;
        return is_id_continue(next_code_point(text_, p));
      }())) {
    return fail_at(n.start, "malformed number");
  }
  return true;
}

bool Reader::read_integer(std::int64_t min, std::int64_t max, std::int64_t& out) {
  Number n;
  if (!lex_number(n)) return false;
  // Decided by how the number is written, not by its value: "1.0" and "1e3" are refused although
  // they are whole.
  if (n.inf || n.nan || n.has_point || n.has_exponent)
    return fail_at(n.start, "expected an integer");
  std::uint64_t magnitude = 0;
  for (char c : n.int_digits) {
    const auto d = static_cast<std::uint64_t>(digit_value(c, n.base));
    const auto base = static_cast<std::uint64_t>(n.base);
    // Tests before multiplying whether magnitude * base + d would still fit in 64 bits, as
    // unsigned arithmetic would otherwise wrap round silently.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
      return fail_at(n.start, "integer out of range");
    }
    magnitude = magnitude * base + d;
  }
  // Compare magnitudes as unsigned so that no negation can overflow.
  const std::uint64_t limit = n.negative
                                  ? (min < 0 ? static_cast<std::uint64_t>(-(min + 1)) + 1 : 0)
                                  : (max < 0 ? 0 : static_cast<std::uint64_t>(max));
  if (magnitude > limit || (n.negative && magnitude == 0 && min > 0)) {
    return fail_at(n.start, fmt::format("integer out of range ({} to {})", min, max));
  }
  if (!n.negative) {
    out = static_cast<std::int64_t>(magnitude);
  } else if (magnitude == 0) {
    out = 0;
  } else {
    // Negates without ever holding the positive value, since 2^63 does not fit in int64_t. For 128
    // this is -(127) - 1 = -128. Zero has its own branch above because magnitude - 1 would wrap.
    out = -static_cast<std::int64_t>(magnitude - 1) - 1;
  }
  return true;
}

namespace {

// Whether a decimal number too far out for a float is large (it overflows to
// infinity) or small (it rounds to zero): the power of ten of its first
// significant digit decides.
bool decimal_is_large(const std::string& int_digits, const std::string& frac_digits,
                      bool exponent_negative, const std::string& exp_digits) {
  long long exp10 = 0;
  for (char c : exp_digits) {
    // The cap keeps an exponent of any length from overflowing the sum, while staying far beyond
    // the range of a float.
    exp10 = std::min<long long>(exp10 * 10 + (c - '0'), 1'000'000'000'000LL);
  }
  if (exponent_negative) exp10 = -exp10;
  const std::size_t lead = int_digits.find_first_not_of('0');
  // "1e400" has one significant digit before the point, so the power is 400 + 1 - 1 = 400 and the
  // number is large.
  if (lead != std::string::npos)
    return exp10 + static_cast<long long>(int_digits.size() - lead) - 1 >= 0;
  const std::size_t frac_lead = frac_digits.find_first_not_of('0');
  if (frac_lead == std::string::npos) return false;
  // "0.001e-50" has two zeros after the point, so the power is -50 - 2 - 1 = -53 and the number is
  // small.
  return exp10 - static_cast<long long>(frac_lead) - 1 >= 0;
}

}  // namespace

bool Reader::read_f32(float& out) {
  Number n;
  if (!lex_number(n)) return false;
  if (n.inf || n.nan) {
    const float v =
        n.inf ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    out = n.negative ? -v : v;
    return true;
  }
  if (n.base != 10) return fail_at(n.start, "expected a decimal number");
  // Rebuilt from the parts so that from_chars sees neither underscores nor a sign. The sign is
  // applied at the end, which also keeps -0.0 distinct from 0.0.
  std::string text = n.int_digits;
  if (n.has_point) text += "." + n.frac_digits;
  if (n.has_exponent) text += (n.exponent_negative ? "e-" : "e") + n.exp_digits;
  float v = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // from_chars reports too large and too small with the same code and leaves `v` unchanged, so the
  // direction is taken from the digits. Such numbers are accepted as infinity or zero, not
  // refused.
  if (ec == std::errc::result_out_of_range) {
    v = decimal_is_large(n.int_digits, n.frac_digits, n.exponent_negative, n.exp_digits)
            ? std::numeric_limits<float>::infinity()
            : 0.0f;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return fail_at(n.start, "malformed number");
  }
  out = n.negative ? -v : v;
  return true;
}

// [SECTION] Reader: texts and characters

bool Reader::read_escape(char32_t& out) {
  const std::size_t start = pos_;  // at the backslash
  ++pos_;
  if (pos_ >= text_.size()) return fail_at(start, "unterminated escape");
  const char c = text_[pos_++];
  switch (c) {
    case '\\':
      out = '\\';
      return true;
    case '"':
      out = '"';
      return true;
    case '\'':
      out = '\'';
      return true;
    case 't':
      out = '\t';
      return true;
    case 'r':
      out = '\r';
      return true;
    case 'n':
      out = '\n';
      return true;
    case '0':
      out = 0;
      return true;
    case 'x': {
      if (pos_ + 2 > text_.size()) return fail_at(start, "invalid `\\x` escape");
      const int hi = digit_value(text_[pos_], 16);
      const int lo = digit_value(text_[pos_ + 1], 16);
      // A first digit above 7 is refused, which limits this form to ASCII; "\x41" gives 4 * 16 + 1
      // = 65, the letter A.
      if (hi < 0 || lo < 0 || hi > 7)
        return fail_at(start, "invalid `\\x` escape (two hexadecimal digits up to 7f)");
      pos_ += 2;
      out = static_cast<char32_t>(hi * 16 + lo);
      return true;
    }
    case 'u': {
      if (pos_ >= text_.size() || text_[pos_] != '{') return fail_at(start, "invalid `\\u` escape");
      ++pos_;
      char32_t v = 0;
      int digits = 0;
      // Six digits are enough for U+10FFFF and cannot overflow 32 bits. A seventh digit is left
      // unread and then fails the test for the closing brace.
      while (pos_ < text_.size() && digit_value(text_[pos_], 16) >= 0 && digits < 6) {
        v = v * 16 + static_cast<char32_t>(digit_value(text_[pos_], 16));
        ++pos_;
        ++digits;
      }
      if (digits == 0 || pos_ >= text_.size() || text_[pos_] != '}') {
        return fail_at(start, "invalid `\\u` escape (one to six hexadecimal digits in braces)");
      }
      ++pos_;
      if (!is_scalar_value(v))
        return fail_at(start, "`\\u` escape of a value that is no Unicode scalar value");
      out = v;
      return true;
    }
    default:
      return fail_at(start, "invalid escape");
  }
}

// Call only when at_raw_string() holds: the loop over `#` has no bounds check because a quote is
// known to follow.
bool Reader::read_raw_string(std::string& out) {
  const std::size_t start = pos_;
  ++pos_;  // r
  std::size_t hashes = 0;
  while (text_[pos_] == '#') {
    ++hashes;
    ++pos_;
  }
  ++pos_;  // "
  // Built in place: g++ 12 at -O3 warns falsely (-Wrestrict) on "\"" + std::string(...).
  std::string closing(hashes + 1, '#');
  // The text ends at a quote followed by as many `#` as opened it. In r#"a"b"# the closing mark is
  // "# and so the inner quote is content. Backslashes are copied unchanged.
  closing[0] = '"';
  const std::size_t close = text_.find(closing, pos_);
  if (close == std::string_view::npos) return fail_at(start, "unterminated raw text");
  out.assign(text_.substr(pos_, close - pos_));
  pos_ = close + closing.size();
  return true;
}

// With a null `out` the text is still fully checked but decoded into a scratch string, which is
// how skip_value uses it. On failure `out` may hold the part decoded so far.
bool Reader::read_text_token(std::string* out) {
  std::string scratch;
  std::string& dest = out != nullptr ? *out : scratch;
  dest.clear();
  if (!skip_blank()) return false;
  if (at_raw_string()) return read_raw_string(dest);
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a text");
  const std::size_t start = pos_++;
  while (true) {
    // Copies whole runs up to the next quote or backslash. Searching bytes is correct in UTF-8, as
    // every byte of a multi-byte character is 0x80 or above. Line breaks are ordinary content.
    const std::size_t stop = text_.find_first_of("\"\\", pos_);
    if (stop == std::string_view::npos) return fail_at(start, "unterminated text");
    dest.append(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    if (text_[pos_] == '"') {
      ++pos_;
      return true;
    }
    char32_t c = 0;
    if (!read_escape(c)) return false;
    append_utf8(dest, c);
  }
}

bool Reader::read_string(std::string& out) {
  return read_text_token(&out);
}

bool Reader::read_char(char32_t& out) {
  if (!skip_blank()) return false;
  if (pos_ >= text_.size() || text_[pos_] != '\'') return fail("expected a character");
  const std::size_t start = pos_++;
  if (pos_ >= text_.size()) return fail_at(start, "unterminated character");
  if (text_[pos_] == '\\') {
    if (!read_escape(out)) return false;
  } else if (text_[pos_] == '\'') {
    return fail_at(start, "empty character");
  } else {
    // Any character may stand unescaped except the quote and the backslash, including a line
    // break. That is why Writer::character needs to escape just those two.
    out = next_code_point(text_, pos_);
  }
  if (pos_ >= text_.size() || text_[pos_] != '\'')
    return fail_at(start, "expected one character between `'`");
  ++pos_;
  return true;
}

// [SECTION] Reader: skipping unknown values

bool Reader::skip_items(char close, bool fields) {
  if (!enter()) return false;
  ++pos_;  // the opening bracket
  while (true) {
    if (accept(close)) break;
    // accept also returns false on a broken comment, so this separates an error from an item that
    // follows.
    if (!ok()) return false;
    if (fields && at_identifier()) {
      // "name: value" inside a record, or a value that starts with a name.
      std::string_view name;
      identifier(name);
      if (accept(':')) {
        if (!skip_value()) return false;
      } else if (at('(')) {
        // The name was already consumed to look for the colon, so a "Name(...)" value has to be
        // finished here. A name with neither stands as a complete value.
        if (!skip_items(')', true)) return false;
      }
    } else {
      if (!skip_value()) return false;
      if (close == '}' && (!expect(':') || !skip_value())) return false;
    }
    if (accept(',')) continue;
    if (!expect(close)) return false;
    break;
  }
  leave();
  return ok();
}

bool Reader::skip_value() {
  if (!skip_blank()) return false;
  if (pos_ >= text_.size()) return fail("expected a value, found the end of the text");
  const char c = text_[pos_];
  if (c == '(') return skip_items(')', true);
  if (c == '[') return skip_items(']', false);
  if (c == '{') return skip_items('}', false);
  // Must come before the test for names, since the `r` of a raw text would pass as one.
  if (c == '"' || at_raw_string()) return read_text_token(nullptr);
  if (c == '\'') {
    char32_t ignored = 0;
    return read_char(ignored);
  }
  if (is_ascii_digit(c) || c == '+' || c == '-') {
    Number ignored;
    return lex_number(ignored);
  }
  // Covers `true`, `inf` and other bare names, as well as names with a bracketed part such as
  // "Name(1, 2)".
  if (at_identifier_start()) {
    std::string_view name;
    identifier(name);
    if (at('(')) return skip_items(')', true);
    return ok();
  }
  return fail("expected a value");
}

// [SECTION] Writer

bool is_identifier(std::string_view name) {
  // The encoding is checked first because next_code_point assumes well-formed input.
  if (name.empty() || first_invalid_utf8_offset(name)) return false;
  std::size_t pos = 0;
  if (!is_id_start(next_code_point(name, pos))) return false;
  while (pos < name.size()) {
    if (!is_id_continue(next_code_point(name, pos))) return false;
  }
  return true;
}

void Writer::identifier(std::string_view name) {
  if (!is_identifier(name)) {
    // Nothing is written for such a name, and the first error is the one kept.
    if (!error_) error_ = "a name that cannot be written as an identifier";
    return;
  }
  out_ += name;
}

void Writer::field(std::string_view name, bool first) {
  if (!first) out_ += ',';
  identifier(name);
  out_ += ':';
}

namespace {

// True for characters that would be invisible, ambiguous or joined to their neighbour when shown,
// such as combining marks, controls and spaces other than U+0020. Which code points count as
// unassigned depends on the Unicode data of the ICU in use.
bool needs_unicode_escape(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

void Writer::string(std::string_view text) {
  out_ += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = utf8_sequence_length(text, pos);
    char32_t c = 0xFFFD;
    if (len == 0) {
      // Each such byte is replaced by one U+FFFD and reading resumes at the next byte, so the rest
      // of the text survives.
      ++pos;  // an ill-formed byte: the text must stay valid UTF-8
    } else {
      c = next_code_point(text, pos);
    }
    switch (c) {
      case '\\':
        out_ += "\\\\";
        continue;
      case '"':
        out_ += "\\\"";
        continue;
      case '\'':
        out_ += "\\'";
        continue;
      case '\t':
        out_ += "\\t";
        continue;
      case '\r':
        out_ += "\\r";
        continue;
      case '\n':
        out_ += "\\n";
        continue;
      case 0:
        out_ += "\\0";
        continue;
      default:
        break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out_ += static_cast<char>(c);
    } else if (needs_unicode_escape(c)) {
      out_ += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      append_utf8(out_, c);
    }
  }
  out_ += '"';
}

void Writer::character(char32_t c) {
  out_ += '\'';
  if (c == '\\' || c == '\'') out_ += '\\';
  append_utf8(out_, c);
  out_ += '\'';
}

void Writer::integer(std::int64_t value) {
  out_ += fmt::format("{}", value);
}

void Writer::f32(float value) {
  out_ += format_f32(value);
}

}  // namespace quorvil::settings_text
