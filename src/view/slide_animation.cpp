#include "view/slide_animation.h"

#include <algorithm>

namespace quorvil {

float SlideAnimation::update(bool open, UiTime now) {
  target_ = open;
  const float goal = open ? 1.0f : 0.0f;
  if (progress_ == goal || duration_.count() <= 0) {
    progress_ = goal;
    last_.reset();
    return progress_;
  }
  // The slide counts from the first frame that sees it, not from the last frame
  // drawn, which may lie long ago when frames are drawn on demand.
  if (!last_) {
    last_ = now;
    return progress_;
  }
  if (now > *last_) {
    const double step = std::chrono::duration<double>(now - *last_).count() /
                        std::chrono::duration<double>(duration_).count();
    const float moved = static_cast<float>(open ? progress_ + step : progress_ - step);
    progress_ = std::clamp(moved, 0.0f, 1.0f);
    last_ = now;
  }
  if (progress_ == goal) last_.reset();
  return progress_;
}

}  // namespace quorvil
