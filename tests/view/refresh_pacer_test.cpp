#include "view/refresh_pacer.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace refresh_pacer_test {

using std::chrono::milliseconds;

TEST(RefreshPacer, ACopyWaitsInProportionToHowLongTheLastOneTook) {
  const UiTime t0 = UiTime{} + std::chrono::hours(1);
  struct Case {
    double share;
    milliseconds took;
    milliseconds ready_after;  // from the end of the copy
  } cases[] = {
      {0.2, milliseconds(0), milliseconds(0)},      // a quick copy: the next frame copies
      {0.2, milliseconds(10), milliseconds(40)},    // a fifth of the time at most
      {0.5, milliseconds(10), milliseconds(10)},    // half
      {0.2, milliseconds(400), milliseconds(500)},  // never longer than the longest wait
      {1.0, milliseconds(100), milliseconds(0)},    // all the time it likes
      {0.0, milliseconds(100), milliseconds(0)},    // a share of nothing paces nothing
  };
  for (const auto& c : cases) {
    RefreshPacer pacer(c.share, milliseconds(500));
    EXPECT_TRUE(pacer.due(t0));
    const UiTime end = t0 + c.took;
    pacer.ran(t0, end);
    if (c.ready_after > milliseconds(0)) {
      EXPECT_FALSE(pacer.due(end + c.ready_after - milliseconds(1))) << c.took.count();
    }
    EXPECT_TRUE(pacer.due(end + c.ready_after)) << c.took.count();
    pacer.reset();
    EXPECT_TRUE(pacer.due(end)) << c.took.count();
  }
}

}  // namespace refresh_pacer_test
}  // namespace quorvil
