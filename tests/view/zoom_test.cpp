/*
 * Checks that zoom factors land on tenths between 0.2 and 5.0, from single steps, long runs of
 * steps and unusable starting values.
 */
#include "view/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvil {
namespace zoom_test {

TEST(Zoom, StepsByTenthsWithinTheRange) {
  struct Case {
    float from;
    float delta;
    float to;
  };
  // Sums are rounded to tenths: 1.04 + 0.1 gives 1.1, but 1.06 + 0.1 gives 1.2. The start is
  // brought into range before the step, so 9.0 becomes 5.0 and then 4.9.
  const Case cases[] = {
      {1.0f, 0.1f, 1.1f},  {1.1f, 0.1f, 1.2f},  {1.0f, -0.1f, 0.9f},  {5.0f, 0.1f, 5.0f},
      {4.95f, 0.1f, 5.0f}, {0.2f, -0.1f, 0.2f}, {0.25f, -0.1f, 0.2f}, {1.04f, 0.1f, 1.1f},
      {1.06f, 0.1f, 1.2f}, {9.0f, -0.1f, 4.9f}, {0.0f, 0.1f, 0.3f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(zoom_step(c.from, c.delta), c.to) << c.from << " + " << c.delta;
  }
}

TEST(Zoom, RepeatedStepsDoNotDrift) {
  float z = 1.0f;
  for (int i = 0; i < 30; ++i) z = zoom_in(z);
  EXPECT_FLOAT_EQ(z, 4.0f);
  // More steps than the range holds, so the extra ones must stay at the limit.
  for (int i = 0; i < 100; ++i) z = zoom_out(z);
  EXPECT_FLOAT_EQ(z, 0.2f);
  for (int i = 0; i < 100; ++i) z = zoom_in(z);
  EXPECT_FLOAT_EQ(z, 5.0f);
}

TEST(Zoom, UnusableStoredFactorsBecomeUsable) {
  EXPECT_FLOAT_EQ(sane_zoom(std::numeric_limits<float>::quiet_NaN()), 1.0f);
  EXPECT_FLOAT_EQ(sane_zoom(std::numeric_limits<float>::infinity()), 5.0f);
  EXPECT_FLOAT_EQ(sane_zoom(-3.0f), 0.2f);
  EXPECT_FLOAT_EQ(sane_zoom(1.3f), 1.3f);
  EXPECT_FLOAT_EQ(zoom_in(std::numeric_limits<float>::quiet_NaN()), 1.1f);
}

}  // namespace zoom_test
}  // namespace quorvil
