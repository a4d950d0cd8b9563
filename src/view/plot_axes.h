// The arithmetic of our bar-chart plot, kept apart from its drawing: what the plot
// remembers between frames, mapping axis values to pixels and back, zooming an axis by
// dragging along it, and which bounds a frame shows.
//
// Index: Memory, Mapping, Zoom and bounds.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "view/timeline_axis.h"

namespace quorvil {

// [SECTION] Memory

// What one plot keeps for the run: bounds the user zoomed to (none = automatic, from
// the data), the legend names the user hid, and where the last frame drew the plot
// area (the click and drag arithmetic of the next frame, and tests, read it).
struct PlotMemory {
  std::optional<AxisRange> x;
  std::optional<AxisRange> y;
  std::set<std::string, std::less<>> hidden;

  struct Frame {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // the plot area, in pixels
    AxisRange x, y;                                    // the bounds it showed
  };
  std::optional<Frame> last_frame;
};

// A click on a legend entry: hides the series of that name, or shows them again.
void toggle_hidden(PlotMemory& memory, std::string_view name);

// [SECTION] Mapping

// One axis between its visible range and a span of pixels. On a vertical axis values
// grow upwards: `flipped` maps range.min to pixel_max.
struct AxisMap {
  AxisRange range;
  double pixel_min = 0;
  double pixel_max = 0;
  bool flipped = false;

  // Pixels per axis unit; 0 for an empty range or an axis without pixels.
  double pixels_per_unit() const;
  double to_pixel(double value) const;
  double to_value(double pixel) const;
};

// [SECTION] Zoom and bounds

// Dragging this many pixels along an axis halves (towards larger values) or doubles
// the visible span.
inline constexpr double kAxisDragPixelsPerDoubling = 100;

// The range after dragging `drag_pixels` along the axis from a press at `anchor` (an
// axis value): a positive drag narrows the range around the anchor, which keeps its
// place on screen; a negative one widens it. The result never narrows below `min_span`
// and stays finite: a drag that would leave the doubles keeps `range`.
AxisRange zoom_axis_by_drag(AxisRange range, double anchor, double drag_pixels, double min_span);

// The bounds a frame shows: the remembered ones when the user zoomed, else the
// automatic ones; either made safe to divide by (widen_range) with `min_span`.
AxisRange shown_bounds(const std::optional<AxisRange>& remembered, AxisRange automatic,
                       double min_span);

}  // namespace quorvil
