// The demo container's schedule: the historical block's size and times, and
// the live delay.
#include "sources/demo/demo_svc_schedule.h"

#include <gtest/gtest.h>

#include <limits>

#include "demo_random_source.h"

namespace quorvil {
namespace demo_svc_schedule_test {

using testing::EdgeRandom;

// This is 2024-03-04 05:06:07.25 UTC. The non-zero fraction lets the tests see whether it is
// carried into the line times.
const DateTime kNow{1709528767, 250000000};

TEST(DemoHistory, LineCountIsOnePerFiveSecondsUpToFiveHundred) {
  // The count is the window divided by 5, rounded down and capped: 9 gives 1, 2499 gives 499, 2500
  // and 6000 give 500. Negative windows give no lines, down to the smallest integer, which cannot
  // be negated.
  struct Case {
    std::int64_t since;
    std::int64_t count;
  } cases[] = {{0, 0},
               {1, 0},
               {4, 0},
               {5, 1},
               {9, 1},
               {10, 2},
               {1800, 360},
               {2499, 499},
               {2500, 500},
               {6000, 500},
               {-1, 0},
               {-3600, 0},
               {std::numeric_limits<std::int64_t>::min(), 0}};
  for (const auto& c : cases) EXPECT_EQ(plan_demo_history(kNow, c.since).count, c.count) << c.since;
}

TEST(DemoHistory, TimesFromExactlyTheWindowStartCutTowardZero) {
  // 1800 seconds give 360 lines, 5 seconds apart on paper.
  const DemoHistory h = plan_demo_history(kNow, 1800);
  EXPECT_EQ(h.start, (DateTime{kNow.seconds - 1800, kNow.nanosecond}));
  EXPECT_EQ(h.line_time(0), h.start);
  // 1800 × (23 ÷ 360) is a hair under 115 in double precision.
  EXPECT_EQ(h.line_time(23).seconds - h.start.seconds, 114);
  EXPECT_EQ(h.line_time(24).seconds - h.start.seconds, 120);
  EXPECT_EQ(h.line_time(359).seconds - h.start.seconds, 1795);
  // Counts the lines that land one second early because the offset is cut, not rounded. At least
  // one must, or the calculation has changed.
  int early = 0;
  for (std::int64_t i = 0; i < h.count; ++i) {
    const auto offset = h.line_time(i).seconds - h.start.seconds;
    // Offsets are whole seconds, so each line keeps the fraction of the current time.
    EXPECT_EQ(h.line_time(i).nanosecond, kNow.nanosecond);
    EXPECT_TRUE(offset == 5 * i || offset == 5 * i - 1) << i << ": " << offset;
    early += offset == 5 * i - 1;
  }
  EXPECT_GT(early, 0);
}

TEST(DemoHistory, CappedWindowsSpreadFiveHundredLines) {
  // 6000 ÷ 5 would be 1200 lines; the cap leaves 500, so the spacing grows to 6000 ÷ 500 = 12
  // seconds and the last line is at 499 × 12 = 5988.
  const DemoHistory h = plan_demo_history(kNow, 6000);
  ASSERT_EQ(h.count, 500);
  EXPECT_EQ(h.line_time(1).seconds - h.start.seconds, 12);
  EXPECT_EQ(h.line_time(499).seconds - h.start.seconds, 5988);
}

TEST(DemoHistory, HugeWindowsStopAtTheEarliestTime) {
  // Going back this far would pass the earliest date that can be held, so the start stops in
  // January of year 0 and the lines spread from there.
  const DemoHistory h = plan_demo_history(kNow, std::numeric_limits<std::int64_t>::max());
  ASSERT_EQ(h.count, 500);
  EXPECT_EQ(h.start.civil().year, 0);
  EXPECT_EQ(h.start.civil().month, 1u);
  for (std::int64_t i = 0; i < h.count; i += 37) {
    EXPECT_GE(h.line_time(i), h.start);
    EXPECT_LE(h.line_time(i), kNow);
  }
}

TEST(DemoLiveDelay, ThreeHundredToJustUnderThreeThousandMilliseconds) {
  EdgeRandom low(EdgeRandom::Edge::Low), high(EdgeRandom::Edge::High);
  EXPECT_EQ(draw_live_delay(low).count(), 300);
  // The upper bound of 3000 is excluded, hence 2999.
  EXPECT_EQ(draw_live_delay(high).count(), 2999);
}

TEST(DemoClock, NowIsTheSystemTimeInUtc) {
  // Cut to whole seconds, so the later reading cannot come out smaller; the two seconds above
  // allow for a slow machine.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const DateTime now = demo_now();
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, before + 2);
}

}  // namespace demo_svc_schedule_test
}  // namespace quorvil
