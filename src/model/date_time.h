// Dates and times of log lines, without a zone.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

// Calendar fields of a DateTime, read as UTC.
struct CivilTime {
  int32_t year = 1970;
  uint32_t month = 1;  // 1..12
  uint32_t day = 1;    // 1..31
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t nanosecond = 0;  // 0..999'999'999
  bool operator==(const CivilTime&) const = default;
};

// A calendar date and time of day with nanosecond precision and no zone. Lines take
// their timestamps as UTC, so "no zone" and "UTC" mean the same here. The supported
// calendar range is the years 0000 to 9999: every value can be written and read back
// in the four-digit year form of RFC 3339 and of saved files.
struct DateTime {
  int64_t seconds = 0;      // since 1970-01-01T00:00:00
  uint32_t nanosecond = 0;  // 0..999'999'999

  static constexpr int32_t kMinYear = 0;
  static constexpr int32_t kMaxYear = 9999;

  // None when a field is out of its range or the year lies outside 0000..9999.
  static std::optional<DateTime> from_civil(const CivilTime& civil);
  // None outside the supported years.
  static std::optional<DateTime> from_unix_nanos(int64_t nanos);
  CivilTime civil() const;

  // Nanoseconds since the epoch, or none when they do not fit a signed 64-bit integer
  // (before 1677-09-21 or after 2262-04-11).
  std::optional<int64_t> unix_nanos() const;

  auto operator<=>(const DateTime&) const = default;
};

// The ordering key of a line with this display timestamp: its nanoseconds since the
// epoch, or 0 when they do not fit a signed 64-bit integer.
int64_t ordering_key(const DateTime& time);

// RFC 3339: date, "T", "t" or a blank, time with an optional fraction (digits past
// the ninth are cut), then "Z", "z" or a numeric offset "+hh:mm"/"-hh:mm". A leap
// second 60 runs into the next second. The result is the same instant in UTC; none
// when the text is not of that form or the instant lies outside the supported years.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" followed by "." and `fraction_digits` digits (0..9; 0 writes
// no fraction). Digits are cut, not rounded: the written time never lies ahead.
std::string format_datetime(const DateTime& time, int fraction_digits);

// The same date, hour and minute with zero seconds and fraction.
DateTime truncate_to_minute(const DateTime& time);

// The date-time at that second with zero fraction, or none outside the supported years.
std::optional<DateTime> datetime_from_secs(int64_t seconds);

}  // namespace quorvil
