// Index: draw, Drag mode, Edit mode.
#include "ui/since_field.h"

#include <imgui.h>

#include "ui/imgui_guard.h"
#include "ui/side_widgets.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "view/since_duration.h"

namespace quorvil::ui {
namespace {

// The drag field prints its format string: a '%' of the shown text must not start
// a conversion.
std::string as_format(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Frames the edit field may take to get the keyboard before it counts as left.
constexpr int kFocusFrames = 3;

}  // namespace

// [SECTION] draw

bool SinceField::draw(std::int64_t& seconds, float width, ToastList& toasts) {
  IdGuard id("since_field");
  return editing_ ? draw_edit(seconds, width, toasts) : draw_drag(seconds, width);
}

// [SECTION] Drag mode

bool SinceField::draw_drag(std::int64_t& seconds, float width) {
  double value = static_cast<double>(seconds);
  const double min = static_cast<double>(kSinceMin);
  const double max = static_cast<double>(kSinceMax);
  const std::string shown = format_since_value(value);
  const std::string format = as_format(shown);
  bool changed = false;
  {
    ItemWidthGuard w(width);
    // The speed is per point; ImGui moves the value per pixel of pointer movement.
    changed =
        ImGui::DragScalar("##since", ImGuiDataType_Double, &value,
                          static_cast<float>(kSinceDragSpeed) / zoom_factor(), &min, &max,
                          format.c_str(), ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  }
  record_item("drag_value", kSinceHoverText);
  record_item("drag_value_text", shown);
  hover_text_of_last_item();
  if (ImGui::IsItemActivated()) dragged_ = false;
  if (changed) {
    dragged_ = true;
    seconds = clamp_since(since_from_field_value(value));
  }
  // A click that moved nothing opens the edit mode, with the shown text to type over.
  if (ImGui::IsItemDeactivated() && !dragged_) {
    editing_ = true;
    focus_pending_ = true;
    text_ = shown;
    initial_ = shown;
  }
  return changed;
}

void SinceField::hover_text_of_last_item() {
  if (!ImGui::IsItemHovered() || ImGui::IsItemActive()) return;
  TooltipGuard tooltip;
  ImGui::TextUnformatted(kSinceHoverText.data(), kSinceHoverText.data() + kSinceHoverText.size());
}

// [SECTION] Edit mode

bool SinceField::draw_edit(std::int64_t& seconds, float width, ToastList& toasts) {
  // The focus asked for here takes the field in one of the next frames.
  if (focus_pending_) {
    ImGui::SetKeyboardFocusHere();
    focus_pending_ = false;
    awaiting_focus_ = kFocusFrames;
  }
  bool enter = false;
  {
    ItemWidthGuard w(width);
    enter =
        ImGui::InputText("##since_text", text_.data(), text_.capacity() + 1,
                         ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll |
                             ImGuiInputTextFlags_CallbackResize,
                         string_resize_callback, &text_);
  }
  const bool active = ImGui::IsItemActive();
  record_item("text_field", kSinceHoverText, active);
  hover_text_of_last_item();
  if (active) awaiting_focus_ = 0;
  if (awaiting_focus_ > 0 && !active) {
    --awaiting_focus_;
    return false;
  }
  const bool left = !active;
  if (!enter && !left) return false;

  editing_ = false;
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return false;
  if (text_ == initial_) return false;
  auto parsed = parse_since_field(text_);
  if (!parsed) {
    toasts.error(parsed.error().message());
    return false;
  }
  const bool changed = *parsed != seconds;
  seconds = *parsed;
  return changed;
}

}  // namespace quorvil::ui
