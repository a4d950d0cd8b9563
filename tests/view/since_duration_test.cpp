#include "view/since_duration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvil {
namespace since_duration_test {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(FormatSince, DaysHoursAndMinutesThatAreNotZero) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {60, "1m"},
      {1'800, "30m"},
      {3'600, "1h"},
      {86'400, "1d"},
      {90'000, "1d 1h"},
      {93'660, "1d 2h 1m"},
      {185'400, "2d 3h 30m"},
      {2'678'400, "31d"},
      {95'400, "1d 2h 30m"},
      {273'900, "3d 4h 5m"},
      {86'460, "1d 1m"},
      {5'400, "1h 30m"},
      {59, ""},
      {0, ""},
      {119, "1m"},
      {-1, ""},
      {-90'000, ""},
      {-3'700, ""},
      {std::numeric_limits<std::int64_t>::max(), "106751991167300d 15h 30m"},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(format_since_seconds(s), text) << s;
}

TEST(FormatSince, DurationsTruncateTowardZero) {
  EXPECT_EQ(format_since(seconds(60) - nanoseconds(1)), "");
  EXPECT_EQ(format_since(seconds(120) + milliseconds(999)), "2m");
  EXPECT_EQ(format_since(-seconds(60) + milliseconds(500)), "");
  EXPECT_EQ(format_since(-seconds(90'000)), "");
}

TEST(SinceFieldValue, TruncatesAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const std::pair<double, std::int64_t> cases[] = {
      {1800.0, 1800},
      {1800.9, 1800},
      {-59.9, -59},
      {std::nan(""), 0},
      {1e30, kMax},
      {-1e30, kMin},
      {inf, kMax},
      {-inf, kMin},
      {9.2233720368547758e18, kMax},
      {-9.2233720368547758e18, kMin},
      {9.2233720368547748e18, 9'223'372'036'854'774'784},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(since_from_field_value(value), want) << value;
  EXPECT_EQ(format_since_value(1800.0), "30m");
  EXPECT_EQ(format_since_value(std::nan("")), "");
}

TEST(ParseSince, ReadsWhatTheFormatterWritesAndWhatPeopleType) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"30m", 1'800},
      {"2h 30m", 9'000},
      {"1d2h", 93'600},
      {"90m", 5'400},
      {"1d 2h 30m", 95'400},
      {"3d 4h 5m", 273'900},
      {"31d", 2'678'400},
      {"45d", 3'888'000},
      {"  1h  ", 3'600},
      {"1d\t1m", 86'460},
      {"0m", 0},
      {"007h", 25'200},
      {"49711d", 49'711LL * 86'400},
      {"99999999999999999999d", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, want] : cases) {
    const auto got = parse_since(text);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(*got, want) << text;
  }
  for (std::int64_t s : {60, 1'800, 93'660, 185'400, 2'678'400}) {
    EXPECT_EQ(parse_since(format_since_seconds(s)).value(), s) << s;
  }
}

TEST(ParseSince, GarbageIsAnErrorNotAMinute) {
  for (const char* text : {"", "   ", "abc", "30", "1.5h", "2h 1d", "1 d", "x2h", "10dd", "-5m",
                           "+5m", "1h 1h", "1m 2h", "5s", "1d,2h", "1D", "1h x"}) {
    const auto got = parse_since(text);
    EXPECT_FALSE(got.ok()) << '"' << text << '"';
    if (!got.ok()) {
      EXPECT_FALSE(got.error().message().empty());
    }
  }
}

TEST(ParseSinceField, ClampsToOneMinuteAndThirtyOneDays) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0m", 60},
      {"1m", 60},
      {"30m", 1'800},
      {"45d", 2'678'400},
      {"49711d", 2'678'400},
      {"99999999999999999999d 5m", 2'678'400},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_since_field(text).value(), want) << text;
  EXPECT_FALSE(parse_since_field("x").ok());
  EXPECT_EQ(clamp_since(-5), kSinceMin);
  EXPECT_EQ(clamp_since(kSinceMax + 1), kSinceMax);
  EXPECT_EQ(format_since_seconds(kSinceStart), "30m");
}

}  // namespace since_duration_test
}  // namespace quorvil
