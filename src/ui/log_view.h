// The pane of one opened log: the lines of a live stream of pods or of a saved
// file as a table that follows the tail, with the navigation keys, row marks,
// bookmarks and the "Log Details" window.
//
// Index: FindingsHooks, LogView (identity, columns, scrolling, details,
// bookmarks, requests of later parts), pod_tab_title, tab_hover_text.
//
// The parts of one frame pass requests through one-shot fields: the table
// records what the user asked for, and the view carries it out after the
// drawing, taking locks only for that step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/table_column.h"
#include "sources/log_stream.h"
#include "ui/app_view.h"
#include "ui/bookmarks_view.h"
#include "ui/custom_column_dialog.h"
#include "ui/log_details_view.h"
#include "ui/pane.h"
#include "view/bookmarks.h"
#include "view/log_details.h"
#include "view/log_scroll.h"
#include "view/log_table_state.h"

namespace quorvil::ui {

// What the findings windows (drawn by a later part) hand the view: the tab's
// search service and the line asked for in this frame (taken by the view).
struct FindingsHooks {
  std::shared_ptr<SearchSvc> search_svc;
  std::optional<ScrollTarget> jump_request;
};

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

  // [SECTION] Scrolling
  bool follow_tail = true;
  bool scroll_to_bottom = false;  // one-shot, the toolbar's "Scroll to bottom"
  bool show_timeline = false;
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

  // [SECTION] Requests of later parts (toolbar, findings, custom-column dialog)
  FindingsHooks findings;
  bool clear_request = false;  // "Clear log data"
  // Ctrl+F and Ctrl+S over the view, for the search box and the toolbar's save. The
  // save runs after the frame's store lock is released: its dialog is modal.
  bool focus_search_request = false;
  bool save_request = false;
  // The "Configure custom columns" window, opened from a content cell's menu or for a
  // stored set; drawn first in every frame while open.
  CustomColumnDialog custom_column_dialog;
  // A set the dialog applied this frame, for the column configuration to put into effect.
  std::optional<CustomColumnConfig> applied_column_set;

 private:
  void draw_bookmarks_window(const PaneArea& area);
  void draw_details_window(const RowList& rows, const std::string& separator);
  void build_details(const RowList& rows, const std::string& separator);
  void draw_lines(const PaneArea& area, AppContext& bus, std::optional<ScrollRequest> instruction,
                  bool pointer_inside);
};

// The tab title of a pod order: "web-api-5d8f7c9b4-x2kqp" gives "web-api (x2kqp)";
// pods are joined by " / ".
std::string pod_tab_title(const std::vector<PodData>& pods);

// The context, then per namespace its pods and their containers.
RichText pods_hover_text(const LoadPodsData& data);

}  // namespace quorvil::ui
