// The progress of a panel that slides open and shut (the side panel): 0 shut,
// 1 open, moving linearly towards its target over a fixed time.
#pragma once

#include <chrono>
#include <optional>

#include "view/ui_clock.h"

namespace quorvil {

// The toolkit's usual animation time: one twelfth of a second.
inline constexpr UiDuration kSlideTime =
    std::chrono::duration_cast<UiDuration>(std::chrono::duration<double>(1.0 / 12.0));

class SlideAnimation {
 public:
  // Starts at rest in the given state: the first frame shows no slide.
  explicit SlideAnimation(bool open, UiDuration duration = kSlideTime)
      : progress_(open ? 1.0f : 0.0f), duration_(duration) {}

  // Moves towards `open` by the time passed since the last update; returns the
  // progress. Time that runs backwards moves nothing.
  float update(bool open, UiTime now);

  float progress() const { return progress_; }
  // True while the progress has not reached the last target.
  bool running() const { return target_ ? progress_ != (*target_ ? 1.0f : 0.0f) : false; }

 private:
  float progress_;
  UiDuration duration_;
  std::optional<UiTime> last_;
  std::optional<bool> target_;
};

}  // namespace quorvil
