// Index: scroll_to_show.
#include "view/tab_strip.h"

#include <algorithm>

namespace quorvil {

// [SECTION] scroll_to_show

float scroll_to_show(float scroll, float left, float right, float strip_width, float max_scroll) {
  float out = scroll;
  if (right - out > strip_width) out = right - strip_width;
  // The left edge is tested last so that it wins when the tab is wider than the strip.
  if (left < out) out = left;
  return std::clamp(out, 0.0f, std::max(0.0f, max_scroll));
}

}  // namespace quorvil
