// Index: Steps and marks, Labels, Strengths and ranges.
#include "view/timeline_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvil {
namespace timeline_axis_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// [SECTION] Steps and marks

double at(const char* rfc3339) {
  return static_cast<double>(parse_rfc3339(rfc3339)->seconds);
}

TEST(TimelineStep, GrowsWithTheSpan) {
  struct Case {
    double min, max;
    uint32_t step;
  } cases[] = {
      {0, 959, 1},     {0, 959.9, 1},   {0, 960, 5},      {0, 3659, 5},     {0, 3660, 10},
      {0, 7259, 10},   {0, 7260, 30},   {0, 14460, 60},   {0, 43259, 60},   {0, 43260, 120},
      {0, 72000, 120}, {0, 86460, 240}, {0, 172859, 240}, {0, 172860, 720}, {1.7e9, 1.7e9 + 959, 1},
      {100, 0, 1},  // negative span counts as 0
      {kNaN, 5, 1},    {0, kInf, 720},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeline_step_minutes(c.min, c.max), c.step) << c.min << ".." << c.max;
  }
}

TEST(TimelineXMarks, OneMarkPerMinuteWithMajorsOnTheStep) {
  // 1000 s (step 5) with room for every minute's grid line.
  const double start = at("2024-05-01T14:00:30Z");
  const auto marks = timeline_x_marks({start, start + 1000}, 1000);
  ASSERT_EQ(marks.size(), 18u);
  EXPECT_EQ(marks.front(), (GridMark{at("2024-05-01T14:00:00Z"), 1500}));
  EXPECT_EQ(marks[1], (GridMark{at("2024-05-01T14:01:00Z"), 50}));
  EXPECT_EQ(marks[5], (GridMark{at("2024-05-01T14:05:00Z"), 1500}));
  EXPECT_EQ(marks.back().value, at("2024-05-01T14:17:00Z"));

  // Before 1970 the minute of the day is still counted from midnight.
  const auto early = timeline_x_marks({-3600, 0}, 1000);  // 23:00..24:00, step 5
  EXPECT_EQ(early[0], (GridMark{-3600, 1500}));
  EXPECT_EQ(early[1], (GridMark{-3540, 50}));
  EXPECT_EQ(early[5], (GridMark{-3300, 1500}));
}

TEST(TimelineXMarks, TheFirstMarkIsAlwaysThere) {
  struct Case {
    AxisRange range;
    double first;
  } cases[] = {
      {{30, 50}, 0},      // within one minute
      {{100, 100}, 60},   // an empty range
      {{130, 70}, 120},   // reversed
      {{-30, -10}, -60},  // before 1970
  };
  for (const auto& c : cases) {
    const auto marks = timeline_x_marks(c.range, 800);
    ASSERT_EQ(marks.size(), 1u) << c.range.min;
    EXPECT_EQ(marks[0].value, c.first) << c.range.min;
  }
  EXPECT_TRUE(timeline_x_marks({kNaN, 60}, 800).empty());
  EXPECT_TRUE(timeline_x_marks({0, kInf}, 800).empty());
}

TEST(TimelineXMarks, TwentyHoursLabelEveryEvenHour) {
  const double start = at("2024-05-01T00:00:00Z");
  const AxisRange range{start, start + 72000};

  // Wide enough for every minute's grid line: a mark per minute, majors on even hours.
  const auto all = timeline_x_marks(range, 20000);
  ASSERT_EQ(all.size(), 1200u);
  for (const auto& m : all) {
    const bool even_hour = std::fmod(m.value - start, 7200) == 0;
    EXPECT_EQ(m.weight, even_hour ? 1500 : 50) << m.value - start;
    EXPECT_EQ(timeline_x_label(m.value, range).empty(), !even_hour);
  }
  EXPECT_EQ(timeline_x_label(start, range), "00:00");
  EXPECT_EQ(timeline_x_label(start + 7200, range), "02:00");
  EXPECT_EQ(timeline_x_label(start + 3600, range), "");

  // On a plot of ordinary width the minute lines could not be seen: only the majors.
  const auto majors = timeline_x_marks(range, 1200);
  ASSERT_EQ(majors.size(), 10u);
  for (std::size_t i = 0; i < majors.size(); ++i) {
    EXPECT_EQ(majors[i], (GridMark{start + 7200.0 * static_cast<double>(i), 1500}));
  }
}

// However wide the range, the list stays bounded by the pixels: a line from 1970 beside
// lines from today, a zoomed-out week, ranges a drag can make.
TEST(TimelineXMarks, BoundedByThePixels) {
  const double now = at("2024-05-01T12:00:00Z");
  struct Case {
    AxisRange range;
    double pixels;
  } cases[] = {
      {{-20, now + 20}, 1000},
      {{-20, now + 20}, 65536},
      {{now, now + 7 * 86400}, 1000},
      {{-1e300, 1e300}, 1000},
      {{now, now + 86400}, 0},
      {{now, now + 86400}, kNaN},
      {{now, now + 86400}, 1e12},
      {{-1e18, 1e18}, 4000},
      // Far from 0, where a double cannot count one step further: ranges an axis drag
      // can reach must still end.
      {{1e21, 1e21 + 2e6}, 1000},
      {{1e21, 1e21 + 2e6}, 65536},
      {{-1e21 - 2e6, -1e21}, 1000},
  };
  for (const auto& c : cases) {
    const auto marks = timeline_x_marks(c.range, c.pixels);
    const double bound = 2 + (std::isfinite(c.pixels) ? std::min(c.pixels, 65536.0) : 0);
    EXPECT_GE(marks.size(), 1u);
    EXPECT_LE(static_cast<double>(marks.size()), bound) << c.range.min << ".." << c.range.max;
  }
  // A week keeps its twelve-hour labels.
  const auto week = timeline_x_marks({now, now + 7 * 86400}, 1000);
  EXPECT_EQ(week.size(), 14u);
  EXPECT_EQ(timeline_x_label(week[1].value, {now, now + 7 * 86400}), "00:00");
}

TEST(TimelineYMarks, StepFromTheMaximum) {
  struct Case {
    double max;
    double step;
    std::size_t count;
  } cases[] = {
      {10.9, 1, 11}, {11.0, 2, 6},    {20, 2, 10},     {21, 10, 3},    {100, 10, 10}, {150, 20, 8},
      {500, 50, 10}, {1000, 100, 10}, {2000, 200, 10}, {2001, 500, 5}, {0.5, 1, 1},   {-3, 1, 1},
  };
  for (const auto& c : cases) {
    const auto marks = timeline_y_marks({0, c.max}, 160);
    ASSERT_EQ(marks.size(), c.count) << c.max;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i], (GridMark{c.step * static_cast<double>(i), 500})) << c.max;
    }
  }
}

TEST(TimelineYMarks, BoundedAndSafe) {
  EXPECT_EQ(timeline_y_marks({0, kNaN}, 160), (std::vector<GridMark>{{0, 500}}));
  EXPECT_EQ(timeline_y_marks({0, 1e12}, 160), (std::vector<GridMark>{{0, 500}}));
  EXPECT_EQ(timeline_y_marks({5, 5}, 160), (std::vector<GridMark>{{0, 500}}));
  for (const double far : {1e21, 1e18, 3e17}) {
    const auto marks = timeline_y_marks({far, far + 1e6}, 65536);
    EXPECT_LE(marks.size(), 2u + 2 * 65536u) << far;
  }
  // Marks below a range far from 0 are not listed one by one.
  EXPECT_EQ(timeline_y_marks({1e15, 1e15 + 600}, 160),
            (std::vector<GridMark>{{0, 500}, {1e15, 500}, {1e15 + 500, 500}}));
}

// [SECTION] Labels

TEST(TimelineLabels, TicksHoverBarsAndClicks) {
  const double t = at("2024-05-01T14:05:33Z");
  const double minute = at("2024-05-01T14:05:00Z");
  EXPECT_EQ(timeline_x_label(minute, {minute, minute + 600}), "14:05");
  EXPECT_EQ(timeline_x_label(minute + 30, {minute, minute + 600}), "");
  EXPECT_EQ(timeline_x_label(-60, {-600, 0}), "23:59");
  EXPECT_EQ(timeline_x_label(kNaN, {0, 600}), "");

  struct Case {
    double value;
    const char* text;
  } y_cases[] = {{0, "0"},  {10, "10"}, {250, "250"}, {2.5, "2.5"}, {1e20, "100000000000000000000"},
                 {kNaN, ""}};
  for (const auto& c : y_cases) EXPECT_EQ(timeline_y_label(c.value), c.text) << c.value;

  EXPECT_EQ(timeline_hover_label(t + 0.7), "14:05:33 UTC");
  EXPECT_EQ(timeline_hover_label(kNaN), "00:00:00 UTC");
  EXPECT_EQ(timeline_hover_label(1e300), "");

  EXPECT_EQ(timeline_bar_label("Errors", 12, minute), "Errors: 12 (14:05 UTC)");
  EXPECT_EQ(timeline_bar_label("a: b", 0, minute), "a: b: 0 (14:05 UTC)");
  EXPECT_EQ(timeline_bar_label("Errors", 12, -1e300), "");

  // A click on the left half of a bar lies in the minute before the bar's.
  EXPECT_EQ(truncate_to_minute(*timeline_click_time(minute - 10)).seconds, minute - 60);
  EXPECT_EQ(timeline_click_time(minute + 10.9)->seconds, minute + 10);
  EXPECT_EQ(timeline_click_time(kNaN)->seconds, 0);
  EXPECT_FALSE(timeline_click_time(1e300));
  EXPECT_FALSE(timeline_click_time(-kInf));
}

// [SECTION] Strengths and ranges

TEST(TimelineAxis, StrengthsRangesAndSeconds) {
  EXPECT_EQ(grid_line_strength(8), 0);
  EXPECT_EQ(grid_line_strength(154), 0.5);
  EXPECT_EQ(grid_line_strength(300), 1);
  EXPECT_EQ(grid_line_strength(kNaN), 0);
  EXPECT_EQ(tick_label_strength(0.5), 0);
  EXPECT_EQ(tick_label_strength(2.75), 0.5);
  EXPECT_EQ(tick_label_strength(1e9), 1);

  const AxisRange fallback{0, 60};
  struct Case {
    AxisRange in;
    AxisRange out;
  } cases[] = {
      {{5, 5}, {4.5, 5.5}}, {{3, 1}, {1, 3}},   {{kNaN, 1}, {0, 60}},
      {{kInf, 0}, {0, 60}}, {{0, 10}, {0, 10}}, {{2, 2.5}, {1.75, 2.75}},
  };
  for (const auto& c : cases) EXPECT_EQ(widen_range(c.in, 1, fallback), c.out) << c.in.min;
  constexpr double kMax = std::numeric_limits<double>::max();
  for (const AxisRange far :
       {AxisRange{1e300, 1e300}, AxisRange{kMax, kMax}, AxisRange{-kMax, kMax}}) {
    const AxisRange r = widen_range(far, 1, fallback);
    EXPECT_TRUE(std::isfinite(r.min) && std::isfinite(r.max)) << far.min;
    EXPECT_TRUE(std::isfinite(r.span()) && r.span() > 0) << far.min;
  }

  EXPECT_EQ(saturating_seconds(-1.9), -1);
  EXPECT_EQ(saturating_seconds(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturating_seconds(-kInf), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(saturating_seconds(kNaN), 0);
}

}  // namespace timeline_axis_test
}  // namespace quorvil
