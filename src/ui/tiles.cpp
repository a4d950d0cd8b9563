// Index: Titles, Default tab, draw_tiles, Colours.
#include "ui/tiles.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "view/tab_strip.h"

namespace quorvil::ui {
namespace {

// Reports a rectangle to the headless driver, and does nothing without a host or while its
// registry is off, so drawing code can call it unconditionally. The rectangle is passed in because
// tabs are placed by hand.
void record(std::string_view kind, std::string_view label, ImVec2 min, ImVec2 max, bool active) {
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record(kind, label, min, max, active);
  }
}

ImVec2 to_vec(float x, float y) {
  return {x, y};
}

}  // namespace

// [SECTION] Titles

std::string TileBehavior::tab_title(const TileLayout& layout, TileId tile) {
  // A pane supplies its own title, while a container is named after its kind. A tile that is none
  // of these also ends up as "Horizontal".
  if (layout.is_pane(tile)) return pane_title(tile);
  if (layout.tabs(tile) != nullptr) return "Tabs";
  const LinearNode* l = layout.linear(tile);
  return l != nullptr && l->dir == LinearDir::Vertical ? "Vertical" : "Horizontal";
}

// draw_tab_bars depends on two things here: the returned rectangle, whose right edge is where the
// next tab starts, and the use of the given id for the item, since a drag is recognised by
// comparing that id with ImGui's active one.
TabResponse TileBehavior::tab_ui(TileLayout& layout, TileId tile, ImVec2 pos, float height,
                                 ImGuiID id, const TabState& state) {
  return draw_default_tab(tab_title(layout, tile), pos, height, id, state, colors());
}

// [SECTION] Default tab

TabResponse draw_default_tab(const std::string& title, ImVec2 pos, float height, ImGuiID id,
                             const TabState& state, const TileColors& colors) {
  const char* begin = title.data();
  const char* end = begin + title.size();
  const float spacing = pt(8);
  const ImVec2 text = ImGui::CalcTextSize(begin, end);
  const ImRect bb(pos, {pos.x + text.x + 2 * spacing, pos.y + height});
  ImGui::ItemSize(bb);
  TabResponse out{bb.Min, bb.Max, false};
  // ItemAdd is false for a tab scrolled out of view. Its rectangle is still returned, because the
  // strip's total width and the position of the following tabs are summed from it. Such a tab is
  // neither drawn nor recorded.
  if (!ImGui::ItemAdd(bb, id)) return out;
  bool hovered = false, held = false;
  // PressedOnClick reports the click when the button goes down, so a tab becomes active at once.
  // The id stays active while the button is held, which lets the caller notice a drag.
  out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
  // A dragged tab keeps its place in the strip but is left blank there, as draw_tiles draws it at
  // the pointer.
  if (!state.dragged) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 bg = state.active ? colors.active_tab_bg : colors.inactive_tab_bg;
    if ((bg >> IM_COL32_A_SHIFT) != 0)
      draw->AddRectFilled(bb.Min + ImVec2(0.5f, 0.5f), bb.Max - ImVec2(0.5f, 0.5f), bg);
    const ImU32 fg = state.active ? colors.active_tab_text : colors.tab_text;
    draw->AddText({bb.Min.x + spacing, bb.Min.y + (height - text.y) / 2}, fg, begin, end);
  }
  record("tab", title, bb.Min, bb.Max, state.active);
  return out;
}

// [SECTION] draw_tiles

namespace {

// A tab's place on the screen this frame, gathered for drop_target. Rectangles are stored
// unclipped and in strip order, left to right within a bar.
struct DrawnTab {
  TileId container;
  TileId tile;
  ImRect rect;
};

// `index` matters for IntoTabs and `side` for Beside. `preview` is the screen rectangle to
// highlight. A default object has kind None, and releasing the button on it changes nothing.
struct DropTarget {
  enum Kind { None, IntoTabs, Beside, Stack } kind = None;
  TileId target;
  std::size_t index = 0;
  DropSide side = DropSide::Left;
  ImRect preview;
};

ImRect rect_of(const TileRect& r) {
  return ImRect(to_vec(r.x, r.y), to_vec(r.right(), r.bottom()));
}

// The control at the right end of a strip that holds more tabs than it shows: a list
// of every tab, a click on one makes it active (and so scrolls it into view).
void draw_tab_list(TileLayout& layout, TileBehavior& behavior, const TabBarLayout& bar,
                   std::optional<TileId> shown, ImVec2 pos) {
  ImGui::SetCursorScreenPos(pos);
  if (ImGui::ArrowButton("##tab_list", ImGuiDir_Down)) ImGui::OpenPopup("tab_list_popup");
  record("button", "All tabs", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "All tabs");
  PopupGuard popup("tab_list_popup");
  if (!popup) return;
  for (TileId tile : bar.tabs) {
    IdGuard id(tile.value);
    // A title may hold "##" or "%": it is drawn as text, never read as a label.
    const std::string title = behavior.tab_title(layout, tile);
    // The label "##tab" has no visible width, so the row is given the width of the title that is
    // drawn over it.
    const ImVec2 text = ImGui::CalcTextSize(title.c_str());
    const bool clicked = ImGui::Selectable("##tab", tile == shown, 0, {text.x, 0});
    const ImVec2 min = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(min, ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    record("tab_list_entry", title, min, ImGui::GetItemRectMax(), tile == shown);
    if (clicked) {
      // Changes the layout in the middle of the frame; draw_tab_bars reads the active tab again
      // after this call.
      if (TabsNode* t = layout.tabs(bar.container)) t->active = tile;
    }
  }
}

void draw_tab_bars(TileLayout& layout, const TileLayoutResult& result, TileBehavior& behavior,
                   const TileColors& colors, TileId dragged, std::vector<DrawnTab>& drawn,
                   std::optional<TileId>& newly_dragged) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiIO& io = ImGui::GetIO();
  for (const TabBarLayout& bar : result.tab_bars) {
    const ImRect bar_rect = rect_of(bar.rect);
    draw->AddRectFilled(bar_rect.Min, bar_rect.Max, colors.tab_bar);
    IdGuard bar_id(bar.container.value);
    // A bar holding more tabs than fit scrolls sideways under the wheel, brings its
    // active tab into view whenever another tab becomes active, and offers the list of
    // all its tabs at its right end. What fits is known from the tabs' total width in
    // the last frame.
    const ImGuiID scroll_key = ImGui::GetID("scroll");
    // These keys are hashed under the container's id, so each bar keeps its own scroll, width and
    // active tab between frames in the window's storage.
    const ImGuiID total_key = ImGui::GetID("total");
    const ImGuiID active_key = ImGui::GetID("active");
    float scroll = storage->GetFloat(scroll_key, 0.0f);
    const float last_total = storage->GetFloat(total_key, 0.0f);
    const TabsNode* node = layout.tabs(bar.container);
    std::optional<TileId> shown;
    // Takes the first tab, then replaces it if the container's active tab is in the bar. One tab
    // is thus shown as active even when the stored choice matches none; only an empty bar leaves
    // `shown` unset.
    for (TileId t : bar.tabs) {
      if (!shown || (node != nullptr && node->active == t)) shown = t;
    }
    const float list_size = std::min(bar_rect.GetHeight(), ImGui::GetFrameHeight());
    // In a bar's first frame the stored width is 0, so the list button appears in the following
    // frame at the earliest. The half pixel keeps rounding from switching it on.
    const bool has_list = last_total > bar_rect.GetWidth() + 0.5f;
    const float strip_right = has_list ? bar_rect.Max.x - list_size : bar_rect.Max.x;
    // Drawn before the tabs, so that it and not a tab under it takes the pointer.
    if (has_list) {
      draw_tab_list(layout, behavior, bar, shown,
                    {strip_right, bar_rect.Min.y + (bar_rect.GetHeight() - list_size) / 2});
      // The list may just have made another tab active. Without this second look the strip would
      // draw the old one for another frame.
      node = layout.tabs(bar.container);
      for (TileId t : bar.tabs) {
        if (node != nullptr && node->active == t) shown = t;
      }
    }
    float x = bar_rect.Min.x - scroll;
    std::optional<ImRect> shown_rect;
    {
      ClipRectGuard clip(bar_rect.Min, {strip_right, bar_rect.Max.y}, true);
      for (TileId tile : bar.tabs) {
        IdGuard tab_id(tile.value);
        const ImGuiID id = ImGui::GetID("tab");
        ImGui::SetCursorScreenPos({x, bar_rect.Min.y});
        const TabState state{tile == shown, tile == dragged};
        const TabResponse r =
            behavior.tab_ui(layout, tile, {x, bar_rect.Min.y}, bar_rect.GetHeight(), id, state);
        if (r.clicked) {
          if (TabsNode* t = layout.tabs(bar.container)) t->active = tile;
        }
        // The tab must hold the active id and the pointer must have passed ImGui's drag threshold,
        // so a plain click starts no drag. While one tile is dragged no other can be picked up.
        if (dragged.value == 0 && ImGui::GetActiveID() == id &&
            ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
          newly_dragged = tile;
        }
        drawn.push_back({bar.container, tile, ImRect(r.min, r.max)});
        if (tile == shown) shown_rect = ImRect(r.min, r.max);
        x = r.max.x;
      }
    }
    // Adding the scroll back gives a width that doesn't depend on it. With the bar at 100, a
    // scroll of 40 and tabs 420 wide in all, x runs from 60 to 480, and 480 + 40 - 100 = 420.
    const float total = x + scroll - bar_rect.Min.x;
    const float strip_width = strip_right - bar_rect.Min.x;
    const float overflow = std::max(0.0f, total - strip_width);
    if (ImGui::IsMouseHoveringRect(bar_rect.Min, {strip_right, bar_rect.Max.y}) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
      // Turning the wheel up moves towards the first tab. The value may leave the valid range here
      // and is clamped below.
      scroll -= (io.MouseWheel + io.MouseWheelH) * pt(30);
    }
    const int shown_value = shown ? static_cast<int>(shown->value) : 0;
    // A new active tab, tabs that came, went or changed their width, or a strip that
    // changed its width (the list took room): the active tab is brought into view.
    const ImGuiID strip_key = ImGui::GetID("strip");
    // Only a change brings the active tab into view. Doing so in every frame would undo the wheel
    // as soon as the user scrolled the active tab out of sight.
    const bool changed = storage->GetInt(active_key, 0) != shown_value ||
                         std::abs(total - last_total) > 0.5f ||
                         std::abs(strip_width - storage->GetFloat(strip_key, 0.0f)) > 0.5f;
    storage->SetFloat(strip_key, strip_width);
    if (shown_rect && changed) {
      scroll = scroll_to_show(scroll, shown_rect->Min.x + scroll - bar_rect.Min.x,
                              shown_rect->Max.x + scroll - bar_rect.Min.x, strip_width, overflow);
    }
    storage->SetInt(active_key, shown_value);
    // When tabs close or the bar grows, the overflow shrinks and pulls the scroll back with it;
    // when everything fits it is 0.
    const float kept = std::clamp(scroll, 0.0f, overflow);
    // What moved shows in the next frame.
    if (kept != storage->GetFloat(scroll_key, 0.0f) || std::abs(total - last_total) > 0.5f) {
      // The tabs were already placed with the old scroll, and the list button was decided from the
      // old width, so another frame is needed to show the new values.
      if (UiHost* host = UiHost::current()) host->request_frame();
    }
    storage->SetFloat(scroll_key, kept);
    storage->SetFloat(total_key, total);
  }
}

void draw_splitters(TileLayout& layout, const TileLayoutResult& result, const TileColors& colors,
                    float margin, float min_size) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  for (const SplitterLayout& s : result.splitters) {
    IdGuard a(s.container.value);
    // A container can have several splitters; the tile before each one tells their ids apart.
    IdGuard b(s.before.value);
    const bool horizontal = s.dir == LinearDir::Horizontal;
    const ImRect gap = rect_of(s.rect);
    // The area that can be grabbed is wider than the visible gap. At zoom 1 with no pane margin it
    // gains 2 pixels on both sides, while only the gap itself is filled.
    const float reach = std::max(margin, pt(2));
    ImRect hit = gap;
    if (horizontal) {
      hit.Min.x -= reach;
      hit.Max.x += reach;
    } else {
      hit.Min.y -= reach;
      hit.Max.y += reach;
    }
    ImGui::SetCursorScreenPos(hit.Min);
    ImGui::InvisibleButton("splitter", hit.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    if (hovered || active) {
      ImGui::SetMouseCursor(horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    }
    if (active) {
      const float delta = horizontal ? io.MouseDelta.x : io.MouseDelta.y;
      // Moves the splitter by this frame's pointer movement. `result` stays as computed, so the
      // tabs and panes drawn next still use the old sizes and the move shows in the next frame.
      if (delta != 0) drag_splitter(layout, result, s, delta, min_size);
    }
    const ImU32 c = active    ? colors.splitter_active
                    : hovered ? colors.splitter_hovered
                              : colors.splitter;
    draw->AddRectFilled(gap.Min, gap.Max, c);
  }
}

void draw_panes(const TileLayoutResult& result, TileBehavior& behavior, float margin) {
  for (TileId tile : result.panes) {
    const ImRect outer = rect_of(result.rects.at(tile));
    const ImRect inner(outer.Min + ImVec2(margin, margin), outer.Max - ImVec2(margin, margin));
    // A pane no larger than its margins is skipped, so its pane_ui is not called in that frame.
    if (inner.GetWidth() <= 0 || inner.GetHeight() <= 0) continue;
    ImGui::SetCursorScreenPos(inner.Min);
    StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The child's id comes from the tile and not from its container, so a pane keeps its window
    // state when it is moved elsewhere in the layout. The child guard is declared last and so ends
    // before the id and padding are popped.
    IdGuard id(tile.value);
    ChildGuard child(ImGui::GetID("pane"), inner.GetSize(), false, ImGuiWindowFlags_NoBackground);
    if (child) behavior.pane_ui(tile, PaneArea{inner.Min, inner.Max});
  }
}

// Where a tab dropped at the pointer would go.
DropTarget drop_target(const TileLayout& layout, const TileLayoutResult& result,
                       const std::vector<DrawnTab>& tabs, TileId dragged, ImVec2 mouse) {
  DropTarget out;
  // Over a tab bar: into that bar, before the first tab whose middle lies right of the pointer.
  for (const TabBarLayout& bar : result.tab_bars) {
    const ImRect r = rect_of(bar.rect);
    if (!r.Contains(mouse)) continue;
    out.kind = DropTarget::IntoTabs;
    out.target = bar.container;
    float marker = r.Min.x;
    for (const DrawnTab& t : tabs) {
      if (t.container != bar.container) continue;
      // Counts the tabs whose middle the pointer has passed. With three tabs 100 wide starting at
      // 0 and the pointer at 170, the middles 50 and 150 are passed, giving index 2 and a marker
      // at 200. The dragged tab is counted too if it is in this bar.
      if (t.rect.GetCenter().x < mouse.x) {
        ++out.index;
        marker = t.rect.Max.x;
      }
    }
    out.preview = ImRect({marker - pt(2), r.Min.y}, {marker + pt(2), r.Max.y});
    return out;
  }
  // Over a tile: a tabs container, or a pane outside any tabs container.
  std::optional<TileId> under;
  float smallest = 0;
  for (const auto& [id, rect] : result.rects) {
    const bool candidate =
        layout.tabs(id) != nullptr ||
        (layout.is_pane(id) && !(layout.parent_of(id) && layout.tabs(*layout.parent_of(id))));
    if (!candidate || !rect_of(rect).Contains(mouse)) continue;
    const float area = rect.w * rect.h;
    // Tabs containers can be nested, so several candidates may hold the pointer; the smallest is
    // the innermost one.
    if (!under || area < smallest) {
      under = id;
      smallest = area;
    }
  }
  // A tile can't be dropped on itself or on something inside it, as it would become its own
  // ancestor.
  if (!under || layout.is_within(*under, dragged)) return out;
  ImRect r = rect_of(result.rects.at(*under));
  const float fx = (mouse.x - r.Min.x) / std::max(1.0f, r.GetWidth());
  const float fy = (mouse.y - r.Min.y) / std::max(1.0f, r.GetHeight());
  // Distance to the nearest side as a fraction of the tile's size. At (60, 100) in a tile of 400 x
  // 200, fx is 0.15 and fy 0.5, so edge is 0.15: the drop goes to the left and the preview covers
  // the left 200 pixels. Above 0.25 the pointer is in the central half of both directions.
  const float edge = std::min({fx, 1 - fx, fy, 1 - fy});
  out.target = *under;
  if (edge > 0.25f) {
    // The middle: join that tile's tabs (or stack with the pane).
    const bool own = layout.tabs(*under) != nullptr && layout.parent_of(dragged) == *under;
    // The tile is already a tab of this container, so dropping it in the middle changes nothing.
    if (own) return DropTarget{};
    out.kind = layout.tabs(*under) != nullptr ? DropTarget::IntoTabs : DropTarget::Stack;
    // One past the last child, so the tile is added at the end. Stack ignores the index.
    out.index = layout.tabs(*under) != nullptr ? layout.tabs(*under)->children.size() : 0;
    out.preview = r;
    return out;
  }
  out.kind = DropTarget::Beside;
  // `edge` is one of the four values compared here, so exact equality finds its side. In a corner
  // with equal distances the earlier test wins: left, right, top, bottom.
  if (edge == fx) {
    out.side = DropSide::Left;
    r.Max.x = r.Min.x + r.GetWidth() / 2;
  } else if (edge == 1 - fx) {
    out.side = DropSide::Right;
    r.Min.x = r.Max.x - r.GetWidth() / 2;
  } else if (edge == fy) {
    out.side = DropSide::Top;
    r.Max.y = r.Min.y + r.GetHeight() / 2;
  } else {
    out.side = DropSide::Bottom;
    r.Min.y = r.Max.y - r.GetHeight() / 2;
  }
  out.preview = r;
  return out;
}

// Carries out the move when the button is released. It restructures the layout, so draw_tiles
// calls it only after the bars and panes that use the computed rectangles are drawn.
void apply_drop(TileLayout& layout, TileId dragged, const DropTarget& d) {
  switch (d.kind) {
    case DropTarget::IntoTabs:
      layout.move_into_tabs(dragged, d.target, d.index);
      break;
    case DropTarget::Beside:
      layout.move_beside(dragged, d.target, d.side);
      break;
    case DropTarget::Stack:
      layout.stack_with(dragged, d.target);
      break;
    case DropTarget::None:
      break;
  }
}

}  // namespace

void draw_tiles(TileLayout& layout, std::uint64_t instance, TileBehavior& behavior, ImVec2 min,
                ImVec2 max) {
  IdGuard tiles_id("tiles");
  // Keeps the drag and scroll state of several layouts in one window apart.
  IdGuard instance_id(instance);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const LayoutOptions options{pt(24), pt(1), pt(32)};
  const TileLayoutResult result =
      compute_layout(layout, TileRect{min.x, min.y, max.x - min.x, max.y - min.y}, options);
  const TileColors colors = behavior.colors();
  const float margin = pt(behavior.pane_margin());

  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID drag_key = ImGui::GetID("dragged_tile");
  TileId dragged{static_cast<std::uint64_t>(storage->GetInt(drag_key, 0))};
  // The dragged tile may have been closed since the last frame; the drag then ends without a drop.
  if (dragged.value != 0 && !layout.contains(dragged)) dragged = TileId{};

  // Splitters first: among overlapping items the first one takes the pointer.
  draw_splitters(layout, result, colors, margin, options.min_size);
  std::vector<DrawnTab> tabs;
  std::optional<TileId> newly_dragged;
  draw_tab_bars(layout, result, behavior, colors, dragged, tabs, newly_dragged);
  draw_panes(result, behavior, margin);

  // A drag found this frame gets its preview at once, though its tab was already drawn normally in
  // the strip.
  if (dragged.value == 0 && newly_dragged) dragged = *newly_dragged;
  if (dragged.value != 0) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const DropTarget target = drop_target(layout, result, tabs, dragged, mouse);
    // The foreground list is drawn above all windows, so the preview and the moving title are not
    // covered by the panes' child windows.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    if (target.kind != DropTarget::None)
      fg->AddRectFilled(target.preview.Min, target.preview.Max, colors.drop_preview);
    // The dragged tab follows the pointer.
    const std::string title = behavior.tab_title(layout, dragged);
    const ImVec2 size = ImGui::CalcTextSize(title.c_str());
    const ImVec2 at{mouse.x + pt(8), mouse.y + pt(8)};
    fg->AddRectFilled(at, at + size + ImVec2(pt(16), pt(8)), colors.active_tab_bg);
    fg->AddText(at + ImVec2(pt(8), pt(4)), colors.active_tab_text, title.c_str());
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      apply_drop(layout, dragged, target);
      dragged = TileId{};
    }
  }
  // 0 stands for no drag, which is also what the storage returns before anything is stored.
  storage->SetInt(drag_key, static_cast<int>(dragged.value));
  // Splitters, tabs and panes all moved the cursor; the caller gets it back where it was.
  ImGui::SetCursorScreenPos(cursor);
}

// [SECTION] Colours

ImU32 linear_scaled(ImU32 colour, float factor) {
  // Channels are converted from sRGB to linear light, scaled there and converted back. Halving
  // grey 128 this way gives 92, where halving the byte itself would give 64.
  const auto decode = [](unsigned v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto encode = [](double l) {
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    // The clamp keeps factors above 1 from overflowing a channel: white stays 255.
    return static_cast<unsigned>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
  };
  const unsigned r = (colour >> IM_COL32_R_SHIFT) & 0xFF;
  const unsigned g = (colour >> IM_COL32_G_SHIFT) & 0xFF;
  const unsigned b = (colour >> IM_COL32_B_SHIFT) & 0xFF;
  const unsigned a = (colour >> IM_COL32_A_SHIFT) & 0xFF;
  // Alpha is passed through unscaled, so only the brightness changes.
  return IM_COL32(encode(decode(r) * factor), encode(decode(g) * factor),
                  encode(decode(b) * factor), a);
}

}  // namespace quorvil::ui
