// One column of a saved log file's body lines, as its header records it. It lives here,
// below the saved-file code, so that the log view can rebuild a tab's table columns from
// it (TableColumn::from_saved_column) without the model depending on the sources.
#pragma once

#include <string>

#include "model/table_column.h"

namespace quorvil {

struct SavedColumnMetadata {
  std::string name;  // the column's title in the tab
  LogColumn ty = LogColumn::content();
  bool is_default = false;  // shows the line text where the line has no value of its own
  bool is_facet = false;
  bool is_visible = true;

  friend bool operator==(const SavedColumnMetadata&, const SavedColumnMetadata&) = default;
};

}  // namespace quorvil
