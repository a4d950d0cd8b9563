// The visual style: the settings both themes share (apply_style), the dark and
// light styles with their colours, the colours ImGui's style has no slot for
// (Palette), and the small drawing helpers every pane uses.
//
// Index: Colours, Styles, Hover look, Helpers.
//
// Sizes: ImGui works in pixels; the interface is specified in points, which
// the zoom factor turns into pixels. Fonts and the style are scaled by the
// zoom already; fixed sizes in drawing code go through pt().
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "model/config.h"
#include "ui/imgui_guard.h"

namespace quorvil::ui {

// [SECTION] Colours

// Marks the active log tab, selected toolbar buttons and the theme menu's choice.
inline constexpr ImU32 kAccent = IM_COL32(0, 71, 128, 255);

inline constexpr ImU32 gray(int v, int alpha = 255) {
  return IM_COL32(v, v, v, alpha);
}

// Colours of the theme that ImGui's style cannot hold.
struct Palette {
  bool dark = false;
  ImU32 text = 0;            // widget text in every state
  ImU32 panel_fill = 0;      // side, top and central panels
  ImU32 window_fill = 0;     // floating windows
  ImU32 extreme_bg = 0;      // text fields, tables, the log tab bar
  ImU32 link = 0;            // hyperlinks
  ImU32 text_cursor = 0;     // the text cursor
  ImU32 hovered_fill = 0;    // widgets under the pointer
  ImU32 hovered_stroke = 0;  // outline of a hovered widget
  ImU32 active_stroke = 0;   // outline of a pressed widget
};

struct ThemeStyle {
  ImGuiStyle style;  // at zoom 1
  Palette palette;
};

// [SECTION] Styles

// The settings common to both themes, on a style that starts as ImGui's default
// of the theme: spacing, borders, scroll bars, grab sizes.
void apply_style(ImGuiStyle& style);

// ImGui's default dark (light) style, apply_style, then the theme's colours.
ThemeStyle theme_style(QuorvilTheme theme);

// The inner margin of popups, menus, combo lists and tooltips, in points on
// every side. ImGui takes a popup's padding from the style at the moment it
// opens, and panes draw with no window padding, so the popup guards of
// ui/imgui_guard apply this one (popup_padding) themselves.
inline constexpr float kPopupPadding = 5.0f;

// [SECTION] Hover look

// How a control drawn by our button helpers (ui/widgets, ui/cell_text) looks
// under the pointer, beyond the style's hover fill: an outline and a text
// colour of its own. At rest it shows neither.
struct HoverLook {
  float outline_width = 0.0f;  // pixels
  ImU32 outline = 0;
  ImU32 text = 0;
};

// The log table's look: a 0.4-point outline in the theme's hover outline
// colour, text (240, 240, 240) dark and (110, 110, 110) light.
HoverLook table_hover_look();

// Sets the look of hovered controls for its lifetime (scopes nest).
class HoverLookScope {
 public:
  explicit HoverLookScope(const HoverLook& look);
  ~HoverLookScope();
  HoverLookScope(const HoverLookScope&) = delete;
  HoverLookScope& operator=(const HoverLookScope&) = delete;

 private:
  std::optional<HoverLook> previous_;
};

// The look in force, or null outside any scope.
const HoverLook* hover_look();

// Draws the look's outline around the last item (call when it is hovered).
void draw_hover_outline(const HoverLook& look);

// [SECTION] Helpers

// Points to pixels at the current zoom.
float pt(float points);
float zoom_factor();
const Palette& palette();

// The body text size in pixels (12 points); a table row is 1.4 times that.
float font_row_height();
float table_row_height();

// One icon glyph as text; draw it with the icon font (ui/widgets: icon_label,
// icon_button), where it is 14 points.
std::string icon_text(char16_t glyph);

// A window's size and top-left position, in pixels.
struct Placement {
  ImVec2 size;
  ImVec2 pos;
};

// A box of `width` x `height` points centred on the screen.
Placement centered_rect(float width, float height);
// 900 x 400 points, its top-left 910 points left of and 440 points above the
// bottom-right corner of the available area ending at `available_max` (pixels).
Placement bottom_right_rect(ImVec2 available_max);

// Narrows drawing to the available content area of the current window for its
// lifetime (what the log view's table uses to stay within its space).
class AvailableClip {
 public:
  AvailableClip();
  AvailableClip(const AvailableClip&) = delete;
  AvailableClip& operator=(const AvailableClip&) = delete;

 private:
  ClipRectGuard clip_;
};

}  // namespace quorvil::ui
