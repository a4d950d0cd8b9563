// A custom column set put into effect in a log view.
#include <utility>

#include "core/logging.h"
#include "ui/log_view.h"

namespace quorvil::ui {

namespace {
constexpr const char* kLogTarget = "quorvil::log_view";
}  // namespace

Result<void> apply_custom_column_config(LogView& view, const CustomColumnConfig& set) {
  if (!view.stream) return {};
  // Compiled before anything changes: a set that cannot extract its columns would
  // leave the table with columns nobody fills.
  Result<ColumnExtraction> extraction = set.column_extraction();
  if (!extraction) {
    QLOG_ERROR(kLogTarget, "Failed to extract column data: {}", extraction.error().message());
    return extraction.error();
  }

  view.columns = set.table_columns();
  if (Result<void> sent = view.column_config_tx.send_control(set); !sent) {
    QLOG_WARN(kLogTarget, "Could not update column config: {}", sent.error().message());
  }
  if (view.column_snapshot) view.column_snapshot = view.columns;
  view.table_state.columns_changed = true;

  const std::set<std::string> names = set.facet_column_names();
  FacetColumns facets(names.begin(), names.end());
  // A control send: it never waits for room, and no lock of the tab is held for it.
  if (const std::shared_ptr<SearchSvc>& svc = view.stream->search_svc()) {
    if (Result<void> sent =
            send_column_config(svc->sender(), std::move(*extraction), std::move(facets));
        !sent) {
      QLOG_ERROR(kLogTarget, "Failed to extract column data: {}", sent.error().message());
    }
  }
  return {};
}

}  // namespace quorvil::ui
