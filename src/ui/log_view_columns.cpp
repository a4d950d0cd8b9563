// A custom column set put into effect in a log view.
#include <utility>

#include "core/logging.h"
#include "ui/log_view.h"

namespace quorvil::ui {

namespace {
constexpr const char* kLogTarget = "quorvil::log_view";
}  // namespace

Result<void> LogView::apply_custom_column_config(const CustomColumnConfig& set) {
  if (!stream_) return {};
  // Compiled before anything changes: a set that cannot extract its columns would
  // leave the table with columns nobody fills.
  Result<ColumnExtraction> extraction = set.column_extraction();
  if (!extraction) {
    QLOG_ERROR(kLogTarget, "Failed to extract column data: {}", extraction.error().message());
    return extraction.error();
  }

  set_columns(set.table_columns());
  if (Result<void> sent = column_config_tx_.send_control(set); !sent) {
    QLOG_WARN(kLogTarget, "Could not update column config: {}", sent.error().message());
  }
  toolbar_.columns_replaced(columns_);

  const std::set<std::string> names = set.facet_column_names();
  FacetColumns facets(names.begin(), names.end());
  // A control send: it never waits for room, and no lock of the tab is held for it.
  if (const std::shared_ptr<SearchSvc>& svc = stream_->search_svc()) {
    if (Result<void> sent =
            send_column_config(svc->sender(), std::move(*extraction), std::move(facets));
        !sent) {
      QLOG_ERROR(kLogTarget, "Failed to extract column data: {}", sent.error().message());
    }
  }
  return {};
}

}  // namespace quorvil::ui
