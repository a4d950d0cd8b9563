/*
 * Drives a slide between 0 (shut) and 1 (open) with a hand-advanced clock, so each frame's
 * progress is exact. Every frame passes the wanted state and the time to one update call, which
 * returns the progress.
 */
#include "view/slide_animation.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace slide_animation_test {

using std::chrono::milliseconds;

TEST(SlideAnimation, StartsAtRestInItsInitialState) {
  ManualUiClock clock;
  SlideAnimation open(true);
  EXPECT_FLOAT_EQ(open.update(true, clock.now()), 1.0f);
  EXPECT_FALSE(open.running());
  SlideAnimation shut(false);
  EXPECT_FLOAT_EQ(shut.update(false, clock.now()), 0.0f);
  EXPECT_FALSE(shut.running());
}

TEST(SlideAnimation, SlidesLinearlyFromTheFirstFrameThatSeesTheChange) {
  ManualUiClock clock;
  SlideAnimation a(true, milliseconds(100));
  a.update(true, clock.now());
  // A long idle time before the toggle must not make the slide jump.
  clock.advance(std::chrono::seconds(30));
  EXPECT_FLOAT_EQ(a.update(false, clock.now()), 1.0f);
  EXPECT_TRUE(a.running());
  struct Step {
    int ms;
    bool open;
    float progress;
  };
  // Each step moves progress by ms/100 towards its state, clamped to 0..1. Turning back midway
  // counts at once: 0.5 plus 25 ms gives 0.75. From rest, the frame that sees the change only
  // starts the slide, so the 100 ms step stays at 1.
  const Step steps[] = {{25, false, 0.75f}, {25, false, 0.5f}, {25, true, 0.75f},
                        {50, true, 1.0f},   {10, true, 1.0f},  {100, false, 1.0f},
                        {50, false, 0.5f},  {80, false, 0.0f}};
  for (const Step& s : steps) {
    clock.advance(milliseconds(s.ms));
    EXPECT_NEAR(a.update(s.open, clock.now()), s.progress, 1e-4) << s.ms << " " << s.open;
  }
  EXPECT_FALSE(a.running());
}

TEST(SlideAnimation, TimeRunningBackwardsMovesNothing) {
  ManualUiClock clock;
  SlideAnimation a(false, milliseconds(100));
  a.update(true, clock.now());
  clock.advance(milliseconds(50));
  const UiTime later = clock.now();
  EXPECT_NEAR(a.update(true, later), 0.5f, 1e-4);
  // A time 40 ms earlier must not undo progress to 0.1.
  EXPECT_NEAR(a.update(true, later - milliseconds(40)), 0.5f, 1e-4);
}

}  // namespace slide_animation_test
}  // namespace quorvil
