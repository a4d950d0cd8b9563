// The pod pane's history field: a drag-value field over the seconds of history a
// new log tab loads, shown as a short duration ("1d 2h 30m"). Dragging moves the
// value by 60 seconds per point; a click without dragging opens our own edit mode,
// where a typed duration is read by parse_since and clamped to 1 minute .. 31 days
// (ImGui's drag field can neither read such text nor clamp what is typed).
#pragma once

#include <cstdint>
#include <string>

#include "view/toast_list.h"

namespace quorvil::ui {

class SinceField {
 public:
  // Draws the field bound to `seconds`, `width` pixels wide; true when the value
  // changed. Typed text that is not a duration keeps the value and says why in an
  // error toast.
  bool draw(std::int64_t& seconds, float width, ToastList& toasts);

  bool editing() const { return editing_; }

 private:
  bool draw_drag(std::int64_t& seconds, float width);
  bool draw_edit(std::int64_t& seconds, float width, ToastList& toasts);
  void hover_text_of_last_item();

  bool editing_ = false;
  bool focus_pending_ = false;
  int awaiting_focus_ = 0;  // frames left for the edit field to get the keyboard
  bool dragged_ = false;
  std::string text_;     // the text being typed
  std::string initial_;  // the text the edit started with
};

}  // namespace quorvil::ui
