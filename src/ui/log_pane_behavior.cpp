// Index: Colours, draw_log_tab, tab_context_menu, Removals.
#include "ui/log_pane_behavior.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>

#include "core/logging.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

constexpr const char* kLog = "quorvil::log_pane_behavior";

void record(std::string_view kind, std::string_view label, ImVec2 min, ImVec2 max, bool active) {
  // Rectangles are reported only while a host exists and its registry is enabled; otherwise the
  // call does nothing.
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record(kind, label, min, max, active);
  }
}

}  // namespace

// [SECTION] Colours

TileColors pane_tree_colors(ImU32 tab_bar) {
  const Palette& p = palette();
  TileColors c;
  c.tab_bar = tab_bar;
  c.active_tab_bg = kAccent;
  // Zero alpha lets the tab bar show through inactive tabs.
  c.inactive_tab_bg = IM_COL32(0, 0, 0, 0);
  c.splitter = tab_bar;
  c.splitter_hovered = p.text;
  c.splitter_active = p.text;
  c.drop_preview = IM_COL32(0, 71, 128, 96);
  c.tab_text = p.text;
  c.active_tab_text = IM_COL32_WHITE;
  return c;
}

TileColors LogPaneBehavior::colors() const {
  const Palette& p = palette();
  // Only the drop preview and the tab text differ from the shared pane colours. The preview's red
  // is stored as 70 because 70 * 128 / 255 is about 35.
  TileColors c = pane_tree_colors(p.extreme_bg);
  // RGBA (35, 71, 99, 128) with its colour premultiplied by its alpha.
  c.drop_preview = IM_COL32(70, 142, 198, 128);
  c.tab_text = p.dark ? IM_COL32_WHITE : IM_COL32(41, 41, 41, 255);
  return c;
}

TileColors SidebarPaneBehavior::colors() const {
  const Palette& p = palette();
  // The result colours both the tab bar and the idle splitter, so the two match until the splitter
  // is hovered or dragged.
  return pane_tree_colors(p.dark ? p.extreme_bg : linear_scaled(p.panel_fill, 0.8f));
}

// [SECTION] draw_log_tab

TabResponse LogPaneBehavior::tab_ui(TileLayout& layout, TileId tile, ImVec2 pos, float height,
                                    ImGuiID id, const TabState& state) {
  const std::string title = tab_title(layout, tile);
  const char* begin = title.data();
  const char* end = begin + title.size();
  const ImVec2 title_size = ImGui::CalcTextSize(begin, end);
  const float title_w = std::min(title_size.x, pt(200));
  // Side of the square close button, taken from the text height: a title 13 pixels high gives 10.
  const float s = title_size.y / 1.3f;
  const float spacing_x = ImGui::GetStyle().ItemSpacing.x;
  // If pt(n) equals n, a title 100 wide with s 10 and spacing 8 gives 100 + 16 + 10 + 8 + 8 = 142.
  // The strip for the close button below takes 26 of that, leaving 116, so the centred title has 8
  // on each side.
  const ImRect bb(pos, {pos.x + title_w + pt(16) + s + pt(8) + spacing_x, pos.y + height});
  TabResponse out{bb.Min, bb.Max, false};
  // Space is reserved before the clipping test, so a tab out of view still takes its place in the
  // row.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, id)) return out;
  bool hovered = false, held = false;
  // The tab reacts when the mouse goes down. Overlap is allowed because the close button lies
  // inside this rectangle and has to be able to take the hover.
  out.clicked = ImGui::ButtonBehavior(
      bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap | ImGuiButtonFlags_PressedOnClick);
  ImGui::SetItemAllowOverlap();
  record("tab", title, bb.Min, bb.Max, state.active);

  // IsItemHovered asks about the last submitted item, so the tooltip and right-click tests have to
  // come before the close button's ItemAdd.
  if (ImGui::IsItemHovered() && layout.is_pane(tile)) {
    if (Pane* p = pane(tile)) {
      if (auto hover = p->hover_text(PaneArea{bb.Min, bb.Max})) {
        TooltipGuard tooltip;
        draw_rich_text(*hover);
      }
    }
  }
  if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    ImGui::OpenPopup("tab_menu");
  {
    // ImGui closes a popup that is not begun every frame, so the menu is submitted ahead of the
    // early return for dragged tabs.
    PopupGuard menu("tab_menu");
    if (menu) tab_context_menu(layout, tile);
  }

  // A dragged tab paints nothing here and gets no close button, but its rectangle and click are
  // still returned.
  if (!ImGui::IsRectVisible(bb.Min, bb.Max) || state.dragged) return out;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (state.active) {
    draw->AddRectFilled(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f), kAccent);
  }
  const float close_right = bb.Max.x - pt(8);
  const float mid_y = (bb.Min.y + bb.Max.y) / 2;
  const ImRect close(ImVec2(close_right - s, mid_y - s / 2), ImVec2(close_right, mid_y + s / 2));
  // Hashed with the current ID stack, as "tab_menu" is, so only the ids already pushed tell one
  // tab's button from another's.
  const ImGuiID close_id = ImGui::GetID("close_button");
  bool close_hovered = false, close_held = false, close_clicked = false;
  if (ImGui::ItemAdd(close, close_id)) {
    // With default flags the button fires on release over the cross, unlike the tab itself.
    close_clicked = ImGui::ButtonBehavior(close, close_id, &close_hovered, &close_held);
  }
  record("tab_close", title, close.Min, close.Max, state.active);
  if (close_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  const ImU32 text = state.active || palette().dark ? IM_COL32_WHITE : IM_COL32(41, 41, 41, 255);
  const float strip = s + pt(8) + spacing_x;
  const ImRect title_area(bb.Min, ImVec2(bb.Max.x - strip, bb.Max.y));
  const ImVec2 title_pos(title_area.Min.x + (title_area.GetWidth() - title_w) / 2,
                         title_area.Min.y + (title_area.GetHeight() - title_size.y) / 2);
  {
    StyleColorGuard colour(ImGuiCol_Text, text);
    // title_size is the full, uncapped size: when it is wider than title_w, the text is cut with
    // an ellipsis.
    ImGui::RenderTextEllipsis(draw, title_pos, ImVec2(title_pos.x + title_w, bb.Max.y),
                              title_pos.x + title_w, title_pos.x + title_w, begin, end,
                              &title_size);
  }
  if (close_hovered) {
    draw->AddRectFilled(close.Min - ImVec2(pt(4), pt(4)), close.Max + ImVec2(pt(4), pt(4)),
                        palette().hovered_fill, pt(4));
  }
  // An inactive tab shows its cross only under the mouse, though the button area is there all the
  // time.
  if (close_hovered || state.active) {
    const std::string cross = utf8_of(icon::kClose);
    const ImVec2 glyph = ImGui::CalcTextSize(cross.c_str());
    draw->AddText(close.GetCenter() - glyph * 0.5f, text, cross.c_str());
    record("tab_close_glyph", title, close.Min, close.Max, state.active);
  }
  if (close_clicked) {
    QLOG_INFO(kLog, "Close tab: {}", tile_label(tile));
    // The close is only noted here; the layout being drawn stays unchanged.
    close_request = tile;
  }
  return out;
}

// [SECTION] tab_context_menu

void LogPaneBehavior::tab_context_menu(const TileLayout& layout, TileId tile) {
  if (button("Close all")) {
    // Takes every id of the layout, whereas "Close others" goes through pane ids only. Both just
    // queue, and apply_menu_removals does the removing.
    for (TileId id : layout.ids()) menu_removals.push_back(id);
    ImGui::CloseCurrentPopup();
  }
  if (button("Close others")) {
    for (TileId id : layout.pane_ids()) {
      if (id != tile) menu_removals.push_back(id);
    }
    ImGui::CloseCurrentPopup();
  }
}

// [SECTION] Removals

void LogPaneBehavior::apply_menu_removals() {
  remove_tiles(tree(), menu_removals, bus());
  // Emptied so that the next call does not remove the same tiles again.
  menu_removals.clear();
}

}  // namespace quorvil::ui
