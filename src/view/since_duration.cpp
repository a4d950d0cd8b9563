/*
 * Converts between a count of seconds and short texts of days, hours and minutes. Formatting
 * brings a duration or a floating field value down to whole seconds and hands them to one shared
 * routine; parsing adds up the typed parts and, for the field, clamps the sum. Only the parsers
 * can fail, and they report it through Result.
 */
#include "view/since_duration.h"

#include <cmath>
#include <limits>

namespace quorvil {
namespace {

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max();

// Overflow gives the positive limit, which suits the parser: its operands are never negative.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kMaxSeconds : out;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? kMaxSeconds : out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

Error not_a_duration() {
  return Error("Not a duration: type days, hours and minutes, such as 1d 2h 30m");
}

}  // namespace

std::string format_since(std::chrono::nanoseconds duration) {
  return format_since_seconds(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

std::string format_since_seconds(std::int64_t s) {
  std::string out;
  auto piece = [&out](std::int64_t value, char unit) {
    if (!out.empty()) out += ' ';
    out += std::to_string(value);
    out += unit;
  };
  const std::int64_t d = s / 86'400;
  // Each unit is what the larger ones leave over: 93,784 seconds give d = 1, h = 26 - 24 = 2 and m
  // = 1563 - 60 * 26 = 3, so "1d 2h 3m".
  const std::int64_t h = s / 3'600 - 24 * d;
  const std::int64_t m = s / 60 - 60 * (s / 3'600);
  if (s >= 86'400) piece(d, 'd');
  if (h > 0) piece(h, 'h');
  if (m > 0) piece(m, 'm');
  return out;
}

std::int64_t since_from_field_value(double value) {
  // NaN has to go first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9'223'372'036'854'775'808.0;
  if (value >= kLimit) return kMaxSeconds;
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::string format_since_value(double value) {
  return format_since_seconds(since_from_field_value(value));
}

std::int64_t clamp_since(std::int64_t seconds) {
  return seconds < kSinceMin ? kSinceMin : seconds > kSinceMax ? kSinceMax : seconds;
}

Result<std::int64_t> parse_since(std::string_view text) {
  std::size_t pos = 0;
  auto skip_spaces = [&] {
    while (pos < text.size() && is_space(text[pos])) ++pos;
  };
  constexpr struct {
    char unit;
    std::int64_t seconds;
  } kUnits[] = {{'d', 86'400}, {'h', 3'600}, {'m', 60}};

  std::int64_t total = 0;
  std::size_t next_unit = 0;  // units must come in the order of kUnits
  bool any = false;
  skip_spaces();
  while (pos < text.size()) {
    std::int64_t value = 0;
    const std::size_t digits_start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = saturating_add(saturating_mul(value, 10), text[pos] - '0');
      ++pos;
    }
    // A number needs a digit and then its unit at once: "5" stops here, and "1 d" fails below
    // because a space matches no unit.
    if (pos == digits_start || pos == text.size()) return not_a_duration();
    // The search starts after the last unit used, so a repeated or larger unit is not found: in
    // "2h 1d" the h sets next_unit to 2, past the d.
    std::size_t unit = next_unit;
    while (unit < std::size(kUnits) && kUnits[unit].unit != text[pos]) ++unit;
    if (unit == std::size(kUnits)) return not_a_duration();
    ++pos;
    total = saturating_add(total, saturating_mul(value, kUnits[unit].seconds));
    next_unit = unit + 1;
    any = true;
    skip_spaces();
  }
  // Reached with nothing parsed when the text is empty or all spaces.
  if (!any) return not_a_duration();
  return total;
}

Result<std::int64_t> parse_since_field(std::string_view text) {
  auto seconds = parse_since(text);
  if (!seconds) return seconds.error();
  return clamp_since(*seconds);
}

}  // namespace quorvil
