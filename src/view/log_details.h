// The block of lines of the "Log Details" window: the selected line and the lines
// after it, as plain text (for copying) and as coloured display lines.
//
// The selected line is kept by its id: lines that arrive with earlier timestamps push it
// further down the store, and "Loading" must grow the block below the same line, not
// below whatever now stands at its old position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/line_pos.h"
#include "model/log_line.h"
#include "model/table_column.h"
#include "view/cell_pieces.h"
#include "view/row_list.h"

namespace quorvil {

// Lines in a new block, and lines added by each "Loading".
inline constexpr std::uint32_t kDetailsBatch = 100;

struct LogDetails {
  std::string text;            // per line its detail columns joined by the separator, then "\n"
  std::vector<LineRef> lines;  // the block's lines, in row order
  std::vector<TableColumn> columns;  // the detail columns the block was built with
};

// Which block the window shows.
struct DetailsSelection {
  LineId line_id;                            // the selected line
  std::size_t row = 0;                       // where it was last found among the shown rows
  std::uint32_t line_count = kDetailsBatch;  // lines from it that the block holds

  // The line at `row` (< rows.size()), with a new block's line count.
  static DetailsSelection at(const RowList& rows, std::size_t row) {
    return {rows[row]->line_id(), row, kDetailsBatch};
  }
};

// The visible Timestamp, Content and Custom columns, in list order.
std::vector<TableColumn> detail_columns(std::span<const TableColumn> columns);

// Finds the selected line among `rows` (updating `selection.row`) and builds the block
// of up to `line_count` lines from it; rows past the end are skipped. None when the line
// is no longer among the rows (the log was cleared or filtered): the caller keeps the
// block it has.
std::optional<LogDetails> build_log_details(const RowList& rows, DetailsSelection& selection,
                                            std::span<const TableColumn> columns,
                                            std::string_view separator);

// True while the block holds fewer lines than there are from the selected line to the
// end of the rows ("Loading" is shown below it). Uses the row found by the last build.
bool details_has_more(const DetailsSelection& selection, std::size_t row_count);

// The block's text colour: light grey on the dark theme, else the style's text colour.
Rgba details_text_colour(bool dark, Rgba style_text_colour);

// The block as display lines of coloured pieces (a line feed inside a field's text
// starts a new display line). Separators and timestamps are in `text_colour`; content
// and custom fields keep their ANSI colours.
std::vector<std::vector<CellPiece>> details_layout(const LogDetails& details,
                                                   std::string_view separator, bool dark,
                                                   Rgba text_colour);

}  // namespace quorvil
