/*
 * Checks when a window should draw and how long it may sleep, using a clock moved by hand so that
 * nothing waits in real time. The tests play the window's loop: next answers with draw now, a
 * timeout to sleep for, or no timeout, which means sleeping until an event. Each draw has to be
 * reported through on_frame_drawn, because the next interval is counted from it and the needs
 * passed with it replace the earlier ones. A separate schedule for periodic work is checked on the
 * same clock.
 */
#include "view/frame_pacer.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorvil {
namespace frame_pacer_test {

using std::chrono::milliseconds;

constexpr UiDuration kInterval = milliseconds(16);

TEST(FramePacer, DrawsTheFirstFrameAtOnceThenSleepsUntilAnEvent) {
  ManualUiClock clock;
  FramePacer pacer(kInterval, 3);
  EXPECT_TRUE(pacer.next(clock.now(), false).draw_now);
  pacer.on_frame_drawn(clock.now(), {});
  const FrameWait wait = pacer.next(clock.now() + milliseconds(100), false);
  EXPECT_FALSE(wait.draw_now);
  EXPECT_FALSE(wait.timeout.has_value());
}

TEST(FramePacer, DrawsThreeFramesAfterInputAtMostOnePerInterval) {
  ManualUiClock clock;
  FramePacer pacer(kInterval, 3);
  pacer.on_frame_drawn(clock.now(), {});
  clock.advance(milliseconds(500));
  pacer.on_input();
  int drawn = 0;
  // The bound ends the test with a wrong count if the pacer never rests. Draws fall at 500, 516
  // and 532 ms: after each, the clock moves 1 ms and the remaining 15 ms are slept.
  for (int i = 0; i < 20; ++i) {
    const FrameWait w = pacer.next(clock.now(), false);
    if (w.draw_now) {
      ++drawn;
      pacer.on_frame_drawn(clock.now(), {});
      clock.advance(milliseconds(1));
      continue;
    }
    if (!w.timeout) break;
    EXPECT_LE(*w.timeout, kInterval);
    clock.advance(*w.timeout);
  }
  EXPECT_EQ(drawn, 3);
}

TEST(FramePacer, CoalescesRepaintRequestsToTheRefresh) {
  ManualUiClock clock;
  FramePacer pacer(kInterval, 3);
  pacer.on_frame_drawn(clock.now(), {});
  pacer.on_frame_drawn(clock.now(), {});
  pacer.on_frame_drawn(clock.now(), {});  // the first frames after start are spent
  // All cases are measured from the same last draw, as the clock stands still: 5 ms after it, 16 -
  // 5 = 11 ms remain. The last case shows that repaint flags passed to earlier calls are not
  // remembered.
  struct Case {
    int since_last_ms;
    bool repaint;
    bool draw_now;
    int timeout_ms;  // -1: none
  };
  const Case cases[] = {
      {0, true, false, 16}, {5, true, false, 11},  {16, true, true, 0},
      {40, true, true, 0},  {5, false, false, -1},
  };
  for (const Case& c : cases) {
    const FrameWait w = pacer.next(clock.now() + milliseconds(c.since_last_ms), c.repaint);
    EXPECT_EQ(w.draw_now, c.draw_now) << c.since_last_ms;
    if (c.timeout_ms < 0) {
      EXPECT_FALSE(w.timeout.has_value()) << c.since_last_ms;
    } else if (!c.draw_now) {
      ASSERT_TRUE(w.timeout.has_value());
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(*w.timeout).count(), c.timeout_ms);
    }
  }
}

// New data shown in a frame may need the next frames to settle (a table that
// follows the tail reaches the new end a frame later); then the window rests.
TEST(FramePacer, DrawsTwoFramesAfterARepaintThenRests) {
  ManualUiClock clock;
  FramePacer pacer(kInterval, 1);
  pacer.on_frame_drawn(clock.now(), {});
  clock.advance(milliseconds(500));
  bool repaint = true;  // a processor's batch asked for a frame
  int drawn = 0;
  for (int i = 0; i < 20; ++i) {
    const FrameWait w = pacer.next(clock.now(), repaint);
    if (w.draw_now) {
      ++drawn;
      // The exchange reports the repaint for this frame and clears it, so any further frames come
      // from the pacer alone.
      pacer.on_frame_drawn(clock.now(), {}, std::exchange(repaint, false));
      continue;
    }
    if (!w.timeout) break;
    clock.advance(*w.timeout);
  }
  EXPECT_EQ(drawn, 1 + FramePacer::kFramesAfterRepaint);
}

TEST(FramePacer, ContinuousNeedsAndTimedNeeds) {
  ManualUiClock clock;
  FramePacer pacer(kInterval, 1);
  FrameNeeds moving;
  moving.continuous = true;
  pacer.on_frame_drawn(clock.now(), moving);
  EXPECT_EQ(pacer.next(clock.now() + milliseconds(4), false).timeout, UiDuration(milliseconds(12)));
  EXPECT_TRUE(pacer.next(clock.now() + milliseconds(16), false).draw_now);

  FrameNeeds toast;
  // The earlier time leaves 3500 - 500 = 3000 ms to sleep. The continuous need of the previous
  // frame must be gone, or a frame would be due at 500 ms already.
  toast.request_at(clock.now() + milliseconds(3500));
  toast.request_at(clock.now() + milliseconds(9000));  // the earlier time wins
  pacer.on_frame_drawn(clock.now(), toast);
  EXPECT_EQ(pacer.next(clock.now() + milliseconds(500), false).timeout,
            UiDuration(milliseconds(3000)));
  EXPECT_TRUE(pacer.next(clock.now() + milliseconds(3500), false).draw_now);
  // A frame that asks for nothing more lets the window sleep again.
  pacer.on_frame_drawn(clock.now() + milliseconds(3500), {});
  EXPECT_FALSE(pacer.next(clock.now() + milliseconds(4000), false).timeout.has_value());
}

TEST(IntervalSchedule, FallsDueOncePerPeriodCountedFromTheWork) {
  ManualUiClock clock;
  IntervalSchedule save(clock.now(), std::chrono::seconds(30));
  EXPECT_FALSE(save.due(clock.now() + std::chrono::seconds(29)));
  EXPECT_TRUE(save.due(clock.now() + std::chrono::seconds(30)));
  // The work ran 15 s late, and the next period starts from then: 45 + 30 = 75, not 60. Asking due
  // does not restart the period; only done does.
  save.done(clock.now() + std::chrono::seconds(45));
  EXPECT_FALSE(save.due(clock.now() + std::chrono::seconds(74)));
  EXPECT_TRUE(save.due(clock.now() + std::chrono::seconds(75)));
  EXPECT_EQ(save.next(), clock.now() + std::chrono::seconds(75));
}

}  // namespace frame_pacer_test
}  // namespace quorvil
