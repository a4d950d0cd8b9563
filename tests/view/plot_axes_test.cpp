#include "view/plot_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvil {
namespace plot_axes_test {

constexpr double kPlotNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PlotAxisMap, ValuesToPixelsAndBack) {
  struct Case {
    AxisMap map;
    double value, pixel;
  } cases[] = {
      // Minute keys near 1.7e9 keep their seconds (a float would be 128 s coarse).
      {{{1.7e9, 1.7e9 + 1000}, 100, 1100, false}, 1.7e9 + 1, 101},
      {{{1.7e9, 1.7e9 + 1000}, 100, 1100, false}, 1.7e9 + 500, 600},
      // A vertical axis grows upwards.
      {{{0, 10}, 0, 200, true}, 0, 200},
      {{{0, 10}, 0, 200, true}, 10, 0},
      {{{0, 10}, 0, 200, true}, 2.5, 150},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.map.to_pixel(c.value), c.pixel) << c.value;
    EXPECT_DOUBLE_EQ(c.map.to_value(c.pixel), c.value) << c.pixel;
  }
  // Nothing to divide by: every pixel is the start of the range, no NaN.
  const AxisMap empty{{5, 5}, 0, 100, false};
  EXPECT_EQ(empty.pixels_per_unit(), 0);
  EXPECT_EQ(empty.to_value(50), 5);
  const AxisMap no_pixels{{0, 10}, 100, 100, false};
  EXPECT_EQ(no_pixels.to_value(100), 0);
}

TEST(PlotZoom, DraggingAlongAnAxisZoomsAroundThePressedPoint) {
  struct Case {
    AxisRange range;
    double anchor, drag;
    AxisRange expected;
  } cases[] = {
      {{0, 100}, 50, 0, {0, 100}},
      {{0, 100}, 50, kAxisDragPixelsPerDoubling, {25, 75}},        // half the span
      {{0, 100}, 50, -kAxisDragPixelsPerDoubling, {-50, 150}},     // twice the span
      {{0, 100}, 0, kAxisDragPixelsPerDoubling, {0, 50}},          // the anchor stays put
      {{0, 100}, 100, 2 * kAxisDragPixelsPerDoubling, {75, 100}},  // a quarter
      // Not narrower than the least span, the anchor in its place.
      {{0, 100}, 40, 100 * kAxisDragPixelsPerDoubling, {36, 46}},
      // A drag that would leave the doubles keeps the range.
      {{0, 100}, 50, -1e6, {0, 100}},
      {{0, 100}, kPlotNaN, 50, {0, 100}},
  };
  for (const auto& c : cases) {
    const AxisRange zoomed = zoom_axis_by_drag(c.range, c.anchor, c.drag, 10);
    EXPECT_NEAR(zoomed.min, c.expected.min, 1e-9) << c.anchor << " " << c.drag;
    EXPECT_NEAR(zoomed.max, c.expected.max, 1e-9) << c.anchor << " " << c.drag;
  }
}

TEST(PlotBounds, RememberedBoundsWinAndEveryRangeCanBeDividedBy) {
  struct Case {
    std::optional<AxisRange> remembered;
    AxisRange automatic;
    AxisRange expected;
  } cases[] = {
      {std::nullopt, {0, 100}, {0, 100}},           {AxisRange{10, 20}, {0, 100}, {10, 20}},
      {std::nullopt, {50, 50}, {49.5, 50.5}},        // an empty range is widened
      {AxisRange{kPlotNaN, 3}, {0, 100}, {0, 100}},  // a broken one falls back
      {std::nullopt, {kPlotNaN, kPlotNaN}, {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_bounds(c.remembered, c.automatic, 1), c.expected)
        << c.automatic.min << ".." << c.automatic.max;
  }
}

TEST(PlotMemoryTest, LegendClicksHideAndShowByName) {
  PlotMemory memory;
  toggle_hidden(memory, "Errors");
  toggle_hidden(memory, "Warnings");
  EXPECT_EQ(memory.hidden, (std::set<std::string, std::less<>>{"Errors", "Warnings"}));
  toggle_hidden(memory, "Errors");
  EXPECT_EQ(memory.hidden, (std::set<std::string, std::less<>>{"Warnings"}));
}

}  // namespace plot_axes_test
}  // namespace quorvil
