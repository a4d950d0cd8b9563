// Everything shown in a tile is a pane: the log tabs, the namespace and pod
// lists, the log view and facets inside a tab.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/app_context.h"
#include "ui/rich_text.h"

namespace quorvil {

// The region a pane draws into, in screen pixels: the current ImGui window
// (a child of the tile) spans it, so a pane draws with ordinary ImGui calls.
struct PaneArea {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

class Pane {
 public:
  virtual ~Pane() = default;

  // Draws the pane; called once per frame while its tile is shown.
  virtual void ui(const PaneArea& area, AppContext& bus) = 0;
  // The tab title.
  virtual std::string title() = 0;
  // The tab's tooltip; none by default.
  virtual std::optional<ui::RichText> hover_text(const PaneArea& /*area*/) { return std::nullopt; }
  // Before the tile is removed by a close; nothing by default.
  virtual void on_close(AppContext& /*bus*/) {}
  // Nothing calls this: panes poll their own Subscription. Discards by default.
  virtual void on_message(AppMessage /*message*/) {}
};

}  // namespace quorvil
