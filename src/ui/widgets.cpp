// Index: Recording, Buttons, Menus, Text, Tooltips, Text input.
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/fonts.h"
#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {

// [SECTION] Recording

namespace detail {

// Takes the rectangle of the last ImGui item, so the wrappers call it right after their widget and
// before a tooltip or another item.
void record(std::string_view kind, std::string_view label, bool active) {
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item(kind, label, active);
  }
}

ImFont* font(FontRole role) {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->fonts().get(role) : nullptr;
}

}  // namespace detail

namespace {

using detail::font;
using detail::record;

}  // namespace

// [SECTION] Buttons

bool button(const char* label, ImVec2 size) {
  const bool clicked = ImGui::Button(label, size);
  record("button", label);
  return clicked;
}

bool frameless_button(const char* label, ImVec2 size) {
  // Only the resting fill is made transparent; the hovered and pressed fills keep the style's
  // colours.
  StyleColorGuard colours(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  const bool clicked = hover_look_button(label, size);
  record("button", label);
  return clicked;
}

bool hover_look_button(const char* label, ImVec2 size) {
  const HoverLook* look = hover_look();
  if (look == nullptr) return ImGui::Button(label, size);
  // ImGui picks the text colour before it knows the button is hovered: the
  // button is drawn without text, and the text is drawn here once it is known.
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  // The text colour had to be read before this block: inside it the style's text colour is
  // transparent, and the label drawn later would be invisible.
  bool clicked = false;
  {
    StyleColorGuard no_text(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    clicked = ImGui::Button(label, size);
  }
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // Stops at "##", as ImGui does for its own labels, so the id part is neither measured nor drawn.
  const char* end = ImGui::FindRenderedTextEnd(label);
  const ImVec2 text_size = ImGui::CalcTextSize(label, end);
  const ImVec2 align = ImGui::GetStyle().ButtonTextAlign;
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // Places the text as the style aligns it: in a button 100 wide with padding 8, a text of 40
  // leaves 44 spare, and an alignment of 0.5 starts it at 8 + 22 = 30. A text too large for the
  // button starts at the padding, where the clip below cuts off its end.
  const ImVec2 pos{
      min.x + pad.x + std::max(0.0f, max.x - min.x - 2 * pad.x - text_size.x) * align.x,
      min.y + pad.y + std::max(0.0f, max.y - min.y - 2 * pad.y - text_size.y) * align.y};
  {
    ClipRectGuard clip(min, max, true);
    ImGui::GetWindowDrawList()->AddText(pos, hovered ? look->text : text_colour, label, end);
  }
  // Drawn after the clip has ended, so the outline is not cut at the button's edge.
  if (hovered) draw_hover_outline(*look);
  return clicked;
}

bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
  const bool clicked = ImGui::Selectable(label, selected, flags, size);
  record("selectable", label, selected);
  return clicked;
}

bool checkbox(const char* label, bool* value) {
  const bool changed = ImGui::Checkbox(label, value);
  // Reads the value after ImGui may have flipped it, so the record shows the new state in the
  // frame of the click.
  record("checkbox", label, *value);
  return changed;
}

bool radio_button(const char* label, bool active) {
  const bool clicked = ImGui::RadioButton(label, active);
  // Records the state passed in: a click shows up here only once the caller has changed its
  // selection and draws again.
  record("radio", label, active);
  return clicked;
}

bool icon_button(char16_t glyph, const char* hover_text, bool filled, std::optional<ImU32> color,
                 const char* id) {
  // The hover text doubles as the id when none is given, so two buttons with the same glyph and
  // hover text in one id scope need ids of their own. The hover text must not be null; the id may
  // be.
  const std::string label = icon_text(glyph) + "##" + (id != nullptr ? id : hover_text);
  bool clicked = false;
  {
    FontGuard f(font(filled ? FontRole::IconFill : FontRole::Icon));
    StyleColorGuard colours(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    // Has to be pushed before the button is drawn, because hover_look_button reads the current
    // text colour for its own label.
    if (color) colours.push(ImGuiCol_Text, *color);
    clicked = hover_look_button(label.c_str());
  }
  // Recorded under the hover text, as the label itself shows just a glyph. The icon font's guard
  // has ended by now, so the tooltip is not set in that font.
  record("icon_button", hover_text);
  hover_tooltip(hover_text);
  return clicked;
}

bool link(std::string_view t) {
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  bool clicked = false;
  {
    const std::string key(t);
    // The text serves as the id scope, so links with different texts stay apart although each
    // button is called "link"; equal texts in the same scope would share an id.
    IdGuard id(key);
    // ImGui does not accept an invisible button of zero size, so an empty text still gets one
    // pixel each way. This item also takes up the layout space, which the text drawn through the
    // draw list does not.
    clicked = ImGui::InvisibleButton("link", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
  }
  const bool hovered = ImGui::IsItemHovered();
  const ImU32 colour = UiHost::current() != nullptr ? UiHost::current()->palette().link
                                                    : ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddText(pos, colour, begin, end);
  if (hovered) {
    draw->AddLine({pos.x, pos.y + size.y}, {pos.x + size.x, pos.y + size.y}, colour);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  record("link", t);
  return clicked;
}

// [SECTION] Menus

Menu::Menu(const char* label, bool enabled) : guard_(label, enabled) {
  // Recorded whether or not the menu is open; the active flag tells which.
  record("menu", label, static_cast<bool>(guard_));
}

bool menu_item(const char* label, const char* shortcut, bool selected, bool enabled,
               bool closes_menu) {
  // With the flag set, a click leaves the menu open, so several entries can be switched in a row.
  // Push and pop hang on the same condition and must stay paired.
  if (!closes_menu) ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true);
  const bool clicked = ImGui::MenuItem(label, shortcut, selected, enabled);
  if (!closes_menu) ImGui::PopItemFlag();
  record("menu_item", label, selected);
  return clicked;
}

// [SECTION] Text

void text(std::string_view t) {
  // Passing both ends lets the view lack a terminating zero, and a "%" in the text is not read as
  // a format.
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  record("text", t);
}

void text_colored(ImU32 color, std::string_view t) {
  StyleColorGuard c(ImGuiCol_Text, color);
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  // The kind is the same as for plain text, so a lookup finds the words whatever their colour.
  record("text", t);
}

void heading(std::string_view t) {
  FontGuard f(font(FontRole::Heading));
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  record("heading", t);
}

void centered_heading(std::string_view t, ImVec2 min, ImVec2 max) {
  FontGuard f(font(FontRole::Heading));
  const ImVec2 size = ImGui::CalcTextSize(t.data(), t.data() + t.size());
  // Centres in the rectangle in screen coordinates: between 100 and 500, a text of 100 starts at
  // (600 - 100) / 2 = 250. A text larger than the rectangle sticks out equally on both sides.
  ImGui::SetCursorScreenPos({(min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f});
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
  record("heading", t);
}

// Leaves no record in the registry, unlike the other text helpers here.
void icon_label(char16_t glyph, std::optional<ImU32> color, bool filled) {
  FontGuard f(font(filled ? FontRole::IconFill : FontRole::Icon));
  StyleColorGuard c;
  if (color) c.push(ImGuiCol_Text, *color);
  const std::string t = icon_text(glyph);
  ImGui::TextUnformatted(t.c_str());
}

// [SECTION] Tooltips

void hover_tooltip(std::string_view t) {
  // Refers to the item submitted last, so it must be called directly after the widget it explains.
  if (t.empty() || !ImGui::IsItemHovered()) return;
  TooltipGuard tooltip;
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
}

// [SECTION] Text input

int string_resize_callback(ImGuiInputTextCallbackData* data) {
  // ImGui sends this event when the text needs a buffer of another size. The user data must be the
  // very string whose buffer the input field edits.
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    // Resizing may move the string's storage, so ImGui must be given the new address or it would
    // go on writing to the old one. The length leaves out the terminating zero, for which the
    // string keeps room itself.
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace quorvil::ui
