// Which of a column list become the columns of a log table.
//
// Index: kMaxTableColumns, TableColumnPlan, plan_table_columns, kNoVisibleColumnsHint.
//
// The table widget accepts 1 to 64 columns and ends the program outside that range, so
// the plan never asks for more than 64, and a list with no column to show gets a hint
// instead of a table.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "model/table_column.h"

namespace quorvil {

inline constexpr std::size_t kMaxTableColumns = 64;

struct TableColumnPlan {
  std::vector<std::size_t> shown;  // indexes into the column list, in list order
  std::size_t left_out = 0;        // visible columns beyond kMaxTableColumns
};

// Every visible column whose kind is not excluded, in list order, up to
// kMaxTableColumns. `excluded` may be null (no kind left out).
TableColumnPlan plan_table_columns(std::span<const TableColumn> columns,
                                   const LogColumnSet* excluded);

// Drawn in place of a table whose plan shows no column.
inline constexpr std::string_view kNoVisibleColumnsHint =
    "No columns to show. Choose columns with \"Select columns\" in the toolbar.";

}  // namespace quorvil
