// Index: Memory, Mapping, Zoom and bounds.
#include "view/plot_axes.h"

#include <algorithm>
#include <cmath>

namespace quorvil {

// [SECTION] Memory

void toggle_hidden(PlotMemory& memory, std::string_view name) {
  // The set's comparator accepts a string_view, so the lookup builds no string; only an insertion
  // does.
  if (const auto it = memory.hidden.find(name); it != memory.hidden.end()) {
    memory.hidden.erase(it);
  } else {
    memory.hidden.emplace(name);
  }
}

// [SECTION] Mapping

double AxisMap::pixels_per_unit() const {
  const double span = range.span();
  const double pixels = pixel_max - pixel_min;
  // The negated tests also catch NaN, which fails every comparison, so such an axis gets scale 0
  // too.
  if (!(span > 0) || !std::isfinite(span) || !(pixels > 0)) return 0;
  return pixels / span;
}

// A range of 0 to 10 on pixels 100 to 300 has 20 pixels per unit: 4 lands on 180, or on 220 when
// flipped.
double AxisMap::to_pixel(double value) const {
  const double offset = (value - range.min) * pixels_per_unit();
  return flipped ? pixel_max - offset : pixel_min + offset;
}

double AxisMap::to_value(double pixel) const {
  const double ppu = pixels_per_unit();
  // Without a scale, every pixel reads as the lower bound instead of dividing by 0.
  if (ppu == 0) return range.min;
  const double offset = flipped ? pixel_max - pixel : pixel - pixel_min;
  return range.min + offset / ppu;
}

// [SECTION] Zoom and bounds

AxisRange zoom_axis_by_drag(AxisRange range, double anchor, double drag_pixels, double min_span) {
  if (!std::isfinite(drag_pixels) || !std::isfinite(anchor)) return range;
  // A drag of 100 gives factor 0.5: 0 to 10 pressed at 4 becomes 2 to 7.
  const double factor = std::exp2(-drag_pixels / kAxisDragPixelsPerDoubling);
  AxisRange zoomed{anchor - (anchor - range.min) * factor, anchor + (range.max - anchor) * factor};
  if (!std::isfinite(zoomed.min) || !std::isfinite(zoomed.max) || !std::isfinite(zoomed.span())) {
    return range;
  }
  if (zoomed.span() < min_span) {
    // As narrow as allowed, the anchor still in its place.
    const double share =
        range.span() > 0 ? std::clamp((anchor - range.min) / range.span(), 0.0, 1.0) : 0.5;
    // With the anchor at 4 in 0 to 10 the share is 0.4, so a min_span of 2 gives 3.2 to 5.2.
    zoomed = {anchor - min_span * share, anchor + min_span * (1 - share)};
  }
  return widen_range(zoomed, min_span, range);
}

AxisRange shown_bounds(const std::optional<AxisRange>& remembered, AxisRange automatic,
                       double min_span) {
  // Computed first because the remembered bounds are widened against it.
  const AxisRange safe_automatic = widen_range(automatic, min_span, {0, min_span});
  return remembered ? widen_range(*remembered, min_span, safe_automatic) : safe_automatic;
}

}  // namespace quorvil
