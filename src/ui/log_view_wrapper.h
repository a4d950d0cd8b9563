// A tab of the "logs" tree: the tab's log view with its facets pane beside it (a small
// tile tree of their own, the facets shown while the tab's "Facet view" is on), the
// stream attached to both from a file or from pods, and the tab's title and tooltip.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/facets_pane.h"
#include "ui/log_tab.h"
#include "ui/log_view.h"
#include "ui/tiles.h"

namespace quorvil::ui {

class LogViewWrapper : public LogTab {
 public:
  explicit LogViewWrapper(AppContext& bus);

  void ui(const PaneArea& area, AppContext& bus) override;
  std::string title() override { return log_view_->title(); }
  std::optional<RichText> hover_text(const PaneArea& area) override {
    return log_view_->hover_text(area);
  }
  // Closing a tab only drops it: the view's stream and subscription go with it.

  void open_file(const std::string& path, const std::vector<SavedSearch>& default_searches,
                 AppContext& bus) override;
  void open_pods(const LoadPodsData& data, const std::vector<SavedSearch>& default_searches,
                 AppContext& bus) override;

  LogView& log_view() { return *log_view_; }
  FacetsPane& facets() { return *facets_; }
  const std::shared_ptr<SearchSvc>& search_svc() const { return search_svc_; }

 private:
  void attach(LogStream stream);

  std::shared_ptr<LogView> log_view_;
  std::shared_ptr<FacetsPane> facets_;
  SharedPaneTree tree_{"sidebar"};
  TileId facets_tile_;
  std::shared_ptr<SearchSvc> search_svc_;
};

// The file name of `path` when it is valid text, else "File".
std::string file_tab_title(const std::string& path);

}  // namespace quorvil::ui
