// The body of the "Log Details" window: the block of the selected line and
// the lines after it, read-only, in colour, one display line per row drawn
// with the clipper. Rows are selected by clicking (Shift extends) and Ctrl+C
// copies the selected rows' text as shown (all rows when none is selected).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/cell_pieces.h"
#include "view/log_details.h"

namespace quorvil::ui {

struct DetailsViewState {
  std::vector<std::vector<CellPiece>> lines;  // laid out once per block
  std::vector<std::string> texts;             // the plain text of each display line
  std::optional<std::size_t> anchor;          // selection: from anchor ...
  std::optional<std::size_t> cursor;          // ... to cursor, inclusive
};

// Lays the block out again (after it was built).
void reset_details_view(DetailsViewState& view, const LogDetails& details,
                        std::string_view separator, bool dark, Rgba text_colour);

// The text of the selected display lines, or of all of them, joined by line feeds.
std::string details_copy_text(const DetailsViewState& view);

// Draws the lines in the monospace font; handles selection clicks and Ctrl+C
// while the window is focused.
void draw_details_text(DetailsViewState& view);

}  // namespace quorvil::ui
