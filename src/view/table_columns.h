// Which of a column list become the columns of a log table, and how wide each is drawn.
//
// The table widget accepts 1 to 64 columns and ends the program outside that range, so
// the plan never asks for more than 64, and a list with no column to show gets a hint
// instead of a table.
//
// Widths: a column is as wide as the widest of its values the table has drawn (its
// header included) since its columns were last set, never below its policy's minimum;
// it grows when a wider value comes into view and does not shrink while the user
// scrolls, so the text under the pointer does not jump sideways. A width the user
// dragged stays until the columns are set again.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What a table keeps of one column's width from frame to frame.
struct ColumnWidthMemo {
  float fitted = 0;         // the widest content measured so far (0: none yet)
  float applied = 0;        // the width handed to the widget last frame (0: none yet)
  bool user_sized = false;  // the user dragged the column's border
};

// The width to give a column this frame. `current` is the width the widget holds now
// (a drag of the border changes it); `content` the width of what the column has to show
// (its header and the widest value drawn in the last frame). A width that differs from
// the one applied last frame was set by the user and is kept (within the policy's
// range). Otherwise the column fits the widest content seen, the policy's suggestion
// standing in until something was measured. Widths are whole points, rounded up, so
// that the widget's rounding down never cuts a pixel off the content.
float column_width_for_frame(const ColumnWidth& policy, ColumnWidthMemo& memo, float current,
                             float content);

// After drawing: `drawn` is the widest value the column drew this frame. The column
// fits it from the next frame on; true when that widens it (the caller asks for that
// frame at once). A column the user sized keeps its width.
bool note_column_content(ColumnWidthMemo& memo, float drawn);

// The number of decimal digits of `n` (1 for 0).
int digit_count(std::uint64_t n);

}  // namespace quorvil
