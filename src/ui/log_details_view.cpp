/*
 * Turns a log block into selectable rows and copyable text. Laying out fills lines and texts in
 * step, one entry per display row, and drops the selection, whose indices belonged to the previous
 * block. Drawing reads lines and moves anchor and cursor, while copying reads texts over the same
 * inclusive range.
 */
#include "ui/log_details_view.h"

#include <imgui.h>

#include <algorithm>

#include "ui/cell_text.h"
#include "ui/imgui_guard.h"
#include "ui/ui_host.h"

namespace quorvil::ui {

void reset_details_view(DetailsViewState& view, const LogDetails& details,
                        std::string_view separator, bool dark, Rgba text_colour) {
  view.lines = details_layout(details, separator, dark, text_colour);
  view.texts.clear();
  view.texts.reserve(view.lines.size());
  for (const auto& line : view.lines) {
    std::string t;
    for (const CellPiece& p : line) t += p.text;
    view.texts.push_back(std::move(t));
  }
  view.anchor.reset();
  view.cursor.reset();
}

std::string details_copy_text(const DetailsViewState& view) {
  std::size_t first = 0;
  std::size_t last = view.texts.empty() ? 0 : view.texts.size() - 1;
  if (view.anchor && view.cursor) {
    first = std::min(*view.anchor, *view.cursor);
    last = std::max(*view.anchor, *view.cursor);
  }
  std::string out;
  // With no rows, last is 0 and the size check alone keeps the loop from running. Anchor 5 and
  // cursor 2 copy rows 2 to 5, each ended by a line feed.
  for (std::size_t i = first; i <= last && i < view.texts.size(); ++i) {
    out += view.texts[i];
    out += '\n';
  }
  return out;
}

void draw_details_text(DetailsViewState& view) {
  const UiHost* host = UiHost::current();
  FontGuard mono(host != nullptr ? host->fonts().get(FontRole::Mono) : nullptr);
  const float line_height = ImGui::GetTextLineHeightWithSpacing();
  const float width = ImGui::GetContentRegionAvail().x;
  const bool shift = ImGui::GetIO().KeyShift;
  std::optional<std::size_t> lo, hi;
  if (view.anchor && view.cursor) {
    lo = std::min(*view.anchor, *view.cursor);
    hi = std::max(*view.anchor, *view.cursor);
  }
  ImGuiListClipper clipper;
  // The clipper works out the visible rows from this single height, so rows have to advance by it.
  clipper.Begin(static_cast<int>(view.lines.size()), line_height);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const std::size_t n = static_cast<std::size_t>(i);
      IdGuard id(i);
      const ImVec2 pos = ImGui::GetCursorScreenPos();
      const ImVec2 size = pieces_size(view.lines[n]);
      const bool selected = lo && n >= *lo && n <= *hi;
      // Shift keeps the anchor: after a click on row 3, Shift-clicks on 7 and then 1 select 3 to
      // 7, then 1 to 3.
      if (ImGui::Selectable("##line", selected, 0, {std::max(width, size.x), size.y})) {
        if (shift && view.anchor) {
          view.cursor = n;
        } else {
          view.anchor = n;
          view.cursor = n;
        }
      }
      // Drawn after the Selectable, at the position saved before it, so the text lies over the
      // highlight.
      draw_pieces(*ImGui::GetWindowDrawList(), pos, view.lines[n]);
    }
  }
  const ImGuiIO& io = ImGui::GetIO();
  // The false argument turns off key repeat, so holding Ctrl+C copies once.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && io.KeyCtrl &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false)) {
    ImGui::SetClipboardText(details_copy_text(view).c_str());
  }
}

}  // namespace quorvil::ui
