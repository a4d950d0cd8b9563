/*
 * Turns the time a copy took into a capped pause before the next one.
 */
#include "view/refresh_pacer.h"

#include <algorithm>

namespace quorvil {

RefreshPacer::RefreshPacer(double share, UiDuration longest_wait)
    : wait_per_busy_(share > 0 && share <= 1 ? (1 - share) / share : 0),
      longest_wait_(longest_wait) {}

void RefreshPacer::ran(UiTime start, UiTime end) {
  const UiDuration took = std::max(end - start, UiDuration::zero());
  // A share of 0.2 gives factor 4, so a 10 ms copy waits 40 ms.
  const auto wait = std::chrono::duration_cast<UiDuration>(took * wait_per_busy_);
  next_ = end + std::min(wait, longest_wait_);
}

}  // namespace quorvil
