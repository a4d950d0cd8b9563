// Index: helpers, cells, widths, draw_log_table.
#include "ui/log_table.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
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

namespace quorvil::ui {

namespace {

constexpr const char* kLogTarget = "quorvil::components::log_data_table";
constexpr char16_t kBookmarkGlyph = 0xE0EA;
constexpr char16_t kShowInLogGlyph = 0xE1D8;
constexpr char16_t kDeleteBookmarkGlyph = 0xE4A6;
constexpr float kLineNumberPoints = 12.0f;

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

// How far the last item reaches right of `x0`: what a cell drew, measured where it was
// drawn, so that it holds whatever font the cell was drawn in.
float drawn_width(float x0) {
  return std::max(0.0f, ImGui::GetItemRectMax().x - x0);
}

// The clickable text of a timestamp, content or custom cell with its menu.
float draw_content_cell(const CellContext& c, const std::vector<CellPiece>& pieces,
                        std::string_view label) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  const bool clicked = piece_button("##cell", pieces, label);
  const float width = drawn_width(x0);
  if (clicked) {
    c.state.clicked_row = c.row;
    c.state.jump_request = ScrollTarget::for_line(*c.line, ScrollAction::Select);
  }
  if (PopupContextItemGuard menu("##cell_menu"); menu) {
    if (menu_item("Configure custom columns")) {
      c.state.configure_request = c.line;
      ImGui::CloseCurrentPopup();
    }
  }
  return width;
}

// A clickable line number is a frameless button in the "phosphor" family at 12 points;
// a plain one is a label in the current font. The column's width is measured with the
// same font (line_column_width).
struct LineNumberFont {
  ImFont* font;
  float size;
};

LineNumberFont line_number_font(bool clickable) {
  if (!clickable) return {ImGui::GetFont(), ImGui::GetFontSize()};
  ImFont* icons = font(FontRole::Icon);
  return {icons != nullptr ? icons : ImGui::GetFont(), pt(kLineNumberPoints)};
}

ImVec2 line_number_size(const LineNumberFont& f, std::string_view label) {
  return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
}

// The header's label is drawn in the heading font: its column fits it in that font.
float header_width(const std::string& name) {
  FontGuard heading(font(FontRole::Heading));
  return ImGui::CalcTextSize(name.c_str(), nullptr, true).x;
}

// Wide enough for any number of as many digits as `largest` (digits need not be equally
// wide), and for the bookmark glyph behind it when a line may carry one.
float line_column_width(bool clickable, std::uint64_t largest, bool glyph) {
  const LineNumberFont f = line_number_font(clickable);
  float digit = 0;
  for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, line_number_size(f, {&d, 1}).x);
  float width = digit * static_cast<float>(digit_count(largest));
  if (glyph) {
    std::string behind(" ");
    behind += icon_text(kBookmarkGlyph);
    width += line_number_size(f, behind).x;
  }
  return width;
}

float draw_line_cell(const CellContext& c) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  std::string number = std::to_string(c.line->index().value() + 1);
  if (!c.state.bookmark_clicks) {
    text(number);
    return drawn_width(x0);
  }
  const bool marked = c.bookmark_ids != nullptr && c.bookmark_ids->contains(c.line->line_id());
  const std::string label = marked ? number + " " + icon_text(kBookmarkGlyph) : number;
  const LineNumberFont f = line_number_font(true);
  const ImVec2 size = line_number_size(f, label);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##line", {std::max(size.x, 1.0f), size.y});
  const float width = drawn_width(x0);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const bool hovered = ImGui::IsItemHovered();
  const HoverLook* look = hover_look();
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    draw->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                        ImGui::GetColorU32(ImGuiCol_ButtonHovered));
    if (look != nullptr) colour = look->text;
  }
  draw->AddText(f.font, f.size, pos, colour, label.data(), label.data() + label.size());
  if (hovered && look != nullptr) draw_hover_outline(*look);
  record("line_number", number);
  if (clicked) c.state.bookmark_request = c.line;
  return width;
}

float draw_matches_cell(const CellContext& c) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  const std::vector<MatchMark> marks = match_marks(*c.line);
  if (marks.empty()) {
    text_colored(to_imu32(no_match_colour(c.style.dark)), kNoMatchGlyph);
    const float width = drawn_width(x0);
    hover_tooltip(kNoMatchTooltip);
    return width;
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
  const float width = drawn_width(x0);
  hover_tooltip(match_marks_tooltip(marks));
  return width;
}

float draw_actions_cell(const CellContext& c) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  if (icon_button(kShowInLogGlyph, "Show in log")) {
    c.state.jump_request = ScrollTarget::for_line(*c.line, ScrollAction::Scroll);
  }
  float width = drawn_width(x0);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!c.state.offer_delete) return width;
  ImGui::SameLine();
  if (icon_button(kDeleteBookmarkGlyph, "Delete bookmark")) c.state.bookmark_request = c.line;
  width = drawn_width(x0);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return width;
}

// Draws one cell; returns the width of what it drew (0 for an empty cell).
float draw_cell(const CellContext& c) {
  const bool marked = row_is_marked(c.state, c.row);
  switch (c.column.ty.kind()) {
    case LogColumn::Kind::Line:
      return draw_line_cell(c);
    case LogColumn::Kind::Matches:
      return draw_matches_cell(c);
    case LogColumn::Kind::Timestamp: {
      const std::optional<DateTime> time = c.line->timestamp();
      if (!time) return 0;
      const std::string t = timestamp_text(*time);
      return draw_content_cell(c, plain_cell_pieces(c.line.get(), t, marked, c.style), t);
    }
    case LogColumn::Kind::Actions:
      return draw_actions_cell(c);
    case LogColumn::Kind::Content: {
      const std::string_view raw = c.line->raw();
      return draw_content_cell(
          c, cell_pieces(*c.line, raw, std::nullopt, false, c.state, c.row, c.style), raw);
    }
    case LogColumn::Kind::Custom: {
      const std::string& key = c.column.ty.key();
      std::optional<std::string> field = custom_field_text(*c.line, key);
      if (!field) {
        if (!c.column.is_default) return 0;
        field = std::string(c.line->raw());
      }
      return draw_content_cell(
          c, cell_pieces(*c.line, *field, key, c.column.is_default, c.state, c.row, c.style),
          *field);
    }
  }
  return 0;
}

}  // namespace

// [SECTION] widths

// The width memos of a table live in the widget's per-window storage under the table's
// id, so that the findings and bookmarks tables, which get a fresh LogTableState every
// frame, keep theirs too. A generation number in the keys forgets them all at once: it
// moves on when the owner sets columns_changed and when the table is given other columns.
class WidthMemos {
 public:
  WidthMemos(ImGuiStorage& storage, ImGuiID table_id) : storage_(storage), table_id_(table_id) {}

  void start(ImGuiID layout, bool forget) {
    const ImGuiID layout_key = ImHashStr("widths_layout", 0, table_id_);
    const ImGuiID generation_key = ImHashStr("widths_generation", 0, table_id_);
    generation_ = storage_.GetInt(generation_key, 0);
    if (forget || static_cast<ImGuiID>(storage_.GetInt(layout_key, 0)) != layout) {
      storage_.SetInt(generation_key, ++generation_);
      storage_.SetInt(layout_key, static_cast<int>(layout));
    }
  }

  ColumnWidthMemo load(std::size_t column) const {
    return {storage_.GetFloat(key(column, 0), 0.0f), storage_.GetFloat(key(column, 1), 0.0f),
            storage_.GetBool(key(column, 2), false)};
  }

  void store(std::size_t column, const ColumnWidthMemo& memo) {
    storage_.SetFloat(key(column, 0), memo.fitted);
    storage_.SetFloat(key(column, 1), memo.applied);
    storage_.SetBool(key(column, 2), memo.user_sized);
  }

 private:
  ImGuiID key(std::size_t column, int field) const {
    const int parts[3] = {generation_, static_cast<int>(column), field};
    return ImHashData(parts, sizeof parts, table_id_);
  }

  ImGuiStorage& storage_;
  ImGuiID table_id_;
  int generation_ = 0;
};

// Which columns the table shows, by kind, custom field and name, in order.
ImGuiID columns_layout(std::span<const TableColumn> columns, const TableColumnPlan& plan) {
  ImGuiID hash = ImHashStr("columns", 0, static_cast<ImGuiID>(plan.shown.size()));
  for (const std::size_t i : plan.shown) {
    const TableColumn& column = columns[i];
    const int kind = static_cast<int>(column.ty.kind());
    hash = ImHashData(&kind, sizeof kind, hash);
    hash = ImHashStr(column.name.c_str(), column.name.size(), hash);
    if (column.ty.kind() == LogColumn::Kind::Custom) {
      hash = ImHashStr(column.ty.key().c_str(), column.ty.key().size(), hash);
    }
  }
  return hash;
}

// For tests (the registry records only when a test turned it on): each drawn cell's
// whole extent under the kind "cell_extent" and its column's name, and each column's
// content area under "table_column", so a test sees a value cut by its column; the
// visible body of the table under "table_body".
void record_cell_extent(const std::string& column, float x0, float width) {
  UiHost* host = UiHost::current();
  if (host == nullptr || !host->registry().enabled() || width <= 0) return;
  const float y0 = ImGui::GetItemRectMin().y;
  host->registry().record_text("cell_extent", column, {x0, y0}, {x0 + width, y0 + 1});
}

void record_table_area(std::span<const TableColumn> columns, const TableColumnPlan& plan,
                       const ImGuiTable& table) {
  UiHost* host = UiHost::current();
  if (host == nullptr || !host->registry().enabled()) return;
  for (std::size_t i = 0; i < plan.shown.size(); ++i) {
    const ImGuiTableColumn& c = table.Columns[static_cast<int>(i)];
    host->registry().record_text("table_column", columns[plan.shown[i]].name,
                                 {c.WorkMinX, table.OuterRect.Min.y},
                                 {c.WorkMinX + c.WidthGiven, table.OuterRect.Max.y});
  }
  const ImGuiWindow* inner = table.InnerWindow;
  host->registry().record_text("table_body", "", inner->InnerClipRect.Min,
                               inner->InnerClipRect.Max);
}

// The largest line number the rows can show: rows are in log order, so it is the last
// row's.
std::uint64_t largest_line_number(const LogTableInput& input, std::size_t row_count) {
  if (row_count == 0) return 0;
  if (!input.fetch) return input.rows[row_count - 1]->index().value() + 1;
  const std::vector<LineRef> last = input.fetch(row_count - 1, row_count);
  return last.empty() ? row_count : last.back()->index().value() + 1;
}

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
  // Rows are 18 points plus the item spacing, padding included (the cell padding carries
  // the spacing), and nothing in a cell is taller: every row is exactly the pitch the
  // clipper and the scroll offsets count with. A row drawn shorter than that pitch would
  // leave the clipper's share of empty space below the last row.
  const float row_height = pt(18) + style.ItemSpacing.y;
  const double row_pitch = row_height;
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
  // Widths: every column fits what it shows (the Line column the largest number the
  // rows can show), measured as drawn; the widget keeps a width the user dragged.
  ImGuiTable* table = ImGui::GetCurrentTable();
  WidthMemos memos(*ImGui::GetStateStorage(), table->ID);
  memos.start(columns_layout(input.columns, plan), std::exchange(state.columns_changed, false));
  const bool any_bookmark = input.bookmark_ids != nullptr && !input.bookmark_ids->empty();
  std::vector<ColumnWidthMemo> widths(plan.shown.size());
  ImGui::TableSetupScrollFreeze(0, 1);
  for (std::size_t i = 0; i < plan.shown.size(); ++i) {
    const TableColumn& column = input.columns[plan.shown[i]];
    ImGuiTableColumnFlags column_flags = ImGuiTableColumnFlags_WidthFixed;
    if (!column.width.clip) column_flags |= ImGuiTableColumnFlags_NoClip;
    const std::string label = column.name + "##" + std::to_string(i);
    widths[i] = memos.load(i);
    float content = header_width(column.name);
    if (column.ty.kind() == LogColumn::Kind::Line) {
      content = std::max(
          content, line_column_width(state.bookmark_clicks, largest_line_number(input, row_count),
                                     state.bookmark_clicks && any_bookmark));
    }
    // A column the widget has just made holds no width yet: it is given the one applied
    // last, so that it is not taken for one the user dragged.
    const ImGuiTableColumn& widget_column = table->Columns[static_cast<int>(i)];
    const float held =
        widget_column.WidthRequest > 0 ? widget_column.WidthRequest : widths[i].applied;
    float width = column_width_for_frame(column.width, widths[i], held, content);
    // The widget's floor (known once it laid the table out): a width it raises to it
    // would read as a drag in the next frame.
    if (table->MinColumnWidth > 0 && width < table->MinColumnWidth) {
      width = widths[i].applied = std::ceil(table->MinColumnWidth);
    }
    ImGui::TableSetupColumn(label.c_str(), column_flags, std::max(width, 1.0f));
    // Every column is fixed, so a width is the column's request alone (what the widget's
    // own resize does for such a table), also in a frame in which the widget makes its
    // columns again.
    table->Columns[static_cast<int>(i)].WidthRequest = width;
  }
  {
    // The header row is as tall as the heading text, in the heading font.
    FontGuard heading(font(FontRole::Heading));
    ImGui::TableHeadersRow();
  }

  std::vector<float> drawn_max(plan.shown.size(), 0.0f);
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
        const float x0 = ImGui::GetCursorScreenPos().x;
        const float drawn = draw_cell(
            {state, line, row, input.columns[plan.shown[i]], cell_style, input.bookmark_ids});
        drawn_max[i] = std::max(drawn_max[i], drawn);
        record_cell_extent(input.columns[plan.shown[i]].name, x0, drawn);
      }
    }
  }
  record_table_area(input.columns, plan, *table);
  ImGui::EndTable();

  // What was drawn wider than its column widens it from the next frame on, which is
  // asked for at once: a frame with a cut value must not be the last one drawn.
  bool too_narrow = false;
  for (std::size_t i = 0; i < plan.shown.size(); ++i) {
    if (note_column_content(widths[i], drawn_max[i])) too_narrow = true;
    memos.store(i, widths[i]);
  }
  if (too_narrow) {
    if (UiHost* host = UiHost::current()) host->request_frame();
  }
}

}  // namespace quorvil::ui
