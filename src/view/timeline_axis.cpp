// Index: Ranges and marks, Timeline callbacks.
#include "view/timeline_axis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace quorvil {

namespace {

// Where the plot starts and stops drawing a mark (pixels spanned by its weight).
constexpr double kGridLineHiddenPixels = 8;
constexpr double kGridLineFullPixels = 300;
constexpr double kTickLabelHiddenPixels = 0.5;
constexpr double kTickLabelFullPixels = 5;

// No axis is wider than this; a larger figure is a caller's mistake and would only
// make the mark lists long.
constexpr double kMaxAxisPixels = 65536;

constexpr double kMinuteSeconds = 60;
constexpr double kDayMinutes = 1440;
constexpr double kMajorXWeight = 1500;
constexpr double kMinorXWeight = 50;
constexpr double kYWeight = 500;

double ramp(double x, double hidden, double full) {
  if (!(x > hidden)) return 0;
  if (x >= full) return 1;
  return (x - hidden) / (full - hidden);
}

// The remainder of a / b in 0..b (b > 0), also for negative a.
double positive_fmod(double a, double b) {
  double r = std::fmod(a, b);
  if (r < 0) r += b;
  // fmod of a tiny negative number can round up to b itself.
  return r >= b ? 0 : r;
}

double minute_of_day(double seconds) {
  return std::floor(positive_fmod(seconds / kMinuteSeconds, kDayMinutes));
}

// Whether a mark can show anything: a mark with a tick text as soon as the text would
// appear, a mark without one (a minor minute) only once its grid line would.
bool label_visible(double weight, double pixels_per_unit) {
  return weight * pixels_per_unit > kTickLabelHiddenPixels;
}
bool grid_line_visible(double weight, double pixels_per_unit) {
  return weight * pixels_per_unit > kGridLineHiddenPixels;
}

// An empty range shows nothing beyond its first mark.
double pixels_per_unit(AxisRange visible, double axis_pixels) {
  const double pixels =
      std::clamp(std::isfinite(axis_pixels) ? axis_pixels : 0.0, 0.0, kMaxAxisPixels);
  const double span = visible.span();
  if (!(span > 0) || !std::isfinite(span)) return 0;
  return pixels / span;
}

// How many of from, from + step, from + 2 step ... lie below `limit`, counted rather than
// stepped to: far from 0 a double cannot tell k from k + 1, and a loop that adds until it
// passes the limit would never end. Never more than an axis can show.
int64_t multiples_below(double from, double limit, double step) {
  const double n = std::ceil((limit - from) / step);
  if (!(n > 0)) return 0;
  return static_cast<int64_t>(std::min(n, 2 * kMaxAxisPixels));
}

std::string plain_number(double value) {
  if (!std::isfinite(value)) return {};
  if (value == std::trunc(value)) return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);
}

}  // namespace

// [SECTION] Ranges and marks

AxisRange widen_range(AxisRange range, double min_span, AxisRange fallback) {
  if (!std::isfinite(range.min) || !std::isfinite(range.max) ||
      !std::isfinite(range.max - range.min)) {
    range = fallback;
  }
  if (range.min > range.max) std::swap(range.min, range.max);
  const double span = range.max - range.min;
  if (!(span >= min_span)) {
    const double middle = range.min + span / 2;
    range = {middle - min_span / 2, middle + min_span / 2};
    // Far from 0 the width may be below what a double can tell apart: the next
    // representable values on either side still make a range.
    if (!(range.min < range.max)) {
      range = {std::nextafter(middle, -std::numeric_limits<double>::infinity()),
               std::nextafter(middle, std::numeric_limits<double>::infinity())};
    }
    if (!std::isfinite(range.min) || !std::isfinite(range.max)) range = fallback;
  }
  return range;
}

double grid_line_strength(double weight_pixels) {
  return ramp(weight_pixels, kGridLineHiddenPixels, kGridLineFullPixels);
}

double tick_label_strength(double weight_pixels) {
  return ramp(weight_pixels, kTickLabelHiddenPixels, kTickLabelFullPixels);
}

// [SECTION] Timeline callbacks

uint32_t timeline_step_minutes(double min, double max) {
  const double span = max - min;
  // Truncated to an unsigned number: negative and not-a-number spans count as 0.
  const double s = span > 0 ? std::trunc(span) : 0;
  if (s < 960) return 1;
  if (s < 3660) return 5;
  if (s < 7260) return 10;
  if (s < 14460) return 30;
  if (s < 43260) return 60;
  if (s < 86460) return 120;
  if (s < 172860) return 240;
  return 720;
}

std::vector<GridMark> timeline_x_marks(AxisRange visible, double axis_pixels) {
  std::vector<GridMark> marks;
  if (!std::isfinite(visible.min) || !std::isfinite(visible.max)) return marks;
  const uint32_t step = timeline_step_minutes(visible.min, visible.max);
  const double major_every = step * kMinuteSeconds;
  const auto weight_at = [&](double v) {
    return positive_fmod(minute_of_day(v), step) == 0 ? kMajorXWeight : kMinorXWeight;
  };

  const double first = std::floor(visible.min / kMinuteSeconds) * kMinuteSeconds;
  marks.push_back({first, weight_at(first)});

  const double ppu = pixels_per_unit(visible, axis_pixels);
  if (grid_line_visible(kMinorXWeight, ppu)) {
    // Every minute: few enough, since a minute's grid line needs pixels of its own. The
    // tick text of a minor minute is always empty.
    const int64_t count = multiples_below(first + kMinuteSeconds, visible.max, kMinuteSeconds);
    for (int64_t k = 0; k < count; ++k) {
      const double v = first + static_cast<double>(k + 1) * kMinuteSeconds;
      marks.push_back({v, weight_at(v)});
    }
  } else if (label_visible(kMajorXWeight, ppu)) {
    // Only the major minutes, which are the multiples of the step: a day holds a whole
    // number of steps, so the minute of the day and the minute since 1970 agree.
    const double from = (std::floor(first / major_every) + 1) * major_every;
    const int64_t count = multiples_below(from, visible.max, major_every);
    for (int64_t k = 0; k < count; ++k) {
      marks.push_back({from + static_cast<double>(k) * major_every, kMajorXWeight});
    }
  }
  return marks;
}

std::vector<GridMark> timeline_y_marks(AxisRange visible, double axis_pixels) {
  const int64_t m = saturating_seconds(visible.max);
  double step = 500;
  if (m <= 10) {
    step = 1;
  } else if (m <= 20) {
    step = 2;
  } else if (m <= 100) {
    step = 10;
  } else if (m <= 200) {
    step = 20;
  } else if (m <= 500) {
    step = 50;
  } else if (m <= 1000) {
    step = 100;
  } else if (m <= 2000) {
    step = 200;
  }
  std::vector<GridMark> marks{{0, kYWeight}};
  if (!std::isfinite(visible.min) || !std::isfinite(visible.max)) return marks;
  if (!label_visible(kYWeight, pixels_per_unit(visible, axis_pixels))) return marks;
  // Multiples below the visible range would not be seen.
  const double from = std::max(1.0, std::ceil(visible.min / step)) * step;
  const int64_t count = multiples_below(from, visible.max, step);
  for (int64_t k = 0; k < count; ++k) {
    marks.push_back({from + static_cast<double>(k) * step, kYWeight});
  }
  return marks;
}

std::string timeline_x_label(double value, AxisRange visible) {
  if (!std::isfinite(value)) return {};
  const uint32_t step = timeline_step_minutes(visible.min, visible.max);
  const double second = std::floor(positive_fmod(value, kMinuteSeconds));
  const double d = minute_of_day(value);
  if (second != 0 || positive_fmod(d, step) != 0) return {};
  const auto minutes = static_cast<int>(d);
  return fmt::format("{:02}:{:02}", minutes / 60, minutes % 60);
}

std::string timeline_y_label(double value) {
  return plain_number(value);
}

std::string timeline_hover_label(double x) {
  const auto time = datetime_from_secs(saturating_seconds(x));
  if (!time) return {};
  const CivilTime c = time->civil();
  return fmt::format("{:02}:{:02}:{:02} UTC", c.hour, c.minute, c.second);
}

std::string timeline_bar_label(std::string_view name, double value, double position) {
  const auto time = datetime_from_secs(saturating_seconds(position));
  if (!time) return {};
  const CivilTime c = time->civil();
  return fmt::format("{}: {} ({:02}:{:02} UTC)", name, plain_number(value), c.hour, c.minute);
}

std::optional<DateTime> timeline_click_time(double x) {
  return datetime_from_secs(saturating_seconds(x));
}

int64_t saturating_seconds(double x) {
  if (std::isnan(x)) return 0;
  // 2^63 is the first double past the largest 64-bit integer.
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

}  // namespace quorvil
