// The behaviours of the two trees of the main window: the log tabs ("logs")
// with their own tab (title, close button, tooltip, "Close all" / "Close
// others" menu) and the side panel ("sidebar").
//
// A behaviour lives for one drawing of its tree. Closing is never done while
// the tree is drawn: the tab records what was asked (close_request, the menu's
// removals) and the owner removes the tiles after the tree pass.
#pragma once

#include <optional>
#include <vector>

#include "ui/tiles.h"

namespace quorvil::ui {

class LogPaneBehavior final : public PaneTreeBehavior<std::unique_ptr<Pane>> {
 public:
  LogPaneBehavior(OwnedPaneTree& tree, AppContext& bus) : PaneTreeBehavior(tree, bus) {}

  // The tab whose close button was clicked in this drawing (the last one).
  std::optional<TileId> close_request;
  // The tiles the tab menu asked to remove in this drawing, in order.
  std::vector<TileId> menu_removals;

  TabResponse tab_ui(TileLayout& layout, TileId tile, ImVec2 pos, float height, ImGuiID id,
                     const TabState& state) override;
  TileColors colors() const override;
  SimplificationOptions simplification() const override { return SimplificationOptions::all_on(); }
  float pane_margin() const override { return 2.0f; }

  // Removes what the tab menu asked for; call after the tree was drawn.
  void apply_menu_removals();

 private:
  void tab_context_menu(const TileLayout& layout, TileId tile);
};

class SidebarPaneBehavior final : public PaneTreeBehavior<std::unique_ptr<Pane>> {
 public:
  SidebarPaneBehavior(OwnedPaneTree& tree, AppContext& bus) : PaneTreeBehavior(tree, bus) {}

  TileColors colors() const override;
  SimplificationOptions simplification() const override { return SimplificationOptions{}; }
  float pane_margin() const override { return 4.0f; }
};

// Removes tiles from a tree: a pane first gets on_close, then is dropped; a
// container is dropped (the panes below it go at the next simplification).
// Ids no longer in the tree are skipped.
template <class P>
void remove_tiles(TileTree<P>& tree, const std::vector<TileId>& tiles, AppContext& bus) {
  for (TileId id : tiles) {
    if (!tree.layout().contains(id)) continue;
    if (P* pane = tree.pane(id); pane != nullptr && *pane) (*pane)->on_close(bus);
    tree.remove(id);
  }
}

// The colours every pane tree shares but for its tab bar.
TileColors pane_tree_colors(ImU32 tab_bar);

}  // namespace quorvil::ui
