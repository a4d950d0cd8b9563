// Our wrappers of the ImGui widgets the interface uses. Each draws the widget
// and records its label and rectangle in the widget registry (when a test
// turned it on), which is how the headless tests find and click things.
// Outside text (names, messages, paths) is never a format string here: the
// text widgets print it as it is.
//
// Index: Buttons, Menus, Text, Tooltips, Text input, Detail.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/fonts.h"
#include "ui/imgui_guard.h"

namespace quorvil::ui {

// [SECTION] Buttons

bool button(const char* label, ImVec2 size = {0, 0});
// A button with no fill until the pointer is over it.
bool frameless_button(const char* label, ImVec2 size = {0, 0});
// ImGui's button (not recorded) in the hover look of the current scope, if any
// (ui/style: HoverLookScope): its text in the look's colour and the outline
// while the pointer is over it.
bool hover_look_button(const char* label, ImVec2 size = {0, 0});
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0,
                ImVec2 size = {0, 0});
bool checkbox(const char* label, bool* value);
bool radio_button(const char* label, bool active);
// One icon glyph (14 points, the "phosphor" font, or "phosphor-fill" when
// `filled`) as a frameless button; `hover_text` is its tooltip and its label
// in the registry. `id` keeps two buttons with one glyph apart.
bool icon_button(char16_t glyph, const char* hover_text, bool filled = false,
                 std::optional<ImU32> color = std::nullopt, const char* id = nullptr);

// Text shown as a web link: the theme's link colour, underlined and with a
// hand pointer while hovered. True when clicked. The caller decides what it
// opens; `text` is drawn as it is and may come from outside.
bool link(std::string_view text);

// [SECTION] Menus

// A menu of the menu bar or a submenu; its entries are drawn while it is open.
class Menu {
 public:
  explicit Menu(const char* label, bool enabled = true);
  explicit operator bool() const { return static_cast<bool>(guard_); }

 private:
  MenuGuard guard_;
};

// An entry of an open menu with its shortcut text; a click closes the menu
// unless `closes_menu` is false.
bool menu_item(const char* label, const char* shortcut = nullptr, bool selected = false,
               bool enabled = true, bool closes_menu = true);

// [SECTION] Text

void text(std::string_view text);
void text_colored(ImU32 color, std::string_view text);
// Heading size (16 points).
void heading(std::string_view text);
// A heading centred in the rectangle [min, max].
void centered_heading(std::string_view text, ImVec2 min, ImVec2 max);
// One icon glyph as text in the icon font.
void icon_label(char16_t glyph, std::optional<ImU32> color = std::nullopt, bool filled = false);

// [SECTION] Tooltips

// Shows `text` as the tooltip of the last item while the pointer rests on it.
void hover_tooltip(std::string_view text);

// [SECTION] Text input

// The input-text callback that lets a field edit a std::string of any length: pass
// it with ImGuiInputTextFlags_CallbackResize and the string as user data, and the
// string's capacity + 1 as the buffer size.
int string_resize_callback(ImGuiInputTextCallbackData* data);

// [SECTION] Detail

// Shared by the wrappers here and by views that draw their own ImGui items.
namespace detail {

// Records the last item in the widget registry when a test turned it on.
void record(std::string_view kind, std::string_view label, bool active = false);
// The current host's font for `role`; null (ImGui's default) with no host.
ImFont* font(FontRole role);

}  // namespace detail

}  // namespace quorvil::ui
