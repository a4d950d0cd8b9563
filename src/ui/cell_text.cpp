/*
 * Measures and paints runs of coloured text on one line, and offers them as a clickable cell.
 * piece_button takes its hit area from pieces_size, submits an invisible button of that size, then
 * lets draw_pieces paint over it. Measuring and painting share log_text_font and text_size, so the
 * area and the drawn text agree.
 */
#include "ui/cell_text.h"

#include <algorithm>
#include <cfloat>

#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {

ImU32 to_imu32(Rgba colour) {
  return IM_COL32(colour.r, colour.g, colour.b, colour.a);
}

ImFont* log_text_font() {
  const UiHost* host = UiHost::current();
  ImFont* mono = host != nullptr ? host->fonts().mono : nullptr;
  return mono != nullptr ? mono : ImGui::GetFont();
}

namespace {
ImVec2 text_size(ImFont* font, std::string_view text) {
  // A string_view need not end in a zero byte, so the end pointer is passed along; the wrap width
  // of 0 turns wrapping off.
  const char* begin = text.data();
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, begin, begin + text.size());
}
}  // namespace

ImVec2 pieces_size(std::span<const CellPiece> pieces) {
  ImFont* font = log_text_font();
  // Starting at the font size keeps the result one line tall even with no pieces; widths add up,
  // so pieces 30 and 12 wide give 42.
  ImVec2 size{0, font->FontSize};
  for (const CellPiece& piece : pieces) {
    const ImVec2 s = text_size(font, piece.text);
    size.x += s.x;
    size.y = std::max(size.y, s.y);
  }
  return size;
}

void draw_pieces(ImDrawList& draw_list, ImVec2 pos, std::span<const CellPiece> pieces) {
  ImFont* font = log_text_font();
  const float font_size = font->FontSize;
  for (const CellPiece& piece : pieces) {
    const char* begin = piece.text.data();
    const char* end = begin + piece.text.size();
    const ImVec2 s = text_size(font, piece.text);
    if (piece.bg) {
      draw_list.AddRectFilled(pos, {pos.x + s.x, pos.y + std::max(s.y, font_size)},
                              to_imu32(*piece.bg));
    }
    // AddText takes the bytes as they are: outside text is never a format string.
    draw_list.AddText(font, font_size, pos, to_imu32(piece.fg), begin, end);
    pos.x += s.x;
  }
}

bool piece_button(const char* id, std::span<const CellPiece> pieces,
                  std::string_view record_label) {
  ImVec2 size = pieces_size(pieces);
  size.x = std::max(size.x, 1.0f);  // an empty cell still takes clicks and keeps ImGui happy
  // Read before the button is submitted, which moves the cursor on.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The fill enters the draw list before the pieces, so it lies beneath their text.
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(ImGuiCol_ButtonHovered));
  }
  draw_pieces(*ImGui::GetWindowDrawList(), pos, pieces);
  if (const HoverLook* look = hover_look(); hovered && look != nullptr) draw_hover_outline(*look);
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item("cell", record_label);
  }
  return clicked;
}

}  // namespace quorvil::ui
