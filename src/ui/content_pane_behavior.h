// The behaviour of the small tree inside a log tab: the log view and its facets
// pane side by side, without tab bars, with a splitter between them.
#pragma once

#include "ui/log_pane_behavior.h"
#include "ui/style.h"
#include "ui/tiles.h"

namespace quorvil::ui {

class ContentPaneBehavior final : public PaneTreeBehavior<std::shared_ptr<Pane>> {
 public:
  ContentPaneBehavior(SharedPaneTree& tree, AppContext& bus) : PaneTreeBehavior(tree, bus) {}

  TileColors colors() const override {
    return pane_tree_colors(palette().dark ? IM_COL32(61, 61, 61, 255)
                                           : IM_COL32(190, 190, 190, 255));
  }
  SimplificationOptions simplification() const override { return SimplificationOptions{}; }
  float pane_margin() const override { return 4.0f; }
};

}  // namespace quorvil::ui
