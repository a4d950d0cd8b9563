// Index: fit_window.
#include "view/window_fit.h"

#include <algorithm>

namespace quorvil {

// [SECTION] fit_window

WindowBox fit_window(const WindowBox& window, const WindowBox& area, float title_height) {
  WindowBox out = window;
  out.width = std::max(1.0f, std::min(window.width, area.width));
  out.height = std::max(1.0f, std::min(window.height, area.height));
  const float title = std::min(std::max(title_height, 0.0f), out.height);
  // Left and top win when the area is too small even for the title bar.
  out.x = std::max(area.x, std::min(window.x, area.right() - out.width));
  out.y = std::max(area.y, std::min(window.y, area.bottom() - title));
  return out;
}

}  // namespace quorvil
