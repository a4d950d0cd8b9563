/*
 * Counts down the frames still owed after input or a repaint, and weighs them with the last
 * frame's needs and the repaint flag to choose between drawing now, waiting for a set time and
 * waiting for events.
 */
#include "view/frame_pacer.h"

#include <algorithm>

namespace quorvil {

void FramePacer::on_frame_drawn(UiTime now, const FrameNeeds& needs, bool repainted) {
  last_frame_ = now;
  needs_ = needs;
  if (input_frames_ > 0) --input_frames_;
  if (repainted) {
    repaint_frames_ = kFramesAfterRepaint;
  } else if (repaint_frames_ > 0) {
    --repaint_frames_;
  }
}

FrameWait FramePacer::next(UiTime now, bool repaint_requested) const {
  const bool timed_out = needs_.at && now >= *needs_.at;
  const bool wanted = input_frames_ > 0 || repaint_frames_ > 0 || needs_.continuous ||
                      repaint_requested || timed_out;
  if (wanted) {
    // Until a first frame is drawn there is no interval to keep, so it goes out at once.
    if (!last_frame_ || now >= *last_frame_ + interval_) return {true, std::nullopt};
    return {false, *last_frame_ + interval_ - now};
  }
  if (needs_.at) return {false, std::max(UiDuration::zero(), *needs_.at - now)};
  return {false, std::nullopt};
}

}  // namespace quorvil
