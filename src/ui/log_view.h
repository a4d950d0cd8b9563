// The pane of one opened log: the lines of a live stream of pods or of a saved
// file as a table that follows the tail, with the navigation keys, row marks,
// bookmarks and the "Log Details" window.
//
// Index: Source, Requests, State.
//
// The view owns the tab's state; its parts (toolbar, table, windows) draw from it and
// leave what the user asked for in their frame records, which the view carries out
// after the drawing, taking locks only for that step. Others read the state through
// the accessors and change it through the named requests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

  // [SECTION] Source

  // The stream whose lines the view shows; a stream held before is stopped.
  void attach(LogStream stream);
  void set_title(std::string title) { title_ = std::move(title); }
  // The pods of the tab, for its hover text.
  void set_load_data(LoadPodsData data) { load_data_ = std::move(data); }
  // To the tab's facets pane: each column set applied here.
  void set_column_config_tx(ChannelSender<CustomColumnConfig> tx) {
    column_config_tx_ = std::move(tx);
  }
  // Columns put in place whole (a saved file's); the table hears of the change.
  void set_columns(std::vector<TableColumn> columns);
  // A saved file's bookmarks, as positions in the file, bookmarked as their lines arrive.
  void restore_bookmarks(std::vector<AllPos> positions) {
    pending_bookmarks_ = std::move(positions);
  }

  // [SECTION] Requests

  // Puts a custom column set into effect: its columns replace the view's, the facets
  // pane and the processor hear of it (what to extract from every line, which columns
  // to count). The set's extraction is compiled first: a set whose expression does not
  // compile leaves the view as it was and gives the error. Nothing happens without a
  // stream.
  Result<void> apply_custom_column_config(const CustomColumnConfig& set);
  // A saved search picked in the popup becomes a new search of the tab (a fresh id, the
  // saved search's name, expression, colour and icon); dropped without a stream.
  void add_picked_search(const SavedSearch& saved);
  // Opens the save dialog for the tab (its answer is taken once per frame). A tab
  // without a stream says "Nothing to save" and asks for nothing; while a dialog is
  // open the request is refused with a toast.
  void save_tab(AppContext& bus);
  // "Clear log data": the tab's processor empties the stores and everything that points
  // at lines (match lists, timelines, minutes, facet counts, keeping the facet filter's
  // values); the view lets go of its bookmarks and details. Nothing without a stream.
  void clear_tab();
  // Following the tail keeps the table at its last row.
  void set_follow_tail(bool on);
  void set_show_timeline(bool on) { show_timeline_ = on; }
  // The tab's "Facet view": the facets pane beside the table.
  void set_show_facets(bool on) { show_facets_ = on; }

  // [SECTION] State

  std::uint64_t view_id() const { return view_id_; }
  const std::optional<LogStream>& stream() const { return stream_; }
  const std::vector<TableColumn>& columns() const { return columns_; }
  bool follow_tail() const { return follow_tail_; }
  bool show_timeline() const { return show_timeline_; }
  bool show_facets() const { return show_facets_; }
  const TimelineState& timeline() const { return timeline_; }
  const LogTableState& table_state() const { return table_state_; }
  // The rows the table showed last.
  VisibleRows visible() const { return visible_; }
  const Bookmarks& bookmarks() const { return bookmarks_; }
  bool details_open() const { return details_open_; }
  const std::optional<LogDetails>& details() const { return details_; }
  const FindingsView& findings() const { return findings_; }
  const LogToolbar& toolbar() const { return toolbar_; }
  // The "Configure custom columns" window, a feature of its own with its own state.
  CustomColumnDialog& custom_column_dialog() { return custom_column_dialog_; }

 private:
  // A jump to a line the window asked for.
  std::optional<ScrollTarget> draw_bookmarks_window(const PaneArea& area);
  // Draws "Log Details" with no store locked; true when its "Loading" label came into
  // view (the block is then built again with more lines, under the lock).
  bool draw_details_window(std::size_t shown_rows);
  void build_details(const RowList& rows, const std::string& separator);
  // What one frame asks of the table before it is drawn.
  struct ViewFrame {
    std::optional<ScrollRequest> instruction;   // a navigation key, a timeline click
    std::optional<ScrollTarget> scroll_target;  // a jump from the bookmarks or findings
    bool focus_search = false;                  // Ctrl+F over the view, for the toolbar
    bool save = false;                          // Ctrl+S over the view, for the toolbar
  };
  ToolbarFrame draw_lines(const PaneArea& area, AppContext& bus, ViewFrame& frame);
  ToolbarInput toolbar_input(const ViewFrame& frame) const;
  void take_toolbar_switches(ToolbarFrame& toolbar);
  void carry_out(AppContext& bus, ToolbarFrame& toolbar);
  bool add_search_from_box(const SearchBoxEntry& entry);
  void poll_save_dialog(AppContext& bus);
  void apply_column_set(AppContext& bus, const CustomColumnConfig& set);
  bool draw_empty_source(AppContext& bus);

  // Identity and messaging
  std::uint64_t view_id_ = 0;
  Subscription subscription_;
  std::string title_;
  std::optional<LoadPodsData> load_data_;
  std::optional<LogStream> stream_;
  bool source_failure_told_ = false;  // the source's failure had its toast

  // Columns
  std::vector<TableColumn> columns_ = default_table_columns(true);
  LogColumnSet excluded_kinds_ = default_excluded_kinds();
  ChannelSender<CustomColumnConfig> column_config_tx_;

  // Toolbar (the search box, the pickers) and the state its buttons switch
  LogToolbar toolbar_;
  bool follow_tail_ = true;
  bool scroll_to_bottom_ = false;  // one-shot, the toolbar's "Scroll to bottom"
  bool show_timeline_ = false;
  bool show_facets_ = false;
  bool bookmarks_open_ = false;

  // Scrolling
  TimelineState timeline_;  // its bars and plot memory, kept while the tab lives
  LogTableState table_state_;
  VisibleRows visible_;

  // Details
  std::optional<DetailsSelection> selection_;
  std::optional<LogDetails> details_;
  DetailsViewState details_view_;
  std::string details_window_id_;
  bool details_scroll_reset_ = false;
  bool details_open_ = false;

  // Bookmarks
  Bookmarks bookmarks_;
  BookmarksSnapshot bookmarks_snapshot_;
  std::optional<std::vector<AllPos>> pending_bookmarks_;

  // Findings, saving and the custom-column dialog
  FindingsView findings_;
  // The save dialog's answer while it is open; polled once per frame.
  std::optional<DialogAnswer> save_dialog_;
  // The "Configure custom columns" window, opened from a content cell's menu or by the
  // "Edit" of a stored column set; drawn first in every frame while open.
  CustomColumnDialog custom_column_dialog_;
};

// The tab title of a pod order: "web-api-5d8f7c9b4-x2kqp" gives "web-api (x2kqp)";
// pods are joined by " / ".
std::string pod_tab_title(const std::vector<PodData>& pods);

// The context, then per namespace its pods and their containers.
RichText pods_hover_text(const LoadPodsData& data);

}  // namespace quorvil::ui
