// The pane of one opened log: the lines of a live stream of pods or of a saved
// file as a table that follows the tail, with the navigation keys, row marks,
// bookmarks and the "Log Details" window.
//
// Index: Identity and messaging, Columns, Search box and saved-search picker, Scrolling, Details,
// Bookmarks, Findings and requests (toolbar; findings; custom-column dialog).
//
// The parts of one frame pass requests through one-shot fields: the table
// records what the user asked for, and the view carries it out after the
// drawing, taking locks only for that step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/channel.h"
#include "model/config.h"
#include "model/table_column.h"
#include "sources/log_stream.h"
#include "ui/app_context.h"
#include "ui/bookmarks_view.h"
#include "ui/custom_column_dialog.h"
#include "ui/findings_view.h"
#include "ui/log_details_view.h"
#include "ui/log_toolbar.h"
#include "ui/pane.h"
#include "ui/timeline_view.h"
#include "view/bookmarks.h"
#include "view/log_details.h"
#include "view/log_scroll.h"
#include "view/log_table_state.h"

namespace quorvil::ui {

class LogView : public Pane {
 public:
  explicit LogView(AppContext& bus);

  void ui(const PaneArea& area, AppContext& bus) override;
  std::string title() override { return title_; }
  std::optional<RichText> hover_text(const PaneArea& area) override;
  void on_close(AppContext& bus) override;

  // [SECTION] Identity and messaging
  std::uint64_t view_id = 0;
  Subscription subscription;
  std::string title_;
  std::optional<LoadPodsData> load_data;
  std::optional<LogStream> stream;

  // [SECTION] Columns
  std::vector<TableColumn> columns = default_table_columns(true);
  LogColumnSet excluded_kinds = default_excluded_kinds();
  // The column chooser's working copy (absent until it is drawn, and again after each
  // change it applies).
  std::optional<std::vector<TableColumn>> column_snapshot;
  // To the tab's facets pane: each column set applied here.
  ChannelSender<CustomColumnConfig> column_config_tx;

  // [SECTION] Search box and saved-search picker
  std::string search_text;
  bool regex_search = false;  // false: the text is found literally, in any case
  bool search_box_was_active = false;
  std::string picker_filter;
  std::set<Uuid> saved_search_editing;  // picker rows in their edit form

  // [SECTION] Scrolling
  bool follow_tail = true;
  bool scroll_to_bottom = false;  // one-shot, the toolbar's "Scroll to bottom"
  bool show_timeline = false;
  TimelineState timeline;  // its bars and plot memory, kept while the tab lives
  LogTableState table_state;
  VisibleRows visible;
  std::optional<ScrollTarget> scroll_target;

  // [SECTION] Details
  std::optional<DetailsSelection> selection;
  std::optional<LogDetails> details;
  DetailsViewState details_view;
  std::string details_window_id;
  bool details_scroll_reset = false;
  bool details_open = false;

  // [SECTION] Bookmarks
  Bookmarks bookmarks;
  BookmarksSnapshot bookmarks_snapshot;
  bool bookmarks_open = false;
  std::optional<std::vector<AllPos>> pending_bookmarks;

  // [SECTION] Findings and requests (toolbar; findings; custom-column dialog)
  FindingsView findings;
  // Ctrl+F and Ctrl+S over the view, for the search box and the toolbar's save. The
  // save is asked for after the frame's store lock is released.
  bool focus_search_request = false;
  bool save_request = false;
  // The save dialog's answer while it is open; polled once per frame.
  std::optional<DialogAnswer> save_dialog;
  // The "Configure custom columns" window, opened from a content cell's menu or by the
  // "Edit" of a stored column set; drawn first in every frame while open.
  CustomColumnDialog custom_column_dialog;

 private:
  void draw_bookmarks_window(const PaneArea& area);
  // Draws "Log Details" with no store locked; true when its "Loading" label came into
  // view (the block is then built again with more lines, under the lock).
  bool draw_details_window(std::size_t shown_rows);
  void build_details(const RowList& rows, const std::string& separator);
  void draw_lines(const PaneArea& area, AppContext& bus, std::optional<ScrollRequest> instruction,
                  ToolbarFrame& toolbar);
  void carry_out(AppContext& bus, ToolbarFrame& toolbar);
  void apply_column_set(AppContext& bus, const CustomColumnConfig& set);
  bool draw_empty_source(AppContext& bus);

  bool source_failure_told_ = false;  // the source's failure had its toast
};

// Puts a custom column set into effect in `view`: its columns replace the view's, the
// facets pane and the processor hear of it (what to extract from every line, which
// columns to count). The set's extraction is compiled first: a set whose expression
// does not compile leaves the view as it was and gives the error. Nothing happens
// without a stream.
Result<void> apply_custom_column_config(LogView& view, const CustomColumnConfig& set);

// The tab title of a pod order: "web-api-5d8f7c9b4-x2kqp" gives "web-api (x2kqp)";
// pods are joined by " / ".
std::string pod_tab_title(const std::vector<PodData>& pods);

// The context, then per namespace its pods and their containers.
RichText pods_hover_text(const LoadPodsData& data);

}  // namespace quorvil::ui
