// Where the widgets of the last frame were: our widget wrappers (ui/widgets)
// record each button, menu entry, tab and text they draw with its visible
// label and rectangle, so that tests click by label and read what is shown.
// Recording is off unless a test driver turns it on.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvil::ui {

struct WidgetRecord {
  std::string kind;     // "button", "menu", "menu_item", "tab", "tab_close", "text", "heading", ...
  std::string label;    // as shown: an ImGui label without its "##" part
  ImVec2 min, max;      // clipped to what was visible
  bool active = false;  // selected, checked or the active tab

  ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// "Open##menu" -> "Open"; "Title###tab-3" -> "Title".
std::string_view visible_label(std::string_view label);

class WidgetRegistry {
 public:
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

  // Starts recording a frame.
  void begin_frame() { current_.clear(); }
  // Ends it: its records become the readable ones.
  void end_frame() { last_ = current_; }
  void record(std::string_view kind, std::string_view label, ImVec2 min, ImVec2 max,
              bool active = false);
  // The same for outside text, kept whole ("##" and all).
  void record_text(std::string_view kind, std::string_view text, ImVec2 min, ImVec2 max,
                   bool active = false);
  // Records the last ImGui item, clipped to the current clip rectangle.
  void record_last_item(std::string_view kind, std::string_view label, bool active = false);
  // The same for an item that shows outside text (a pod's or namespace's name): the
  // text is kept whole, "##" and all.
  void record_last_item_text(std::string_view kind, std::string_view text, bool active = false);

  // The records of the last complete frame.
  const std::vector<WidgetRecord>& last_frame() const { return last_; }
  // The records of the frame being drawn.
  const std::vector<WidgetRecord>& this_frame() const { return current_; }
  // The last record of the last complete frame with this label (and kind, when given).
  const WidgetRecord* find(std::string_view label, std::string_view kind = {}) const;

 private:
  bool enabled_ = false;
  std::vector<WidgetRecord> current_;
  std::vector<WidgetRecord> last_;
};

}  // namespace quorvil::ui
