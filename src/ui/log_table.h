// The log table: one row per line, one column per shown column, only the rows
// on screen laid out. Every user action on a row becomes a request in the
// caller's LogTableState, which the caller carries out after the drawing.
//
// Rows are keyed by their line id (repeated identical lines never share a
// widget id), and the whole table sits under the caller's id scope.
//
// Column widths follow view/table_columns.h: each column fits what its cells drew
// (measured where they are drawn, so in whatever font they are drawn in), the Line
// column the largest number the rows can show; the widths live in the widget's storage
// under the table's id, so tables that get a fresh state every frame keep theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/table_column.h"
#include "view/log_table_state.h"
#include "view/row_list.h"

namespace quorvil::ui {

struct LogTableInput {
  const char* id = "log_table";
  RowList rows = RowList(std::span<const LineRef>());
  std::span<const TableColumn> columns;
  const LogColumnSet* excluded = nullptr;                    // kinds never drawn
  const std::unordered_set<LineId>* bookmark_ids = nullptr;  // line ids with a glyph
  MonoTime now{};
  // When set, the rows are not read from `rows`: `row_count` of them exist, and `fetch`
  // copies the lines of rows [first, last) (fewer when the list shrank meanwhile). The
  // owner then holds its store's lock only for the copies, never while the table draws.
  std::size_t row_count = 0;
  std::function<std::vector<LineRef>(std::size_t first, std::size_t last)> fetch;
};

// Shown above a table whose visible columns exceed the widget's limit.
inline constexpr std::string_view kTooManyColumnsHint = "Only the first 64 columns are shown.";

void draw_log_table(LogTableState& state, const LogTableInput& input);

}  // namespace quorvil::ui
