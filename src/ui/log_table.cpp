#include "ui/log_table.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "core/logging.h"
#include "model/log_line.h"
#include "model/timestamp_text.h"
#include "ui/cell_text.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/cell_pieces.h"
#include "view/match_marks.h"
#include "view/table_columns.h"

// Index: helpers, cells, draw_log_table.

namespace quorvil::ui {

namespace {

constexpr const char* kLogTarget = "quorvil::components::log_data_table";
constexpr char16_t kBookmarkGlyph = 0xE0EA;
constexpr char16_t kShowInLogGlyph = 0xE1D8;
constexpr char16_t kDeleteBookmarkGlyph = 0xE4A6;

// [SECTION] helpers

using detail::font;
using detail::record;

Rgba rgba_of(ImU32 c) {
  return {static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

bool dark_theme() {
  return palette().dark;
}

// [SECTION] cells

struct CellContext {
  LogTableState& state;
  const LineRef& line;
  std::size_t row;
  const TableColumn& column;
  const CellStyle& style;
  const std::unordered_set<LineId>* bookmark_ids;
};

// The clickable text of a timestamp, content or custom cell with its menu.
void draw_content_cell(const CellContext& c, const std::vector<CellPiece>& pieces,
                       std::string_view label) {
  if (piece_button("##cell", pieces, label)) {
    c.state.clicked_row = c.row;
    c.state.jump_request = ScrollTarget::for_line(*c.line, ScrollAction::Select);
  }
  if (PopupContextItemGuard menu("##cell_menu"); menu) {
    if (menu_item("Configure custom columns")) {
      c.state.configure_request = c.line;
      ImGui::CloseCurrentPopup();
    }
  }
}

void draw_line_cell(const CellContext& c) {
  std::string number = std::to_string(c.line->index().value() + 1);
  if (!c.state.bookmark_clicks) {
    text(number);
    return;
  }
  const bool marked = c.bookmark_ids != nullptr && c.bookmark_ids->contains(c.line->line_id());
  const std::string label = marked ? number + " " + icon_text(kBookmarkGlyph) : number;
  bool clicked = false;
  {
    FontGuard f(font(FontRole::Icon));
    StyleColorGuard colours(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    clicked = hover_look_button((label + "##line").c_str());
  }
  record("line_number", number);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (clicked) c.state.bookmark_request = c.line;
}

void draw_matches_cell(const CellContext& c) {
  const std::vector<MatchMark> marks = match_marks(*c.line);
  if (marks.empty()) {
    text_colored(to_imu32(no_match_colour(c.style.dark)), kNoMatchGlyph);
    hover_tooltip(kNoMatchTooltip);
    return;
  }
  const float size = font_row_height() + pt(1);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 start = pos;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const std::string glyph = utf8_of(marks[i].icon);
    if (i > 0) pos.x -= size / 2 - 1;  // the glyphs overlap
    draw->AddText(ImGui::GetFont(), size, pos, to_imu32(marks[i].color), glyph.c_str());
    pos.x += ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, glyph.c_str()).x;
  }
  ImGui::Dummy({std::max(pos.x - start.x, 1.0f), size});
  hover_tooltip(match_marks_tooltip(marks));
}

void draw_actions_cell(const CellContext& c) {
  if (icon_button(kShowInLogGlyph, "Show in log")) {
    c.state.jump_request = ScrollTarget::for_line(*c.line, ScrollAction::Scroll);
  }
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!c.state.offer_delete) return;
  ImGui::SameLine();
  if (icon_button(kDeleteBookmarkGlyph, "Delete bookmark")) c.state.bookmark_request = c.line;
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void draw_cell(const CellContext& c) {
  const bool marked = row_is_marked(c.state, c.row);
  switch (c.column.ty.kind()) {
    case LogColumn::Kind::Line:
      draw_line_cell(c);
      break;
    case LogColumn::Kind::Matches:
      draw_matches_cell(c);
      break;
    case LogColumn::Kind::Timestamp: {
      const std::optional<DateTime> time = c.line->timestamp();
      if (!time) break;
      const std::string t = timestamp_text(*time);
      draw_content_cell(c, plain_cell_pieces(c.line.get(), t, marked, c.style), t);
      break;
    }
    case LogColumn::Kind::Actions:
      draw_actions_cell(c);
      break;
    case LogColumn::Kind::Content: {
      const std::string_view raw = c.line->raw();
      draw_content_cell(c, cell_pieces(*c.line, raw, std::nullopt, false, c.state, c.row, c.style),
                        raw);
      break;
    }
    case LogColumn::Kind::Custom: {
      const std::string& key = c.column.ty.key();
      std::optional<std::string> field = custom_field_text(*c.line, key);
      if (!field) {
        if (!c.column.is_default) break;
        field = std::string(c.line->raw());
      }
      draw_content_cell(
          c, cell_pieces(*c.line, *field, key, c.column.is_default, c.state, c.row, c.style),
          *field);
      break;
    }
  }
}

}  // namespace

// [SECTION] draw_log_table

void draw_log_table(LogTableState& state, const LogTableInput& input) {
  IdGuard id(input.id);
  const TableColumnPlan plan = plan_table_columns(input.columns, input.excluded);
  if (plan.shown.empty()) {
    text(kNoVisibleColumnsHint);
    return;
  }
  if (plan.left_out > 0) text(kTooManyColumnsHint);

  const ImGuiStyle& style = ImGui::GetStyle();
  const bool dark = dark_theme();
  const CellStyle cell_style{dark, rgba_of(ImGui::GetColorU32(ImGuiCol_Text))};
  // Rows are 18 points plus the item spacing: the cell padding carries the spacing, and
  // nothing in a cell is taller than 18 points, so the scroll offset of a row is one
  // multiplication.
  const float row_height = pt(18);
  const double row_pitch = row_height + style.ItemSpacing.y;
  StyleVarGuard padding(ImGuiStyleVar_CellPadding,
                        ImVec2(style.CellPadding.x, style.ItemSpacing.y / 2));
  StyleVarGuard frame(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, 0));
  HoverLookScope hover_look(table_hover_look());

  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX |
                                ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable("##table", static_cast<int>(plan.shown.size()), flags, {0, 0})) return;

  const bool was_at_end =
      ImGui::GetScrollMaxY() <= 0 || ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
  const std::size_t row_count = input.fetch ? input.row_count : input.rows.size();
  const std::optional<std::size_t> first_before = state.first_visible_row;
  const std::size_t last_before = state.last_visible_row;
  const bool had_request = state.scroll_request.has_value();
  if (const std::optional<double> offset =
          begin_table_frame(state, {input.now, row_count, row_pitch, was_at_end})) {
    ImGui::SetScrollY(static_cast<float>(*offset));
    if (had_request) {
      QLOG_DEBUG(kLogTarget, "Scroll to row: {}. Current range: {}-{}.", state.scroll_request->row,
                 first_before.value_or(0), last_before);
    }
  }
  if (state.columns_changed) {
    if (ImGuiTable* table = ImGui::GetCurrentTable()) ImGui::TableResetSettings(table);
    state.columns_changed = false;
  }

  ImGui::TableSetupScrollFreeze(0, 1);
  for (std::size_t i = 0; i < plan.shown.size(); ++i) {
    const TableColumn& column = input.columns[plan.shown[i]];
    ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
    if (!column.width.clip) column_flags |= ImGuiTableColumnFlags_NoClip;
    const std::string label = column.name + "##" + std::to_string(i);
    ImGui::TableSetupColumn(label.c_str(), column_flags, 0.0f);
  }
  {
    // The header row is as tall as the heading text, in the heading font.
    FontGuard heading(font(FontRole::Heading));
    ImGui::TableHeadersRow();
  }

  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(row_count), static_cast<float>(row_pitch));
  std::vector<LineRef> copied;
  while (clipper.Step()) {
    const std::size_t first = static_cast<std::size_t>(clipper.DisplayStart);
    if (input.fetch) copied = input.fetch(first, static_cast<std::size_t>(clipper.DisplayEnd));
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const std::size_t row = static_cast<std::size_t>(r);
      if (input.fetch && row - first >= copied.size()) break;
      const LineRef& line = input.fetch ? copied[row - first] : input.rows[row];
      ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
      note_row_drawn(state, row);
      IdGuard row_id(static_cast<int>(line->line_id().value() & 0x7fffffff));
      IdGuard row_id_high(static_cast<int>(line->line_id().value() >> 31));
      for (std::size_t i = 0; i < plan.shown.size(); ++i) {
        ImGui::TableSetColumnIndex(static_cast<int>(i));
        IdGuard cell_id(static_cast<int>(i));
        draw_cell({state, line, row, input.columns[plan.shown[i]], cell_style, input.bookmark_ids});
      }
    }
  }
  ImGui::EndTable();
}

}  // namespace quorvil::ui
