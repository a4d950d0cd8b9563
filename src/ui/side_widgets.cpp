// Index: Recording, text_field, tick_with_text, entry_selectable, centered_text, wrapped_text,
// problem_note, busy_spinner.
#include "ui/side_widgets.h"

#include <algorithm>

#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {

// [SECTION] Recording

void record_item(std::string_view kind, std::string_view label, bool active) {
  // Describes the item drawn last, so it has to be called straight after the widget and before
  // anything else is submitted.
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item_text(kind, label, active);
  }
}

// [SECTION] text_field

bool text_field(const char* id, std::string& value, const char* hint, float width) {
  // A width of zero or less takes all the room left in the line.
  ItemWidthGuard w(width > 0.0f ? width : ImGui::GetContentRegionAvail().x);
  // ImGui edits the string's own buffer. The size passed is the capacity plus the terminator, and
  // the callback gets the string itself so that it can grow when the text needs more.
  const bool changed =
      ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize, string_resize_callback, &value);
  record_item("text_field", hint, ImGui::IsItemActive());
  return changed;
}

// [SECTION] tick_with_text

bool tick_with_text(bool& value, std::string_view text) {
  // The id is the same for every tick, so callers drawing several in one window need an id scope
  // around each.
  bool changed = ImGui::Checkbox("##tick", &value);
  record_item("checkbox", text, value);
  ImGui::SameLine();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  // The text acts as part of the checkbox. The `changed` check keeps one frame from flipping the
  // value twice.
  if (!changed && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    value = !value;
    changed = true;
  }
  return changed;
}

// [SECTION] entry_selectable

bool entry_selectable(std::string_view text, bool selected) {
  // The fixed hidden id needs a scope per entry; the text is painted on top, so "##" in it is
  // shown and not parsed.
  const bool clicked = ImGui::Selectable("##entry", selected, 0, {0, ImGui::GetTextLineHeight()});
  const ImVec2 min = ImGui::GetItemRectMin();
  ImGui::GetWindowDrawList()->AddText(min, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                      text.data() + text.size());
  record_item("selectable", text, selected);
  return clicked;
}

// [SECTION] centered_text

void centered_text(std::string_view text) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // In a width of 200, a text of 80 starts 60 in. One of 240 would start at -20, so it is held at
  // the cursor and its beginning stays visible.
  ImGui::SetCursorScreenPos({pos.x + std::max(0.0f, (avail.x - size.x) / 2),
                             pos.y + std::max(0.0f, (avail.y - size.y) / 2)});
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  record_item("text", text);
}

// [SECTION] wrapped_text

void wrapped_text(std::string_view text) {
  // The wrap position is local to the window; the text never takes a format.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, ImGui::GetContentRegionAvail().x));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  record_item("text", text);
}

// [SECTION] problem_note

void problem_note(std::string_view title, std::string_view reason, std::string_view hint) {
  {
    // The guard's scope covers the title only; reason and hint keep the normal text colour.
    StyleColorGuard red(ImGuiCol_Text, IM_COL32(200, 40, 40, 255));
    wrapped_text(title);
  }
  if (!reason.empty()) wrapped_text(reason);
  if (!hint.empty()) {
    ImGui::Spacing();
    wrapped_text(hint);
  }
}

// [SECTION] busy_spinner

void spinner_at(ImVec2 centre, float radius, std::string_view label) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The angle grows by 6 radians a second, about one turn a second, and the arc of 4.2 radians
  // covers two thirds of the circle.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  draw->PathArcTo(centre, radius, start, start + 4.2f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, pt(2));
  if (UiHost* host = UiHost::current()) {
    if (host->registry().enabled()) {
      // Path drawing creates no ImGui item, so the rectangle is passed explicitly.
      host->registry().record("spinner", label, {centre.x - radius, centre.y - radius},
                              {centre.x + radius, centre.y + radius});
    }
    // The arc moves only when a frame is drawn, so each frame asks for the next.
    host->request_frame();
  }
}

void busy_spinner() {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float radius = pt(10);
  // Half the free height, but at least the radius: with a radius of 10 and 12 of height the centre
  // lies 10 down and not 6, so the circle does not rise above the cursor.
  spinner_at({pos.x + avail.x / 2, pos.y + std::max(radius, avail.y / 2)}, radius, "Loading");
}

}  // namespace quorvil::ui
