// Draws a tile tree (view/tile_tree): tab bars with their tabs, the panes in
// child windows, the splitters between linear children, and drag and drop of
// tabs (onto another tab bar to move or reorder, onto the side of a tile to
// split it, onto its middle to stack). Each tree is drawn through a behaviour:
// what a pane draws, what a tab says and looks like, the colours and the
// simplification rules.
//
// Index: Behaviour, Behaviours over trees of panes.
//
// Every widget of a tree sits under the ImGui id of the tree's instance, so
// trees with the same id text never share widget state. The pane margin of a
// behaviour is the frame around each pane: the splitter's handle lies in it.
#pragma once

#include <imgui.h>

#include <memory>
#include <string>

#include "ui/pane.h"
#include "view/tile_tree.h"

namespace quorvil::ui {

// [SECTION] Behaviour

struct TileColors {
  ImU32 tab_bar = 0;
  ImU32 active_tab_bg = 0;
  ImU32 inactive_tab_bg = 0;
  ImU32 splitter = 0;  // 1 point wide, at rest
  ImU32 splitter_hovered = 0;
  ImU32 splitter_active = 0;
  ImU32 drop_preview = 0;  // where a dragged tab would land
  ImU32 tab_text = 0;
  ImU32 active_tab_text = 0;
};

struct TabState {
  bool active = false;
  bool dragged = false;
};

// What a tab reports back: its rectangle and whether it was clicked (the tree
// then makes it the active tab). Dragging is read from the tab's item id.
struct TabResponse {
  ImVec2 min, max;
  bool clicked = false;
};

class TileBehavior {
 public:
  virtual ~TileBehavior() = default;

  // The body of a pane tile; the current ImGui window spans `area`.
  virtual void pane_ui(TileId tile, const PaneArea& area) = 0;
  virtual std::string pane_title(TileId tile) = 0;
  // The tab of `tile` at `pos`, `height` high, sensing input under `id`.
  // The default draws the title with the colours of colors().
  virtual TabResponse tab_ui(TileLayout& layout, TileId tile, ImVec2 pos, float height, ImGuiID id,
                             const TabState& state);
  virtual TileColors colors() const = 0;
  virtual SimplificationOptions simplification() const = 0;
  // The margin around each pane, in points.
  virtual float pane_margin() const = 0;

  // A pane's title, or for a container its kind ("Tabs", "Horizontal", "Vertical").
  std::string tab_title(const TileLayout& layout, TileId tile);
};

// The layout's own tab: the title with 8 points on either side.
TabResponse draw_default_tab(const std::string& title, ImVec2 pos, float height, ImGuiID id,
                             const TabState& state, const TileColors& colors);

// Draws the tree into [min, max] of the current window (in screen pixels).
void draw_tiles(TileLayout& layout, std::uint64_t instance, TileBehavior& behavior, ImVec2 min,
                ImVec2 max);

// Simplifies the tree with the behaviour's rules (panes of tiles that go are
// dropped here, without on_close), then draws it.
template <class P>
void draw_tile_tree(TileTree<P>& tree, TileBehavior& behavior, ImVec2 min, ImVec2 max) {
  { auto dropped = tree.simplify(behavior.simplification()); }
  draw_tiles(tree.layout(), tree.instance(), behavior, min, max);
}

// [SECTION] Behaviours over trees of panes

// How a tree holds its panes: owned (`std::unique_ptr<Pane>`) or shared with
// another owner (`std::shared_ptr<Pane>`).
template <class P>
class PaneTreeBehavior : public TileBehavior {
 public:
  PaneTreeBehavior(TileTree<P>& tree, AppContext& bus) : tree_(tree), bus_(bus) {}

  void pane_ui(TileId tile, const PaneArea& area) override {
    if (P* pane = tree_.pane(tile); pane != nullptr && *pane) (*pane)->ui(area, bus_);
  }
  std::string pane_title(TileId tile) override {
    P* pane = tree_.pane(tile);
    return pane != nullptr && *pane ? (*pane)->title() : std::string();
  }
  Pane* pane(TileId tile) {
    P* p = tree_.pane(tile);
    return p != nullptr ? p->get() : nullptr;
  }

  TileTree<P>& tree() { return tree_; }
  AppContext& bus() { return bus_; }

 private:
  TileTree<P>& tree_;
  AppContext& bus_;
};

using OwnedPaneTree = TileTree<std::unique_ptr<Pane>>;
using SharedPaneTree = TileTree<std::shared_ptr<Pane>>;

// A colour's red, green and blue multiplied by `factor` in linear light
// (sRGB decoded, scaled, encoded again), alpha kept.
ImU32 linear_scaled(ImU32 colour, float factor);

}  // namespace quorvil::ui
