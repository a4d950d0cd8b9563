/*
 * Pins down how DateTime moves between civil fields, epoch seconds, nanosecond counts, RFC 3339
 * text and display text. Most expected values are built with at(), so from_civil is the base the
 * other checks stand on, and the round-trip test covers it in turn. The nanosecond tests work at
 * both ends of the signed 64-bit range, where a careless product overflows. Times outside that
 * range stay valid DateTime values, but their ordering key becomes 0.
 */
#include "model/date_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvil {
namespace date_time_test {

// Refused fields are recorded as a failure without stopping the test; the default DateTime
// returned then merely lets the caller go on.
DateTime at(int32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
            uint32_t ns = 0) {
  auto t = DateTime::from_civil({y, mo, d, h, mi, s, ns});
  EXPECT_TRUE(t.has_value());
  return t.value_or(DateTime{});
}

TEST(DateTime, CivilRoundTripAcrossEraAndLeapDays) {
  // 2000 is divisible by 400 and has a 29 February, while 1900 does not, so 1 March 1900 directly
  // follows 28 February. Years 0 and 9999 are the outermost ones accepted.
  const CivilTime cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, 999'999'999},
      {2000, 2, 29, 12, 0, 0, 5},
      {1900, 3, 1, 0, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},
      {9999, 12, 31, 23, 59, 59, 999'999'999},
      {2024, 3, 5, 14, 7, 9, 123'456'789},
  };
  for (const auto& c : cases) {
    auto t = DateTime::from_civil(c);
    ASSERT_TRUE(t) << c.year;
    EXPECT_EQ(t->civil(), c) << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(at(1970, 1, 1, 0, 0, 0).seconds, 0);
  // Seconds are floored, not cut toward zero: the last second before the epoch is -1, and its
  // fraction still counts forward from there.
  EXPECT_EQ(at(1969, 12, 31, 23, 59, 59).seconds, -1);
}

TEST(DateTime, RejectsFieldsOutOfRange) {
  // Each row breaks a single field, so a refusal points to one check. Second 60 is refused here,
  // although parse_rfc3339 takes it as a leap second.
  const CivilTime bad[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0},
      {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0},
      {2024, 1, 1, 0, 0, 60, 0}, {10000, 1, 1, 0, 0, 0, 0},
      {-1, 12, 31, 0, 0, 0, 0},  {2024, 1, 1, 0, 0, 0, 1'000'000'000},
  };
  for (const auto& c : bad) EXPECT_FALSE(DateTime::from_civil(c)) << c.year << "-" << c.month;
}

TEST(DateTime, NanosecondKeyBoundaries) {
  // The last and first instants whose nanoseconds fit a signed 64-bit integer.
  const DateTime max = at(2262, 4, 11, 23, 47, 16, 854'775'807);
  // The least count is -9223372036.854775808 seconds. Floored, that is second -9223372037 plus
  // 1'000'000'000 - 854'775'808 = 145'224'192 nanoseconds.
  const DateTime min = at(1677, 9, 21, 0, 12, 43, 145'224'192);
  EXPECT_EQ(max.unix_nanos(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(min.unix_nanos(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ordering_key(max), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ordering_key(min), std::numeric_limits<int64_t>::min());
  // One nanosecond beyond either end gives the key 0.
  EXPECT_EQ(ordering_key(at(2262, 4, 11, 23, 47, 16, 854'775'808)), 0);
  EXPECT_EQ(ordering_key(at(1677, 9, 21, 0, 12, 43, 145'224'191)), 0);
  // A time far outside the range gets the same key as the epoch, so keys order times correctly
  // only inside the range.
  EXPECT_EQ(ordering_key(at(2300, 1, 1, 0, 0, 0)), 0);
  EXPECT_EQ(ordering_key(at(2024, 5, 1, 10, 0, 0, 123'456'789)), 1714557600123456789);
  // Back from nanoseconds, also for negative counts.
  EXPECT_EQ(DateTime::from_unix_nanos(-1)->civil(),
            (CivilTime{1969, 12, 31, 23, 59, 59, 999'999'999}));
  EXPECT_EQ(*DateTime::from_unix_nanos(std::numeric_limits<int64_t>::min()), min);
}

TEST(DateTime, FromNanosInTheFirstAndLastSecondOfTheRange) {
  // In the first second of the range the whole seconds times 1e9 lie below INT64_MIN:
  // the fraction must come out of the count without that product.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The rows step over a second boundary: -9'223'372'036'000'000'000 is exactly second 44, and one
  // nanosecond less is second 43 with the fraction 999'999'999.
  const struct Case {
    int64_t nanos;
    CivilTime want;
  } cases[] = {
      {kMin, {1677, 9, 21, 0, 12, 43, 145'224'192}},
      {kMin + 1, {1677, 9, 21, 0, 12, 43, 145'224'193}},
      {-9'223'372'036'500'000'000, {1677, 9, 21, 0, 12, 43, 500'000'000}},
      {-9'223'372'036'000'000'001, {1677, 9, 21, 0, 12, 43, 999'999'999}},
      {-9'223'372'036'000'000'000, {1677, 9, 21, 0, 12, 44, 0}},
      {-1'000'000'000, {1969, 12, 31, 23, 59, 59, 0}},
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {kMax, {2262, 4, 11, 23, 47, 16, 854'775'807}},
  };
  for (const auto& c : cases) {
    const auto t = DateTime::from_unix_nanos(c.nanos);
    ASSERT_TRUE(t) << c.nanos;
    EXPECT_EQ(t->civil(), c.want) << c.nanos;
    // The way back meets the same limit: for kMin, -9223372037 times 1e9 is already below
    // INT64_MIN before the positive fraction is added.
    EXPECT_EQ(t->unix_nanos(), c.nanos) << "back to the same count";
  }
}

TEST(Rfc3339, AcceptedForms) {
  // Offsets are taken off to reach UTC: 14:07:09+01:30 is 12:37:09, and 00:07:09-02:00 is
  // 02:07:09. Digits after the ninth do not change the value, and second 60 rolls over into the
  // next midnight.
  struct Case {
    const char* text;
    DateTime want;
  } cases[] = {
      {"2024-03-05T14:07:09.123456789Z", at(2024, 3, 5, 14, 7, 9, 123'456'789)},
      {"2024-03-05t14:07:09z", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05 14:07:09.5Z", at(2024, 3, 5, 14, 7, 9, 500'000'000)},
      {"2024-03-05T14:07:09.1234567891234Z", at(2024, 3, 5, 14, 7, 9, 123'456'789)},
      {"2024-03-05T14:07:09+01:30", at(2024, 3, 5, 12, 37, 9)},
      {"2024-03-05T00:07:09-02:00", at(2024, 3, 5, 2, 7, 9)},
      {"2016-12-31T23:59:60Z", at(2017, 1, 1, 0, 0, 0)},
      {"2300-01-01T00:00:00Z", at(2300, 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, c.want) << c.text;
  }
}

TEST(Rfc3339, RejectedForms) {
  // The last text is well formed, but its offset moves the time one minute back into year -1, so
  // the range has to be checked after the offset is applied.
  for (const char* text :
       {"", "2024-03-05", "2024-03-05T14:07:09", "2024-03-05T14:07:09.Z", "2024-3-05T14:07:09Z",
        "2024-03-05T14:07:09Zx", "2024-02-30T00:00:00Z", "2024-03-05T24:00:00Z",
        "2024-03-05T14:07:09+1:00", "2024-03-05T14:07:09+24:00", "2024-03-05X14:07:09Z",
        "0000-01-01T00:00:00+00:01"}) {
    EXPECT_FALSE(parse_rfc3339(text)) << text;
  }
}

TEST(DateTimeHelpers, FormatTruncateAndFromSecs) {
  // The fraction is chosen to tell cutting from rounding: three digits must give .120, where
  // rounding would give .121. With zero digits the dot goes too.
  const DateTime t = at(2024, 3, 5, 14, 7, 9, 120'999'999);
  EXPECT_EQ(format_datetime(t, 3), "2024-03-05 14:07:09.120");
  EXPECT_EQ(format_datetime(t, 0), "2024-03-05 14:07:09");
  EXPECT_EQ(format_datetime(t, 9), "2024-03-05 14:07:09.120999999");

  EXPECT_EQ(truncate_to_minute(at(2024, 3, 5, 10, 17, 59, 999'000'000)), at(2024, 3, 5, 10, 17, 0));
  // This time is second -30. Flooring to a multiple of 60 gives -60, which is 23:59:00; dropping
  // the remainder toward zero would land on the epoch.
  EXPECT_EQ(truncate_to_minute(at(1969, 12, 31, 23, 59, 30)), at(1969, 12, 31, 23, 59, 0));

  EXPECT_EQ(datetime_from_secs(0), at(1970, 1, 1, 0, 0, 0));
  EXPECT_EQ(datetime_from_secs(-1), at(1969, 12, 31, 23, 59, 59));
  EXPECT_FALSE(datetime_from_secs(std::numeric_limits<int64_t>::max()));
  EXPECT_FALSE(datetime_from_secs(std::numeric_limits<int64_t>::min()));
  // The last second of year 9999; one more would need a five-digit year.
  EXPECT_TRUE(datetime_from_secs(253'402'300'799));
  EXPECT_FALSE(datetime_from_secs(253'402'300'800));
}

}  // namespace date_time_test
}  // namespace quorvil
