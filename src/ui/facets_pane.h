// The facets pane: the right-hand tile of a log tab. For every facet column of the tab
// (the pod and container of each line, and the custom columns marked as facets) a small
// table of the column's values with their line counts, sortable, narrowed by a filter
// box, where each value can be included or excluded. After every change the pane sends
// the tab's processor a copy of its whole filter; the processor refills the filtered
// lines, the timeline and the counts, which the pane shows in the next frames.
//
// The counts are copied under the search service's and the counts' read locks only when
// they changed, and while they keep changing no more often than the pacer allows;
// filtering, sorting and drawing run outside the locks on rows kept until the counts,
// the filter text or the sort change (FacetRowsCache).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/channel.h"
#include "model/config.h"
#include "model/search_svc.h"
#include "ui/pane.h"
#include "view/facet_rows.h"
#include "view/facets_pane_state.h"
#include "view/refresh_pacer.h"

namespace quorvil::ui {

class FacetsPane : public Pane {
 public:
  // `column_config_rx` brings each column set the tab's log view applies.
  explicit FacetsPane(ChannelReceiver<CustomColumnConfig> column_config_rx);

  void ui(const PaneArea& area, AppContext& bus) override;
  std::string title() override { return "Facets"; }

  // The tab's processor state, once its stream is attached (replaces any earlier one).
  void set_search_svc(std::shared_ptr<SearchSvc> svc);
  const std::shared_ptr<SearchSvc>& search_svc() const { return search_svc_; }

  const FacetsPaneState& state() const { return state_; }

 private:
  void take_column_set();
  void draw_facets();
  void draw_table(const std::string& key, float value_width, float available);
  void draw_header(const std::string& key, FacetSort& sort, const std::string& title);
  // Returns the width the value cell's content took.
  float draw_value_row(const std::string& key, const FacetRow& row);
  void send_filter();

  ChannelReceiver<CustomColumnConfig> column_config_rx_;
  FacetsPaneState state_;
  FacetRowsCache rows_;
  RefreshPacer refresh_pacer_;
  std::shared_ptr<SearchSvc> search_svc_;
  // As the tables were drawn last: a header row (title and filter box) and a value row
  // (its buttons) are taller than the least row height; 0 until a table was drawn.
  float drawn_header_height_ = 0;
  float drawn_row_height_ = 0;
  // Per facet column key: the widest value cell among the rows drawn last, which the
  // value column is made at least as wide as.
  std::map<std::string, float, std::less<>> widest_value_;
};

// The colours of the value buttons in their active states.
inline constexpr ImU32 kFacetIncludeColor = IM_COL32(78, 173, 94, 255);
inline constexpr ImU32 kFacetExcludeColor = IM_COL32(252, 104, 104, 255);

}  // namespace quorvil::ui
