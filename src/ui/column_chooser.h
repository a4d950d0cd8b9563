// The "Select columns" menu: the table's columns in display order, each shown or hidden
// by its checkbox and moved by dragging its grip.
//
// The chooser edits a working copy of the view's columns. A click on a checkbox is
// applied in the frame it is made; a drag reorders the copy while the row moves and is
// applied in the frame the row is let go. Each application is returned for the view to
// put in place (the table then hears that its columns changed). Nothing is sent to the processor:
// showing and ordering columns is a matter of drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/table_column.h"
#include "view/log_table_state.h"

namespace quorvil::ui {

// How the drag-and-drop list tells rows apart: name, kind and visibility.
std::uint32_t column_row_identity(const TableColumn& column);

// The columns to apply, in the frame a change is made; `snapshot` is the working copy,
// made from `columns` when absent and let go with each application.
std::optional<std::vector<TableColumn>> draw_column_chooser(
    const std::vector<TableColumn>& columns, std::optional<std::vector<TableColumn>>& snapshot,
    const LogColumnSet& excluded);

}  // namespace quorvil::ui
