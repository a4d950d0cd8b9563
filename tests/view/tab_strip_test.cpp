/*
 * Checks, from a table of cases, the scroll offset that brings a tab into view with the smallest
 * move.
 */
#include "view/tab_strip.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace tab_strip_test {

TEST(TabStrip, ScrollsTheLeastToShowATab) {
  // A strip 300 px wide over tabs 1000 px wide in all.
  constexpr float kWidth = 300;
  // The largest scroll: 1000 px of tabs less the 300 px shown.
  constexpr float kMax = 700;
  // Aligning a right edge gives right - kWidth, so 350 needs 50. For the 400..800 tab that would
  // be 500, hiding its start, so left wins.
  struct Case {
    const char* what;
    float scroll, left, right;
    float expected;
  } cases[] = {
      {"in view: unchanged", 100, 150, 250, 100},
      {"right of the view: its right edge at the strip's end", 0, 850, 1000, 700},
      {"partly right of the view", 0, 250, 350, 50},
      {"left of the view: its left edge at the start", 500, 100, 200, 100},
      {"partly left of the view", 500, 450, 550, 450},
      {"wider than the strip: its left part", 0, 400, 800, 400},
      {"never past the end", 0, 950, 1100, 700},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(scroll_to_show(c.scroll, c.left, c.right, kWidth, kMax), c.expected) << c.what;
  }
}

}  // namespace tab_strip_test
}  // namespace quorvil
