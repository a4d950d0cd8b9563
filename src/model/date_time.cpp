// Index: Civil-date arithmetic, DateTime, RFC 3339 parsing, Formatting, Minute and second helpers.
#include "model/date_time.h"

#include <fmt/format.h>

namespace quorvil {
// [SECTION] Civil-date arithmetic

namespace {

// Converts between civil dates, a count of seconds since 1970 with a separate nanosecond part, and
// RFC 3339 text, using integer arithmetic alone. Parsing fills a civil time, lets
// DateTime::from_civil check its ranges and then takes off the zone offset; formatting goes back
// through DateTime::civil. Seconds may be negative while the nanosecond part counts forward from
// them, so divisions that split a time must round down. Input that is malformed or out of range
// gives nullopt.
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years).
int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  // January and February count with the year before, so a leap day falls at the end of the counted
  // year and shifts no later month.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is lowered first: -1 gives era -1 and year
  // 399 of that era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<uint32_t>(y - era * 400);
  // Months count from March as 0, and (153 * month + 2) / 5 is the number of days before one: 31
  // for April, 61 for May.
  const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719,468 is the day count from 0000-03-01 to 1970-01-01, which makes the latter day 0.
  return era * 146'097 + static_cast<int64_t>(doe) - 719'468;
}

void civil_from_days(int64_t z, int64_t& y, uint32_t& m, uint32_t& d) {
  z += 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<uint32_t>(z - era * 146'097);
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: 146,096 becomes 145,999 and gives year 399, where 146,000 would give 400.
  const uint32_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of days_from_civil: day 31 gives month 1, which is April, and the
  // next line makes it the 1st.
  const uint32_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

uint32_t days_in_month(int64_t y, uint32_t m) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table unchecked.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

constexpr int64_t kMinSeconds = -62'167'219'200;  // 0000-01-01T00:00:00
constexpr int64_t kMaxSeconds = 253'402'300'799;  // 9999-12-31T23:59:59

int64_t floor_div(int64_t a, int64_t b) {
  // Takes one off the truncated quotient when there is a remainder and the signs differ: -1 over
  // 60 is -1, not 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Reads exactly `n` decimal digits at `pos`.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, uint32_t& out) {
  // On failure neither `pos` nor `out` changes.
  if (pos + n > s.size()) return false;
  uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// [SECTION] DateTime

std::optional<DateTime> DateTime::from_civil(const CivilTime& c) {
  // The month is tested before days_in_month is called, because || stops at the first true test.
  if (c.year < kMinYear || c.year > kMaxYear || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > days_in_month(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
      c.nanosecond >= kNanosPerSecond) {
    return std::nullopt;
  }
  const int64_t days = days_from_civil(c.year, c.month, c.day);
  return DateTime{days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second, c.nanosecond};
}

std::optional<DateTime> DateTime::from_unix_nanos(int64_t nanos) {
  // Every 64-bit nanosecond count lies between 1677 and 2262: always supported. The
  // fraction comes from the remainder, never from seconds * 1e9: in the first second of
  // the range (1677-09-21T00:12:43.145224192Z onwards) that product lies below INT64_MIN.
  int64_t fraction = nanos % kNanosPerSecond;
  // A remainder takes the sign of the dividend: -1 ns becomes 999,999,999 here, which pairs with
  // the second -1 from floor_div.
  if (fraction < 0) fraction += kNanosPerSecond;
  const int64_t secs = floor_div(nanos, kNanosPerSecond);
  if (secs < kMinSeconds || secs > kMaxSeconds) return std::nullopt;
  return DateTime{secs, static_cast<uint32_t>(fraction)};
}

CivilTime DateTime::civil() const {
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  // Between 0 and 86,399 even before 1970: second -1 is day -1 with 86,399 left, so 23:59:59.
  const int64_t rest = seconds - days * kSecondsPerDay;
  int64_t y = 0;
  uint32_t m = 0;
  uint32_t d = 0;
  civil_from_days(days, y, m, d);
  CivilTime c;
  c.year = static_cast<int32_t>(y);
  c.month = m;
  c.day = d;
  c.hour = static_cast<uint32_t>(rest / 3600);
  c.minute = static_cast<uint32_t>(rest % 3600 / 60);
  c.second = static_cast<uint32_t>(rest % 60);
  c.nanosecond = nanosecond;
  return c;
}

std::optional<int64_t> DateTime::unix_nanos() const {
  // Before the epoch, seconds * 1e9 alone may overflow while the sum fits: count from
  // the next whole second down instead.
  int64_t secs = seconds;
  int64_t frac = nanosecond;
  // Second -1 with 999,999,999 ns becomes second 0 with -1 ns, so the result is -1.
  if (secs < 0 && frac > 0) {
    secs += 1;
    frac -= kNanosPerSecond;
  }
  int64_t out = 0;
  if (__builtin_mul_overflow(secs, kNanosPerSecond, &out)) return std::nullopt;
  if (__builtin_add_overflow(out, frac, &out)) return std::nullopt;
  return out;
}

int64_t ordering_key(const DateTime& time) {
  return time.unix_nanos().value_or(0);
}

// [SECTION] RFC 3339 parsing

std::optional<DateTime> parse_rfc3339(std::string_view s) {
  std::size_t pos = 0;
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, pos, 4, year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are read but dropped, which truncates the fraction and keeps it
      // within 32 bits.
      if (digits < 9) nanos = nanos * 10 + static_cast<uint32_t>(s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" is multiplied by ten eight times, giving
    // 500,000,000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int64_t offset_seconds = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool negative = s[pos] == '-';
    ++pos;
    uint32_t oh = 0, om = 0;
    if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_seconds = (negative ? -1 : 1) * static_cast<int64_t>(oh * 3600 + om * 60);
  } else {
    // A zone is required, as the text alone would not fix a moment in time.
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // from_civil refuses second 60, so it is passed as 59 and the missing second is added
  // afterwards: 23:59:60Z becomes 00:00:00 of the next day.
  const bool leap_second = second == 60;
  CivilTime c{static_cast<int32_t>(year), month, day, hour, minute,
              leap_second ? 59 : second,  nanos};
  auto local = DateTime::from_civil(c);
  if (!local) return std::nullopt;
  const int64_t utc = local->seconds + (leap_second ? 1 : 0) - offset_seconds;
  // Checked again because the offset can move a valid local time out of range:
  // 0000-01-01T00:00:00+01:00 lands an hour below the minimum.
  if (utc < kMinSeconds || utc > kMaxSeconds) return std::nullopt;
  return DateTime{utc, nanos};
}

// [SECTION] Formatting

std::string format_datetime(const DateTime& time, int fraction_digits) {
  const CivilTime c = time.civil();
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (fraction_digits > 0) {
    const int digits = fraction_digits > 9 ? 9 : fraction_digits;
    uint32_t frac = c.nanosecond;
    // Drops the digits not asked for without rounding, so no carry can reach the seconds.
    for (int i = digits; i < 9; ++i) frac /= 10;
    // Pads with leading zeros to keep the place value: 5,000,000 ns at three digits is ".005".
    out += fmt::format(".{:0{}}", frac, digits);
  }
  return out;
}

// [SECTION] Minute and second helpers

DateTime truncate_to_minute(const DateTime& time) {
  // Rounds toward the past before 1970 as well: second -1 goes to -60, the start of its own
  // minute.
  return DateTime{floor_div(time.seconds, 60) * 60, 0};
}

std::optional<DateTime> datetime_from_secs(int64_t seconds) {
  if (seconds < kMinSeconds || seconds > kMaxSeconds) return std::nullopt;
  return DateTime{seconds, 0};
}

}  // namespace quorvil
