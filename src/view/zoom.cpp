#include "view/zoom.h"

#include <algorithm>
#include <cmath>

namespace quorvil {

float zoom_step(float zoom, float delta) {
  const float moved = std::clamp(sane_zoom(zoom) + delta, kMinZoom, kMaxZoom);
  return static_cast<float>(std::round(static_cast<double>(moved) * 10.0) / 10.0);
}

float sane_zoom(float zoom) {
  if (std::isnan(zoom)) return 1.0f;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

}  // namespace quorvil
