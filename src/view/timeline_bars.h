// The bars of a log tab's timeline chart: for every minute that holds lines, one bar
// per search with the number of its hits in that minute, the searches stacked.
//
// The per-minute counts live in the tab's SearchSvc, which the processor writes while
// the chart is shown. TimelineCache copies them under the service's read lock only when
// the service's version moved, and builds the bars outside the lock only when the copy
// or the bar width changes; bars narrower than a pixel are merged.
//
// Index: Data, Bars, TimelineCache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/rgba.h"
#include "model/search_svc.h"
#include "view/timeline_axis.h"

namespace quorvil {

// [SECTION] Data

// One search's per-minute hit counts, in ascending minute order.
struct TimelineSeriesData {
  std::shared_ptr<ActiveSearch> search;
  SearchLabel label;  // as read when the data was copied
  std::vector<std::pair<MinuteKey, uint32_t>> counts;
};

struct TimelineData {
  std::vector<TimelineSeriesData> series;  // in the order the searches were added
  std::vector<MinuteKey> minutes;          // every minute that holds counted lines, ascending
};

// A copy of what the chart needs. Call it while holding the service's read lock; each
// search's label is read under the search's own lock. A search without a per-minute map
// (not yet taken in by the processor) has no series.
TimelineData copy_timeline_data(const SearchSvc::State& state);

// [SECTION] Bars

// One bar as the plot draws it. `counted` bars are filled with the search's colour and
// have no visible outline; bars of a minute without hits have height 0, a 1 px outline in
// the search's colour and a faint fill (timeline_zero_fill).
struct TimelineBar {
  double position = 0;   // centre, seconds since 1970
  double width = 0;      // seconds
  double base = 0;       // the top of the bars of earlier series at this minute
  double value = 0;      // hits
  MinuteKey minute = 0;  // the minute the value belongs to (its hover text)
  bool counted = false;

  friend bool operator==(const TimelineBar&, const TimelineBar&) = default;
};

struct TimelineSeries {
  std::string name;
  Rgba color;
  std::vector<TimelineBar> bars;  // ascending positions
};

struct TimelineChart {
  // No search is active: the chart shows "No data to display." instead of a plot.
  bool empty_state = true;
  std::vector<TimelineSeries> series;  // stacking order, the order they are drawn in
  uint32_t merge_minutes = 1;          // the minutes each bar stands for
};

// How many minutes one bar must stand for so that it is at least a pixel wide when
// `visible` spans `plot_pixels`: 1 while a minute's 40 s bar is wide enough, else the
// smallest power of two that is. Powers of two keep the bars still while the user
// zooms a little.
uint32_t timeline_merge_minutes(AxisRange visible, double plot_pixels);

// The automatic bounds of the plot: every bar's extent (position ± 20 s, 0 up to the
// top of its stack) with a margin of 0.005 of the width on each side horizontally and
// 0.15 of the height vertically. A chart whose bars are all 0 is 1 high; one without
// bars shows the first minute of 1970 and 0..1. Never empty, never not-finite.
struct TimelineBounds {
  AxisRange x;
  AxisRange y;
};
TimelineBounds timeline_auto_bounds(const TimelineData& data);

// One bar per search per minute, stacked in series order. With `merge_minutes` > 1 each
// run of that many minutes (aligned to multiples of it since 1970) becomes one bar per
// search covering the run, whose values are those of the run's minute with the most hits
// in all (so the tallest stack stays as tall as it is, and the bounds do not change).
TimelineChart build_timeline_chart(const TimelineData& data, uint32_t merge_minutes);

// The fill of a bar without hits: the search's colour at one fifth of its opacity.
Rgba timeline_zero_fill(Rgba color);

// A legend entry: one per distinct series name, in ascending byte order; no colour when
// series of that name differ in colour. Series without bars get none.
struct TimelineLegendEntry {
  std::string name;
  std::optional<Rgba> color;

  friend bool operator==(const TimelineLegendEntry&, const TimelineLegendEntry&) = default;
};
std::vector<TimelineLegendEntry> timeline_legend(const TimelineChart& chart);

// The bar under a point of the plot (x in seconds, y in hits), or none. A bar of height 0
// is hit within `y_tolerance` of its base (the plot passes a few pixels' worth). Series
// whose name is in `hidden` (hidden through the legend) are not drawn, so never hit.
struct TimelineBarHit {
  std::size_t series = 0;
  std::size_t bar = 0;

  friend bool operator==(const TimelineBarHit&, const TimelineBarHit&) = default;
};
std::optional<TimelineBarHit> timeline_bar_at(
    const TimelineChart& chart, double x, double y, double y_tolerance,
    const std::set<std::string, std::less<>>* hidden = nullptr);

// [SECTION] TimelineCache

// What a log view keeps between frames. Per frame:
//   { auto r = svc->read(); cache.refresh(svc, r.version(), *r); }  // short, under the lock
//   const auto& bounds = cache.auto_bounds();                          // outside the lock
//   const TimelineChart& chart = cache.chart(visible_x, plot_width);
class TimelineCache {
 public:
  // Copies the counts when the service or its version changed, or when a search was
  // renamed or recoloured since the copy. Returns whether anything was copied.
  bool refresh(const std::shared_ptr<const SearchSvc>& svc, uint64_t version,
               const SearchSvc::State& state);

  // Forgets everything (the view dropped its SearchSvc).
  void clear();

  const TimelineData& data() const { return data_; }
  const TimelineBounds& auto_bounds() const { return bounds_; }

  // The bars for the visible x range and the plot's width, rebuilt only when the data
  // or the merge width changed.
  const TimelineChart& chart(AxisRange visible_x, double plot_pixels);

  // How often the bars were built (for tests and the benchmark).
  std::size_t builds() const { return builds_; }

 private:
  bool labels_changed() const;

  std::weak_ptr<const SearchSvc> svc_;
  uint64_t version_ = 0;
  bool have_data_ = false;
  TimelineData data_;
  TimelineBounds bounds_ = timeline_auto_bounds({});
  bool chart_valid_ = false;
  TimelineChart chart_;
  std::size_t builds_ = 0;
};

}  // namespace quorvil
