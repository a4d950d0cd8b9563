// Index: apply_style, Theme colours, Popup padding, Hover look, Helpers.
#include "ui/style.h"

#include <cmath>

#include "ui/fonts.h"
#include "ui/ui_host.h"

namespace quorvil::ui {
namespace {

// Builds an opaque colour from 0 to 255 channels in the float form that the style's Colors hold.
// Palette fields are packed ImU32 values instead and come from gray() or IM_COL32.
ImVec4 rgb(int r, int g, int b) {
  return ImGui::ColorConvertU32ToFloat4(IM_COL32(r, g, b, 255));
}
ImVec4 grey(int v) {
  return rgb(v, v, v);
}

// The colour slots that show widget text in its states.
void set_text_colours(ImGuiStyle& s, const ImVec4& text) {
  s.Colors[ImGuiCol_Text] = text;
}

// Gives buttons, headers, frames and tabs one shared hover fill. It has to run after ImGui's
// StyleColors call, which would overwrite these slots.
void set_hovered(ImGuiStyle& s, const ImVec4& fill) {
  for (ImGuiCol c : {ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_FrameBgHovered,
                     ImGuiCol_TabHovered}) {
    s.Colors[c] = fill;
  }
}

}  // namespace

// [SECTION] apply_style

void apply_style(ImGuiStyle& s) {
  // Thin window borders, no resize grips drawn, square-ish widgets.
  s.WindowBorderSize = 0.5f;
  s.PopupBorderSize = 0.5f;
  s.ChildBorderSize = 0.0f;
  s.FrameBorderSize = 0.0f;  // no outline on hovered widgets
  s.WindowRounding = 4.0f;
  s.PopupRounding = 4.0f;
  s.FrameRounding = 2.0f;
  s.GrabRounding = 2.0f;
  s.TabRounding = 0.0f;
  // Scroll bars: 8 wide, handles at least 20 long.
  s.ScrollbarSize = 8.0f;
  // Half the bar's width of 8, so the ends of a handle are fully round.
  s.ScrollbarRounding = 4.0f;
  s.GrabMinSize = 20.0f;
  s.Colors[ImGuiCol_TextSelectedBg] = grey(210);
}

// [SECTION] Theme colours

ThemeStyle theme_style(QuorvilTheme theme) {
  ThemeStyle out;
  ImGuiStyle& s = out.style;
  Palette& p = out.palette;
  if (theme == QuorvilTheme::Dark) {
    ImGui::StyleColorsDark(&s);
    // Runs between ImGui's defaults and the theme's own colours. It also writes the selection
    // colour (210), so the dark value of 80 below must come later or selected text would get the
    // light grey.
    apply_style(s);
    set_text_colours(s, grey(200));
    set_hovered(s, grey(71));
    s.Colors[ImGuiCol_Button] = rgb(28, 27, 27);
    s.Colors[ImGuiCol_ButtonActive] = grey(30);
    s.Colors[ImGuiCol_FrameBgActive] = grey(30);
    s.Colors[ImGuiCol_HeaderActive] = grey(30);
    s.Colors[ImGuiCol_Header] = grey(80);
    s.Colors[ImGuiCol_TextSelectedBg] = grey(80);
    s.Colors[ImGuiCol_FrameBg] = rgb(28, 27, 27);
    s.Colors[ImGuiCol_WindowBg] = grey(26);
    s.Colors[ImGuiCol_PopupBg] = grey(26);
    // Fully transparent, so a child window shows the fill of the window it sits in.
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_MenuBarBg] = rgb(22, 21, 21);
    s.Colors[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_Border] = grey(60);
    p.dark = true;
    p.text = gray(200);
    p.panel_fill = IM_COL32(22, 21, 21, 255);
    p.window_fill = gray(26);
    p.extreme_bg = IM_COL32(28, 27, 27, 255);
    p.link = IM_COL32(70, 141, 198, 255);
    p.text_cursor = gray(255);
    p.hovered_fill = gray(71);
    p.hovered_stroke = gray(90);
    p.active_stroke = gray(90);
  } else {
    ImGui::StyleColorsLight(&s);
    apply_style(s);
    set_text_colours(s, grey(41));
    set_hovered(s, grey(210));
    s.Colors[ImGuiCol_Header] = grey(210);
    s.Colors[ImGuiCol_TextSelectedBg] = grey(210);
    // Text fields, tables and the log tab bar are white.
    s.Colors[ImGuiCol_FrameBg] = grey(255);
    s.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    p.dark = false;
    p.text = gray(41);
    // Panels and windows a shade lighter than ImGui's own light grey (240).
    s.Colors[ImGuiCol_WindowBg] = grey(248);
    s.Colors[ImGuiCol_PopupBg] = grey(248);
    s.Colors[ImGuiCol_MenuBarBg] = grey(248);
    p.panel_fill = gray(248);
    p.window_fill = gray(248);
    p.extreme_bg = gray(255);
    p.link = kAccent;
    p.text_cursor = gray(0);
    p.hovered_fill = gray(210);
    // Light outlines reuse the border colour StyleColorsLight has set, since this branch leaves
    // that slot alone; its alpha is kept in the packed value.
    p.hovered_stroke = ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Border]);
    p.active_stroke = ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Border]);
  }
  return out;
}

// [SECTION] Popup padding

ImVec2 popup_padding() {
  return {pt(kPopupPadding), pt(kPopupPadding)};
}

// [SECTION] Hover look

HoverLook table_hover_look() {
  const Palette& p = palette();
  return {pt(0.4f), p.hovered_stroke, p.dark ? gray(240) : gray(110)};
}

HoverLookScope::HoverLookScope(const HoverLook& look) {
  // Keeps the look that was in force so the destructor can put it back. Nested scopes must
  // therefore end in reverse order. Without a current host nothing is installed and previous_
  // stays empty.
  if (UiHost* host = UiHost::current()) previous_ = host->exchange_hover_look(look);
}

HoverLookScope::~HoverLookScope() {
  if (UiHost* host = UiHost::current()) host->exchange_hover_look(previous_);
}

const HoverLook* hover_look() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->hover_look() : nullptr;
}

void draw_hover_outline(const HoverLook& look) {
  // A default HoverLook has width 0 and so draws no outline.
  if (look.outline_width <= 0.0f) return;
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                      look.outline, ImGui::GetStyle().FrameRounding, 0,
                                      look.outline_width);
}

// [SECTION] Helpers

float zoom_factor() {
  // With no current host the zoom counts as 1, and pt() then returns its argument unchanged.
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->zoom() : 1.0f;
}

float pt(float points) {
  return points * zoom_factor();
}

const Palette& palette() {
  // The result is a reference, so the light fallback for calls without a host is a static that
  // outlives the call. theme_style() must not call palette(), or this initialisation would
  // re-enter itself.
  static const Palette kNone = theme_style(QuorvilTheme::Light).palette;
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->palette() : kNone;
}

float font_row_height() {
  return pt(kBodyFontSize);
}
float table_row_height() {
  return font_row_height() * 1.4f;
}

std::string icon_text(char16_t glyph) {
  return utf8_of(glyph);
}

Placement centered_rect(float width, float height) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImVec2 size{pt(width), pt(height)};
  // At zoom 2 on a 1280 x 720 screen, a box of 400 x 200 points becomes 800 x 400 pixels with its
  // corner at (240, 160).
  return {size, {screen.x * 0.5f - size.x * 0.5f, screen.y * 0.5f - size.y * 0.5f}};
}

Placement bottom_right_rect(ImVec2 available_max) {
  // Offsets of 910 and 440 against a size of 900 x 400 leave 10 points free on the right and 40
  // below.
  return {{pt(900), pt(400)}, {available_max.x - pt(910), available_max.y - pt(440)}};
}

namespace {
// Bottom-right corner of the free content area in screen pixels. It depends on the cursor, so an
// AvailableClip covers only what lies beyond the cursor's position when it is constructed.
ImVec2 content_max() {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  return {pos.x + avail.x, pos.y + avail.y};
}
}  // namespace

AvailableClip::AvailableClip() : clip_(ImGui::GetCursorScreenPos(), content_max(), true) {}

}  // namespace quorvil::ui
