// When the window draws its next frame. Frames are drawn on demand: after
// input (a few frames, since a button acts on the frame of the release), when
// a tab's processor asks for one (and a couple more after it, since a layout
// learnt in one frame shows in the next: a table following the tail reaches
// the new end a frame after it sees the new lines), while something moves (a slide, a spinner, a
// queued bus message) and at a time a widget asked for (a toast's end). Every
// request is coalesced to at most one frame per display refresh, so a stream of
// processor batches cannot draw faster than the screen shows.
#pragma once

#include <chrono>
#include <optional>

#include "view/ui_clock.h"

namespace quorvil {

// What the frame just drawn asks of the next one.
struct FrameNeeds {
  bool continuous = false;   // draw the next frame as soon as the refresh allows
  std::optional<UiTime> at;  // draw a frame no later than this
  void request_at(UiTime when) {
    if (!at || when < *at) at = when;
  }
};

// The window's next step: draw now, or wait for events at most `timeout`
// (none: until an event arrives).
struct FrameWait {
  bool draw_now = false;
  std::optional<UiDuration> timeout;
};

class FramePacer {
 public:
  // One frame per 1/60 s at most (the refresh without vertical sync), and three
  // frames after each input.
  static constexpr UiDuration kDefaultInterval =
      std::chrono::duration_cast<UiDuration>(std::chrono::duration<double>(1.0 / 60.0));
  static constexpr int kFramesAfterInput = 3;
  static constexpr int kFramesAfterRepaint = 2;

  explicit FramePacer(UiDuration min_interval = kDefaultInterval,
                      int frames_after_input = kFramesAfterInput)
      : interval_(min_interval), frames_after_input_(frames_after_input) {}

  // An input event arrived (key, pointer, scroll, resize, focus, dropped file).
  void on_input() { input_frames_ = frames_after_input_; }

  // A frame was drawn at `now`; `needs` is what it asked for; `repainted`: it
  // was drawn for (or took) a repaint request, so new data reached it.
  void on_frame_drawn(UiTime now, const FrameNeeds& needs, bool repainted = false);

  // The next step at `now`; `repaint_requested` is the processors' flag.
  FrameWait next(UiTime now, bool repaint_requested) const;

  int input_frames_left() const { return input_frames_; }

 private:
  UiDuration interval_;
  int frames_after_input_;
  int input_frames_ = 1;    // the first frame is drawn at once
  int repaint_frames_ = 0;  // still to draw after the last repaint request
  std::optional<UiTime> last_frame_;
  FrameNeeds needs_;
};

// Something due every `period` (the settings save every 30 s).
class IntervalSchedule {
 public:
  IntervalSchedule(UiTime start, UiDuration period) : next_(start + period), period_(period) {}
  bool due(UiTime now) const { return now >= next_; }
  // Marks the work done at `now`; the next is one period later.
  void done(UiTime now) { next_ = now + period_; }
  UiTime next() const { return next_; }

 private:
  UiTime next_;
  UiDuration period_;
};

}  // namespace quorvil
