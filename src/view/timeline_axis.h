// The axes of a log tab's timeline chart: grid marks, tick texts, hover texts and the
// time under a click. Positions are seconds since 1970 in double: minute keys near
// 1.7e9 are 128 s coarse in float.
//
// Index: Ranges and marks, Timeline callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/date_time.h"

namespace quorvil {

// [SECTION] Ranges and marks

// A visible range of one axis, in axis units (seconds on x, counts on y).
struct AxisRange {
  double min = 0;
  double max = 0;

  double span() const { return max - min; }
  friend bool operator==(const AxisRange&, const AxisRange&) = default;
};

// A range the plot can divide by: finite, ordered, and at least `min_span` wide (an
// empty range grows around its middle; far from 0 at least to the neighbouring doubles).
// A range that cannot be made so gives `fallback`. Every range a user or the data can
// produce (a single bar of height 0, an axis dragged to nothing) goes through this before
// the plot maps it to pixels.
AxisRange widen_range(AxisRange range, double min_span, AxisRange fallback);

// A grid mark: the position and how much it weighs, in axis units. The plot draws the
// grid line and the tick text of a mark only when its weight spans enough pixels.
struct GridMark {
  double value = 0;
  double weight = 0;

  friend bool operator==(const GridMark&, const GridMark&) = default;
};

// How strongly a grid line is drawn (0..1) when its mark's weight spans that many
// pixels: invisible up to 8 px, full from 300 px, proportional in between.
double grid_line_strength(double weight_pixels);

// How strongly a tick text is drawn (0..1): hidden up to 0.5 px, full from 5 px.
double tick_label_strength(double weight_pixels);

// [SECTION] Timeline callbacks

// The label step in minutes for a visible x range: 1, 5, 10, 30, 60, 120, 240 or 720,
// growing with the span (seconds, truncated; negative or not a number count as 0).
uint32_t timeline_step_minutes(double min, double max);

// One mark per minute of the visible range, weight 1500 where the minute of the UTC day
// is a multiple of the step and 50 elsewhere; the first mark (the start of the minute
// holding `visible.min`) is always there. Marks whose weight spans too few of
// `axis_pixels` for either a grid line or a tick text are left out, so the list stays
// bounded by the pixels whatever the range (a week, or a line from 1970 beside lines of
// today). Not-finite ranges give no marks.
std::vector<GridMark> timeline_x_marks(AxisRange visible, double axis_pixels);

// Marks at 0 and every further multiple of the step below `visible.max`, weight 500;
// the step grows with the maximum (1, 2, 10, 20, 50, 100, 200, 500). Marks that could
// not be seen are left out as on the x axis; the mark at 0 is always there.
std::vector<GridMark> timeline_y_marks(AxisRange visible, double axis_pixels);

// "HH:MM" of the UTC day at marks on a whole minute that is a multiple of the step of
// the visible range; the empty text elsewhere.
std::string timeline_x_label(double value, AxisRange visible);

// The count as a plain number: no fraction digits when whole (0, 10, 250).
std::string timeline_y_label(double value);

// "HH:MM:SS UTC" of the second under the pointer; empty outside the calendar.
std::string timeline_hover_label(double x);

// "{name}: {count} ({HH:MM} UTC)" for a bar of a search at a minute; empty when the
// minute lies outside the calendar.
std::string timeline_bar_label(std::string_view name, double value, double position);

// The date-time (UTC, whole seconds) under a click at x; none outside the calendar.
// The log view jumps to the first line of its minute.
std::optional<DateTime> timeline_click_time(double x);

// x truncated towards zero to whole seconds, saturating at the ends of the 64-bit range;
// not a number gives 0.
int64_t saturating_seconds(double x);

}  // namespace quorvil
