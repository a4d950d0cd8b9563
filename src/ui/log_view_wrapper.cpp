/*
 * Builds a log tab as a horizontal row of two tiles and feeds both from one stream. The
 * constructor makes the log view and the facets pane, joins them by a channel and lays out the
 * tree, which each frame then draws. Opening a file or pods sets the view's title first, then asks
 * for a stream, and passes it to attach only on success. On failure a warning is logged and attach
 * is skipped, so an earlier stream's search service stays in place under the new title.
 */
#include "ui/log_view_wrapper.h"

#include <filesystem>
#include <limits>
#include <utility>

#include "core/logging.h"
#include "model/utf8_repair.h"
#include "sources/files/log_file_service.h"
#include "ui/content_pane_behavior.h"

namespace quorvil::ui {

namespace {
constexpr const char* kLogTarget = "quorvil::log_view_wrapper";
constexpr const char* kViewTarget = "quorvil::log_view";
constexpr float kLogViewShare = 3.0f;  // of the tab's width, the facets pane having 1
}  // namespace

// "/var/log/app.log" gives "app.log"; a path ending in a separator has an empty last part and
// gives "File".
std::string file_tab_title(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || first_invalid_utf8_offset(name).has_value()) return "File";
  return name;
}

LogViewWrapper::LogViewWrapper(AppContext& bus) : log_view_(std::make_shared<LogView>(bus)) {
  // The log view sends the facets pane every column set it applies. Sets are few and
  // small, and the view must never wait to send one.
  auto [tx, rx] = make_channel<CustomColumnConfig>(std::numeric_limits<std::size_t>::max());
  log_view_->set_column_config_tx(std::move(tx));
  facets_ = std::make_shared<FacetsPane>(std::move(rx));
  const TileId view_tile = tree_.insert_pane(log_view_);
  facets_tile_ = tree_.insert_pane(facets_);
  const TileId row = tree_.layout().add_linear(LinearDir::Horizontal, {view_tile, facets_tile_});
  tree_.layout().set_share(row, view_tile, kLogViewShare);
  tree_.layout().set_root(row);
}

void LogViewWrapper::ui(const PaneArea& area, AppContext& bus) {
  // A hidden tile takes no space: the log view then fills the tab. Without a stream
  // there is nothing to count.
  tree_.layout().set_visible(facets_tile_, search_svc_ && log_view_->show_facets());
  ContentPaneBehavior behavior(tree_, bus);
  draw_tile_tree(tree_, behavior, area.min, area.max);
}

// The search service is read out for the tab and the facets pane before the stream is moved into
// the view; after that move the stream must not be read.
void LogViewWrapper::attach(LogStream stream) {
  search_svc_ = stream.search_svc();
  facets_->set_search_svc(stream.search_svc());
  log_view_->attach(std::move(stream));
}

void LogViewWrapper::open_file(const std::string& path,
                               const std::vector<SavedSearch>& default_searches, AppContext& bus) {
  LogView& view = *log_view_;
  view.set_title(file_tab_title(path));
  const ColumnSeparatorConfig sep =
      bus.settings->column_separator.value_or(ColumnSeparatorConfig{});
  // A null file opener is turned into an error result, so it takes the same warning and early
  // return as a file that fails to open.
  Result<LogStream> stream =
      bus.file_opener ? bus.file_opener->open_log_file(default_searches, bus.repaint_callback(),
                                                       path, sep.separator_type, sep.count)
                      : Result<LogStream>(Error("no file opener"));
  if (!stream) {
    QLOG_WARN(kLogTarget, "Could not load log stream: {}", stream.error().message());
    return;
  }
  if (stream->restored_columns) {
    // The three built-in columns come first and the saved ones follow in their stored order, so
    // two saved columns make five. apply_custom_column_config would return at once on a view that
    // has no stream yet.
    std::vector<TableColumn> columns{TableColumn::actions(true), TableColumn::line(true),
                                     TableColumn::matches(true)};
    for (const SavedColumnMetadata& saved : *stream->restored_columns) {
      columns.push_back(TableColumn::from_saved_column(saved));
    }
    view.set_columns(std::move(columns));
    QLOG_INFO(kViewTarget, "Restored {} columns from saved log file", view.columns().size());
  }
  if (stream->restored_bookmarks) {
    QLOG_INFO(kViewTarget, "Will restore {} bookmarks once file is loaded",
              stream->restored_bookmarks->size());
    // The bookmarks are read from the stream, so this has to come before the move into attach.
    view.restore_bookmarks(*stream->restored_bookmarks);
  }
  attach(std::move(*stream));
}

void LogViewWrapper::open_pods(const LoadPodsData& data,
                               const std::vector<SavedSearch>& default_searches, AppContext& bus) {
  LogView& view = *log_view_;
  // Set before the stream is requested, so the view keeps this load data even when the start
  // fails.
  view.set_load_data(data);
  view.set_title(pod_tab_title(data.pods));
  Result<LogStream> stream = bus.service->start_log_stream(
      data.kube_context, data.pods, data.since_seconds, default_searches, data.load_previous_logs,
      bus.repaint_callback(), bus.proxy_config());
  if (!stream) {
    QLOG_WARN(kLogTarget, "Could not load log stream: {}", stream.error().message());
    return;
  }
  attach(std::move(*stream));
}

}  // namespace quorvil::ui
