// Our bar-chart plot (ImGui 1.86 has none): stacked series of bars on a time axis,
// grid marks and tick texts from the caller's callbacks, a crosshair and hover texts, a
// legend that hides and highlights series by name, zooming an axis by dragging along
// it, a double click back to the automatic bounds, and the x value under a click.
//
// Positions are doubles all the way to the pixel: minute keys near 1.7e9 would be 128 s
// coarse in float. The plot keeps nothing itself; what it remembers for the run (zoomed
// bounds, hidden names) lives in the caller's PlotMemory.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "view/plot_axes.h"
#include "view/timeline_axis.h"
#include "view/timeline_bars.h"

namespace quorvil::ui {

struct BarPlotAxis {
  // The marks of the visible range for an axis of that many pixels (bounded by them).
  std::function<std::vector<GridMark>(AxisRange visible, double pixels)> marks;
  // A mark's tick text; empty for none.
  std::function<std::string(double value, AxisRange visible)> label;
  // The narrowest range a drag may zoom to, in axis units.
  double min_span = 1;
};

struct BarPlotSettings {
  const char* id = "plot";
  float height = 160;  // pixels, also the least the plot takes
  AxisRange auto_x;    // the automatic bounds, margins included
  AxisRange auto_y;
  BarPlotAxis x_axis;
  BarPlotAxis y_axis;
  ImU32 background = IM_COL32(255, 255, 255, 255);  // the plot area and the legend
  // The text at the pointer when no bar is under it (empty for none).
  std::function<std::string(double x, double y)> hover_label;
  // The text of a bar under the pointer.
  std::function<std::string(const TimelineSeries& series, const TimelineBar& bar)> bar_label;
  // The bars to draw for the visible x range on a plot area that many pixels wide; the
  // caller merges bars narrower than a pixel and keeps the result between frames.
  std::function<const TimelineChart&(AxisRange visible_x, double plot_pixels)> chart;
};

struct BarPlotResult {
  // The x value under the pointer when the plot area was clicked with the primary
  // button in this frame (not on the legend).
  std::optional<double> clicked_x;
};

BarPlotResult draw_bar_plot(const BarPlotSettings& settings, PlotMemory& memory);

}  // namespace quorvil::ui
