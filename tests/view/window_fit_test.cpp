/*
 * Runs a table of window boxes through fit_window and compares each result with the expected box,
 * then checks the bounds that hold for every case. Sideways the whole window must fit, while
 * downwards only its title bar must.
 */
#include "view/window_fit.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace window_fit_test {

TEST(FitWindow, KeepsTheTitleBarInsideTheArea) {
  // The area spans x 0 to 800 and y 20 to 600. A 400 wide window at x 1460 therefore moves to 800
  // - 400 = 400.
  const WindowBox area{0, 20, 800, 580};  // an 800 x 600 display below a 20 px menu
  constexpr float kTitle = 19;
  struct Case {
    const char* what;
    WindowBox window;
    WindowBox fitted;
  } cases[] = {
      {"inside: unchanged", {200, 250, 400, 100}, {200, 250, 400, 100}},
      {"left of the display", {-300, 250, 400, 100}, {0, 250, 400, 100}},
      {"right of the display (placed on a larger one)",
       {1460, 490, 400, 100},
       {400, 490, 400, 100}},
      {"over the menu", {100, 5, 400, 100}, {100, 20, 400, 100}},
      {"above the display", {100, -80, 400, 100}, {100, 20, 400, 100}},
      {"title bar below the bottom", {100, 590, 400, 100}, {100, 600 - kTitle, 400, 100}},
      {"body below the bottom stays", {100, 550, 400, 100}, {100, 550, 400, 100}},
      {"wider and taller than the area", {-50, -50, 4000, 2000}, {0, 20, 800, 580}},
  };
  for (const Case& c : cases) {
    const WindowBox got = fit_window(c.window, area, kTitle);
    EXPECT_EQ(got, c.fitted) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x"
                             << got.height;
    EXPECT_GE(got.x, area.x) << c.what;
    EXPECT_LE(got.right(), area.right()) << c.what;
    EXPECT_GE(got.y, area.y) << c.what;
    // The window's own bottom is not checked, because a box at y 550 may reach 650.
    EXPECT_LE(got.y + kTitle, area.bottom()) << c.what;
  }
}

}  // namespace window_fit_test
}  // namespace quorvil
