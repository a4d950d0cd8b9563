// Drawing the coloured pieces of a cell (view/cell_pieces) with ImGui: each
// piece's background, then its text, on one line. Pieces are log text, always
// in the monospace font (whatever font is current), which is the font that
// carries the fallbacks for other scripts.
#pragma once

#include <imgui.h>

#include <span>
#include <string_view>

#include "model/rgba.h"
#include "view/cell_pieces.h"

namespace quorvil::ui {

ImU32 to_imu32(Rgba colour);

// The monospace font of the current host (ImGui's current font without one).
ImFont* log_text_font();

// The size the pieces take.
ImVec2 pieces_size(std::span<const CellPiece> pieces);

// Draws the pieces with their top-left corner at `pos` (screen pixels).
void draw_pieces(ImDrawList& draw_list, ImVec2 pos, std::span<const CellPiece> pieces);

// The pieces as a frameless button under `id` (within the current id scope);
// a pointing hand, the hover fill and the hover look (ui/style: HoverLook)
// while hovered. `record_label` names it in the widget
// registry under the kind "cell". Returns true on a primary click.
bool piece_button(const char* id, std::span<const CellPiece> pieces, std::string_view record_label);

}  // namespace quorvil::ui
