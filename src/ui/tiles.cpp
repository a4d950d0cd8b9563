// Index: titles, default tab, tab bars, splitters, panes, drag and drop,
// draw_tiles, colours.
#include "ui/tiles.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {
namespace {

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
  if (layout.is_pane(tile)) return pane_title(tile);
  if (layout.tabs(tile) != nullptr) return "Tabs";
  const LinearNode* l = layout.linear(tile);
  return l != nullptr && l->dir == LinearDir::Vertical ? "Vertical" : "Horizontal";
}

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
  if (!ImGui::ItemAdd(bb, id)) return out;
  bool hovered = false, held = false;
  out.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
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

struct DrawnTab {
  TileId container;
  TileId tile;
  ImRect rect;
};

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
    // A bar holding more tabs than fit scrolls sideways under the wheel.
    const ImGuiID scroll_key = ImGui::GetID("scroll");
    float scroll = storage->GetFloat(scroll_key, 0.0f);
    ClipRectGuard clip(bar_rect.Min, bar_rect.Max, true);
    const TabsNode* node = layout.tabs(bar.container);
    std::optional<TileId> shown;
    for (TileId t : bar.tabs) {
      if (!shown || (node != nullptr && node->active == t)) shown = t;
    }
    float x = bar_rect.Min.x - scroll;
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
      if (dragged.value == 0 && ImGui::GetActiveID() == id &&
          ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        newly_dragged = tile;
      }
      drawn.push_back({bar.container, tile, ImRect(r.min, r.max)});
      x = r.max.x;
    }
    const float overflow = std::max(0.0f, x + scroll - bar_rect.Max.x);
    if (ImGui::IsMouseHoveringRect(bar_rect.Min, bar_rect.Max) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) {
      scroll -= (io.MouseWheel + io.MouseWheelH) * pt(30);
    }
    storage->SetFloat(scroll_key, std::clamp(scroll, 0.0f, overflow));
  }
}

void draw_splitters(TileLayout& layout, const TileLayoutResult& result, const TileColors& colors,
                    float margin, float min_size) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  for (const SplitterLayout& s : result.splitters) {
    IdGuard a(s.container.value);
    IdGuard b(s.before.value);
    const bool horizontal = s.dir == LinearDir::Horizontal;
    const ImRect gap = rect_of(s.rect);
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
    if (inner.GetWidth() <= 0 || inner.GetHeight() <= 0) continue;
    ImGui::SetCursorScreenPos(inner.Min);
    StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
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
    if (!under || area < smallest) {
      under = id;
      smallest = area;
    }
  }
  if (!under || layout.is_within(*under, dragged)) return out;
  ImRect r = rect_of(result.rects.at(*under));
  const float fx = (mouse.x - r.Min.x) / std::max(1.0f, r.GetWidth());
  const float fy = (mouse.y - r.Min.y) / std::max(1.0f, r.GetHeight());
  const float edge = std::min({fx, 1 - fx, fy, 1 - fy});
  out.target = *under;
  if (edge > 0.25f) {
    // The middle: join that tile's tabs (or stack with the pane).
    const bool own = layout.tabs(*under) != nullptr && layout.parent_of(dragged) == *under;
    if (own) return DropTarget{};
    out.kind = layout.tabs(*under) != nullptr ? DropTarget::IntoTabs : DropTarget::Stack;
    out.index = layout.tabs(*under) != nullptr ? layout.tabs(*under)->children.size() : 0;
    out.preview = r;
    return out;
  }
  out.kind = DropTarget::Beside;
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
  if (dragged.value != 0 && !layout.contains(dragged)) dragged = TileId{};

  // Splitters first: among overlapping items the first one takes the pointer.
  draw_splitters(layout, result, colors, margin, options.min_size);
  std::vector<DrawnTab> tabs;
  std::optional<TileId> newly_dragged;
  draw_tab_bars(layout, result, behavior, colors, dragged, tabs, newly_dragged);
  draw_panes(result, behavior, margin);

  if (dragged.value == 0 && newly_dragged) dragged = *newly_dragged;
  if (dragged.value != 0) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const DropTarget target = drop_target(layout, result, tabs, dragged, mouse);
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
  storage->SetInt(drag_key, static_cast<int>(dragged.value));
  ImGui::SetCursorScreenPos(cursor);
}

// [SECTION] Colours

ImU32 linear_scaled(ImU32 colour, float factor) {
  const auto decode = [](unsigned v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const auto encode = [](double l) {
    const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<unsigned>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
  };
  const unsigned r = (colour >> IM_COL32_R_SHIFT) & 0xFF;
  const unsigned g = (colour >> IM_COL32_G_SHIFT) & 0xFF;
  const unsigned b = (colour >> IM_COL32_B_SHIFT) & 0xFF;
  const unsigned a = (colour >> IM_COL32_A_SHIFT) & 0xFF;
  return IM_COL32(encode(decode(r) * factor), encode(decode(g) * factor),
                  encode(decode(b) * factor), a);
}

}  // namespace quorvil::ui
