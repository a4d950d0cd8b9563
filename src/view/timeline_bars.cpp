// Index: Data, Bars, TimelineCache.
#include "view/timeline_bars.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvil {

namespace {

// Turns per-minute hit counts of searches into stacked bars for a timeline chart. The search state
// is first copied into plain data; from that copy come the axis bounds and, at a merge level
// chosen from the zoom, the chart that the legend and the hit test read. TimelineCache ties the
// steps together: refresh takes a new copy when its source changed and marks the chart stale, and
// chart rebuilds it when it is stale or the merge level differs.
constexpr double kMinuteSeconds = 60;
constexpr double kBarWidth = 40;  // a minute's bar covers 20 s either side of its start
constexpr double kXMargin = 0.005;
constexpr double kYMargin = 0.15;
constexpr float kZeroFillOpacity = 0.2f;

// C++ division truncates towards zero, which would put minutes just before 1970 in the same group
// as those just after. With b = 300, a = -60 gives q = 0 and a remainder, so the result is -1.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Hits of all searches in each minute of `data.minutes`.
std::vector<uint64_t> totals_per_minute(const TimelineData& data) {
  // One forward walk per series: `i` never moves back, so both the minutes and each series' counts
  // must ascend. A count whose minute is missing from `data.minutes` is skipped.
  std::vector<uint64_t> totals(data.minutes.size(), 0);
  for (const auto& series : data.series) {
    std::size_t i = 0;
    for (const auto& [minute, count] : series.counts) {
      while (i < data.minutes.size() && data.minutes[i] < minute) ++i;
      if (i == data.minutes.size()) break;
      if (data.minutes[i] == minute) totals[i] += count;
    }
  }
  return totals;
}

AxisRange with_margin(double min, double max, double fraction) {
  const double margin = (max - min) * fraction;
  return {min - margin, max + margin};
}

}  // namespace

// [SECTION] Data

TimelineData copy_timeline_data(const SearchSvc::State& state) {
  TimelineData data;
  data.minutes.assign(state.minutes.begin(), state.minutes.end());
  for (const auto& search : state.searches) {
    const auto it = state.timelines.find(search->id);
    // A search without a timeline entry gets no series at all. The order of `state.searches`
    // becomes the stacking order, first at the bottom.
    if (it == state.timelines.end()) continue;
    TimelineSeriesData series{search, search->label(), {}};
    series.counts.assign(it->second.begin(), it->second.end());
    data.series.push_back(std::move(series));
  }
  return data;
}

// [SECTION] Bars

uint32_t timeline_merge_minutes(AxisRange visible, double plot_pixels) {
  const double span = visible.span();
  // The negated comparisons also catch NaN, which a plain `<= 0` would let through.
  if (!(plot_pixels > 0) || !std::isfinite(plot_pixels) || !(span > 0) || !std::isfinite(span)) {
    return 1;
  }
  const double seconds_per_pixel = span / plot_pixels;
  uint32_t minutes = 1;
  // Doubles until a bar is at least one pixel wide. A day over 800 pixels is 108 s per pixel: 1
  // minute gives 40 s, 2 give 100 s, 4 give 220 s, so the result is 4. The cap at 2^31 keeps the
  // doubling from wrapping to 0.
  while ((minutes - 1) * kMinuteSeconds + kBarWidth < seconds_per_pixel && minutes < (1u << 31)) {
    minutes *= 2;
  }
  return minutes;
}

TimelineBounds timeline_auto_bounds(const TimelineData& data) {
  if (data.series.empty() || data.minutes.empty()) {
    // Without data the range is that of a single bar at 0 with height 1: x from -20.2 to 20.2, y
    // from -0.15 to 1.15.
    return {with_margin(-kBarWidth / 2, kBarWidth / 2, kXMargin), with_margin(0, 1, kYMargin)};
  }
  const double x_min = static_cast<double>(data.minutes.front()) - kBarWidth / 2;
  const double x_max = static_cast<double>(data.minutes.back()) + kBarWidth / 2;
  const std::vector<uint64_t> totals = totals_per_minute(data);
  const uint64_t top = *std::max_element(totals.begin(), totals.end());
  // If every count is 0, a top of 1 keeps the y range from collapsing to nothing.
  const double y_max = top == 0 ? 1 : static_cast<double>(top);
  return {with_margin(x_min, x_max, kXMargin), with_margin(0, y_max, kYMargin)};
}

TimelineChart build_timeline_chart(const TimelineData& data, uint32_t merge_minutes) {
  TimelineChart chart;
  chart.empty_state = data.series.empty();
  // A merge of 0 would make `group_seconds` 0, a division by zero in floor_div.
  chart.merge_minutes = std::max<uint32_t>(merge_minutes, 1);
  const int64_t group_seconds = static_cast<int64_t>(chart.merge_minutes) * 60;

  // The minute that stands for each bar position: every minute, or per run of
  // merge_minutes minutes the one with the most hits (the earliest among equals).
  struct Slot {
    std::size_t minute_index;
    double position;
  };
  std::vector<Slot> slots;
  if (chart.merge_minutes == 1) {
    slots.reserve(data.minutes.size());
    for (std::size_t i = 0; i < data.minutes.size(); ++i) {
      slots.push_back({i, static_cast<double>(data.minutes[i])});
    }
  } else {
    const std::vector<uint64_t> totals = totals_per_minute(data);
    for (std::size_t i = 0; i < data.minutes.size();) {
      // Groups are aligned to multiples of `group_seconds` since 1970, not to the first minute, so
      // new data at the front does not shift the existing groups.
      const int64_t group = floor_div(data.minutes[i], group_seconds);
      std::size_t best = i;
      std::size_t j = i;
      for (; j < data.minutes.size() && floor_div(data.minutes[j], group_seconds) == group; ++j) {
        if (totals[j] > totals[best]) best = j;
      }
      const double start = static_cast<double>(group) * static_cast<double>(group_seconds);
      // The middle of the group's bar. With 4 minutes merged, the group from 0 s has its middle at
      // 90 s and a width of 220 s, so it covers -20 to 200 s; the next starts at 220 s, leaving
      // the same 20 s gap as between single minutes.
      slots.push_back({best, start + (chart.merge_minutes - 1) * kMinuteSeconds / 2});
      i = j;
    }
  }
  const double width = (chart.merge_minutes - 1) * kMinuteSeconds + kBarWidth;

  // The height stacked so far in each slot, carried from one series to the next as the base of its
  // bar.
  std::vector<double> tops(slots.size(), 0);
  for (const auto& source : data.series) {
    TimelineSeries series{source.label.name, source.label.color, {}};
    series.bars.reserve(slots.size());
    auto count = source.counts.begin();
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const MinuteKey minute = data.minutes[slots[k].minute_index];
      while (count != source.counts.end() && count->first < minute) ++count;
      // A stored count of 0 is treated like a missing one. Either way a bar is added, so index k
      // means the same slot in every series.
      const bool counted =
          count != source.counts.end() && count->first == minute && count->second > 0;
      const double value = counted ? count->second : 0;
      series.bars.push_back({slots[k].position, width, tops[k], value, minute, counted});
      tops[k] += value;
    }
    chart.series.push_back(std::move(series));
  }
  return chart;
}

Rgba timeline_zero_fill(Rgba color) {
  // Scales the alpha only: 255 becomes 51.
  color.a = static_cast<uint8_t>(std::lround(color.a * kZeroFillOpacity));
  return color;
}

std::vector<TimelineLegendEntry> timeline_legend(const TimelineChart& chart) {
  struct Seen {
    Rgba color;
    bool mixed = false;
  };
  std::map<std::string, Seen> names;  // ascending byte order
  for (const auto& series : chart.series) {
    if (series.bars.empty()) continue;
    auto [it, added] = names.try_emplace(series.name, Seen{series.color});
    // Series sharing a name share one legend entry; once their colors differ, the entry carries no
    // color.
    if (!added && !(it->second.color == series.color)) it->second.mixed = true;
  }
  std::vector<TimelineLegendEntry> entries;
  for (const auto& [name, seen] : names) {
    entries.push_back({name, seen.mixed ? std::nullopt : std::optional<Rgba>(seen.color)});
  }
  return entries;
}

std::optional<TimelineBarHit> timeline_bar_at(const TimelineChart& chart, double x, double y,
                                              double y_tolerance,
                                              const std::set<std::string, std::less<>>* hidden) {
  // Later series lie on top of earlier ones, so they are tried first.
  for (std::size_t s = chart.series.size(); s-- > 0;) {
    if (hidden != nullptr && hidden->count(chart.series[s].name) != 0) continue;
    const auto& bars = chart.series[s].bars;
    // Finds the first bar whose right edge is not left of x, which relies on bars in ascending
    // position with equal widths. With bars at 0 and 60, x = 30 finds the second, whose left edge
    // at 40 lies beyond x: a miss in the gap.
    const auto it = std::lower_bound(
        bars.begin(), bars.end(), x,
        [](const TimelineBar& b, double v) { return b.position + b.width / 2 < v; });
    if (it == bars.end() || it->position - it->width / 2 > x) continue;
    // The tolerance lets a bar of height 0 be hit too. Hidden series still count in the bases of
    // those above them.
    if (y >= it->base - y_tolerance && y <= it->base + it->value + y_tolerance) {
      return TimelineBarHit{s, static_cast<std::size_t>(it - bars.begin())};
    }
  }
  return std::nullopt;
}

// [SECTION] TimelineCache

bool TimelineCache::labels_changed() const {
  // Compares each search's current label with the copied one, so a new name or color is noticed
  // even when the version stays the same.
  return std::any_of(data_.series.begin(), data_.series.end(),
                     [](const TimelineSeriesData& s) { return !(s.search->label() == s.label); });
}

bool TimelineCache::refresh(const std::shared_ptr<const SearchSvc>& svc, uint64_t version,
                            const SearchSvc::State& state) {
  // The service is compared as well as the version, since another service may have the same
  // version number.
  if (have_data_ && svc_.lock() == svc && version_ == version && !labels_changed()) return false;
  data_ = copy_timeline_data(state);
  bounds_ = timeline_auto_bounds(data_);
  svc_ = svc;
  version_ = version;
  have_data_ = true;
  chart_valid_ = false;
  return true;
}

void TimelineCache::clear() {
  svc_.reset();
  version_ = 0;
  have_data_ = false;
  data_ = {};
  bounds_ = timeline_auto_bounds(data_);
  chart_valid_ = false;
  chart_ = {};
}

const TimelineChart& TimelineCache::chart(AxisRange visible_x, double plot_pixels) {
  const uint32_t merge = timeline_merge_minutes(visible_x, plot_pixels);
  // The merge level moves in powers of two, so small zoom changes and plain panning reuse the
  // built chart. The returned reference shows new contents after a later rebuild or clear.
  if (!chart_valid_ || chart_.merge_minutes != merge) {
    chart_ = build_timeline_chart(data_, merge);
    chart_valid_ = true;
    ++builds_;
  }
  return chart_;
}

}  // namespace quorvil
