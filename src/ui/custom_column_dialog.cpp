// Index: Helpers, Opening, Window, Regex row, Regex highlighting, Column list.
#include "ui/custom_column_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <utility>

#include "model/log_line.h"
#include "ui/floating_window.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/reorderable_list.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {

// [SECTION] Helpers

namespace {

constexpr float kWindowWidth = 800;
constexpr float kWindowHeight = 400;
constexpr float kSectionSpace = 7;
constexpr float kNameFieldWidth = 200;
constexpr float kListMaxHeight = 300;
constexpr int kFieldRows = 4;
constexpr int kFieldMaxRows = 8;
constexpr const char* kRegexHint =
    "Use named capture groups like to following to create columns: "
    "^(?<date>.*)\\t(?<level>.*)\\t(?<msg>.*)$";
constexpr ImU32 kErrorTextDark = IM_COL32(252, 104, 104, 255);
constexpr ImU32 kErrorTextLight = IM_COL32(200, 30, 30, 255);
constexpr const char* kFacetsNote =
    "Facets are attributes of your data that consist of a limited number of unique values, "
    "e.g. the log-level.";

void record_field(std::string_view kind, std::string_view label) {
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item(kind, label, ImGui::IsItemActive());
  }
}

ImFont* icon_font() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->fonts().get(FontRole::Icon) : nullptr;
}

Rgba rgba_of(ImU32 c) {
  return {static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

ImU32 imu32_of(Rgba c) {
  return IM_COL32(c.r, c.g, c.b, c.a);
}

void section_space() {
  ImGui::Dummy({0, pt(kSectionSpace)});
}

// The height of a multi-line field of `rows` text lines.
float field_height(int rows) {
  return ImGui::GetTextLineHeight() * static_cast<float>(rows) +
         ImGui::GetStyle().FramePadding.y * 2;
}

// The width of an icon button of the icon font (see icon_button).
float icon_button_width(char16_t glyph) {
  ImFont* font = icon_font();
  if (font == nullptr) font = ImGui::GetFont();
  const std::string text = icon_text(glyph);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.c_str()).x +
         ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

// [SECTION] Opening

void CustomColumnDialog::open_from_line(const LogLine& line) {
  quorvil::open_from_line(state, line.content());
}

void CustomColumnDialog::open_for_edit(std::string key, CustomColumnConfig set) {
  quorvil::open_for_edit(state, std::move(key), std::move(set));
}

// [SECTION] Window

std::optional<CustomColumnConfig> CustomColumnDialog::ui(AppContext& bus, std::uint64_t view_id) {
  if (!state.open) {
    state.focus_name = false;
    return std::nullopt;
  }
  view_id_ = view_id;
  CustomColumnSignals signals;
  const Placement place = centered_rect(kWindowWidth, kWindowHeight);
  const std::string name = "Configure custom columns###custom_columns-" + std::to_string(view_id);
  place_floating_window(name.c_str(), place);
  {
    WindowGuard window(name, &state.open, ImGuiWindowFlags_NoScrollbar);
    if (window && escape_pressed_in_window()) state.open = false;
    if (window) {
      // The body scrolls above a bottom row that stays in view, so that "Apply" is
      // never below the fold, whatever the window's size and the zoom.
      const float footer = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
      {
        ChildGuard body("custom_columns_body", {0, -footer});
        if (body) draw_body(bus, signals);
      }
      draw_apply_row(bus, signals);
    }
  }
  return handle_signals(state, std::move(signals));
}

void CustomColumnDialog::draw_body(AppContext& bus, CustomColumnSignals& signals) {
  text("Name:");
  {
    ItemWidthGuard width(-FLT_MIN);
    // The request lasts this frame only (handle_signals clears it).
    if (state.focus_name) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextWithHint("##custom_colset_name", "The name of the column set",
                             &state.config.name);
    record_field("text_field", "custom_colset_name");
  }
  section_space();

  if (!state.editing_key) {
    text("Log line:");
    if (ImGui::InputTextMultiline("##sample_line", &state.sample_line,
                                  {-FLT_MIN, field_height(kFieldRows)})) {
      signals.sample_changed = true;
    }
    record_field("text_field", "sample_line");
    section_space();
  }

  if (state.config.extraction_type == ExtractionType::Regex) {
    text("Regex:");
    draw_regex_row(bus, signals);
    section_space();
  }

  if (state.has_reserved_names) {
    text(reserved_names_text());
    section_space();
  }

  text("Columns:");
  {
    TextWrapGuard wrap;
    text(kFacetsNote);
  }
  draw_column_list(bus, signals);
}

void CustomColumnDialog::draw_apply_row(AppContext& bus, CustomColumnSignals& signals) {
  DisabledGuard disabled(!can_apply(state));
  if (button("Apply")) {
    // The settings are written only here, on the click.
    signals.apply_result = store_column_set(state, *bus.settings);
    signals.close_requested = true;
  }
}

// [SECTION] Regex row

void CustomColumnDialog::draw_regex_row(AppContext& bus, CustomColumnSignals& signals) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The buttons take what they measure at this zoom, the field the rest, so that the
  // copy button at the far right is never cut.
  const float buttons =
      icon_button_width(icon::kCopy) + icon_button_width(icon::kGenerateRegex) + spacing * 2;
  {
    DisabledGuard disabled(state.editing_key.has_value());
    draw_regex_field(std::max(avail - buttons, pt(50)), signals);
  }
  // Right to left: copy at the far right, generate to its left.
  ImGui::SameLine();
  {
    DisabledGuard disabled(state.editing_key.has_value());
    if (icon_button(icon::kGenerateRegex, "Generate regex")) signals.generate_requested = true;
  }
  ImGui::SameLine();
  if (icon_button(icon::kCopy, "Copy to clipboard")) {
    ImGui::SetClipboardText(state.config.regex.c_str());
    bus.toasts.info("Regex copied to clipboard");
  }
  // Why "Apply" is off: the engine's reason, under the field.
  if (!state.regex_error.empty()) {
    TextWrapGuard wrap;
    text_colored(palette().dark ? kErrorTextDark : kErrorTextLight, state.regex_error);
  }
}

// [SECTION] Regex highlighting
//
// ImGui's multi-line field draws its text in one colour. While the field is not being
// edited its own text is drawn transparent and the coloured layout is drawn in its place,
// with the field's font, padding and scroll, so that nothing moves when it is clicked.
// While it is being edited ImGui draws the text, and the coloured layout follows below
// the field, wrapped to its width.

namespace {

void draw_layout(ImDrawList* draw, ImVec2 origin, const std::string& text,
                 const RegexPreviewLayout& layout, bool dark, ImU32 group_colour) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float line_height = ImGui::GetTextLineHeight();
  const Rgba group = rgba_of(group_colour);
  // Dimmed with the rest of a disabled field.
  const float alpha = ImGui::GetStyle().Alpha;
  for (const RegexPreviewRun& run : layout.runs) {
    const ImVec2 pos{origin.x + run.x, origin.y + line_height * static_cast<float>(run.line)};
    Rgba colour = regex_preview_color(run.kind, dark, group);
    colour.a = static_cast<std::uint8_t>(static_cast<float>(colour.a) * alpha + 0.5f);
    draw->AddText(font, size, pos, imu32_of(colour), text.data() + run.start,
                  text.data() + run.end);
  }
}

}  // namespace

void CustomColumnDialog::draw_regex_field(float width, CustomColumnSignals& signals) {
  const ImGuiID id = ImGui::GetID("##regex");
  const bool editing = ImGui::GetActiveID() == id;
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const bool dark = palette().dark;
  const ImU32 group_colour = ImGui::GetColorU32(ImGuiCol_PlotLinesHovered);
  const std::string& regex = state.config.regex;
  const auto width_of = [](std::string_view c) {
    return ImGui::GetFont()
        ->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0, c.data(), c.data() + c.size())
        .x;
  };
  const auto layout_for = [&](float wrap_width) -> const RegexPreviewLayout& {
    const RegexLayoutKey key{regex, state.selected_column, dark, wrap_width, ImGui::GetFontSize()};
    return layout_cache_.get(key, [&] {
      return layout_regex_preview(regex, regex_preview_segments(regex, state.selected_column),
                                  wrap_width, width_of);
    });
  };
  // The expression wraps at the field's width, and the field grows with it up to a
  // limit, so that a generated expression is read whole without scrolling sideways.
  const float inner_width = std::max(width - padding.x * 2 - ImGui::GetStyle().ScrollbarSize, 1.0f);
  const RegexPreviewLayout& wrapped = layout_for(inner_width);
  const int rows = std::clamp(static_cast<int>(wrapped.line_count), kFieldRows, kFieldMaxRows);
  const ImVec2 size{width, field_height(rows)};
  {
    StyleColorGuard colours;
    if (!editing) colours.push(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    if (ImGui::InputTextMultiline("##regex", &state.config.regex, size)) {
      signals.regex_changed = true;
    }
  }
  record_field("text_field", "regex");
  const ImVec2 field_min = ImGui::GetItemRectMin();
  const ImVec2 field_max = ImGui::GetItemRectMax();
  // The colours of the groups mean something only for an expression that compiles:
  // another one is shown in the text colour, never in the dim colour of a hint.
  const bool compiles = state.compiled_regex && state.compiled_regex->pattern() == regex;

  if (!editing) {
    // Drawn into the field's own child window, after it: that window's background covers
    // whatever its parent draws there.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    if (parent->DC.ChildWindows.empty()) return;
    ImGuiWindow* field = parent->DC.ChildWindows.back();
    if (field->Pos.x != field_min.x || field->Pos.y != field_min.y) return;  // not the field's
    ImDrawList* draw = field->DrawList;
    draw->PushClipRect(field->InnerClipRect.Min, field->InnerClipRect.Max, false);
    const ImVec2 origin{field->Pos.x + padding.x - field->Scroll.x,
                        field->Pos.y + padding.y - field->Scroll.y};
    if (regex.empty()) {
      const float hint_wrap = std::max(field_max.x - field_min.x - padding.x * 2, 1.0f);
      draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), origin,
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), kRegexHint, nullptr, hint_wrap);
    } else if (!compiles) {
      draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), origin,
                    ImGui::GetColorU32(ImGuiCol_Text), regex.data(), regex.data() + regex.size(),
                    inner_width);
    } else {
      draw_layout(draw, origin, regex, wrapped, dark, group_colour);
    }
    draw->PopClipRect();
    return;
  }
  // Below the field, as wide as it, while it is being edited: a floating panel that takes
  // no room and no input, so nothing moves under the pointer when the field lets go of
  // the keyboard (a button under it would miss its click).
  const RegexPreviewLayout& layout = layout_for(inner_width);
  if (layout.line_count == 0) return;
  ImGui::SetNextWindowPos({field_min.x, field_max.y + ImGui::GetStyle().ItemSpacing.y});
  ImGui::SetNextWindowSize({field_max.x - field_min.x, 0});
  const std::string name = "##regex_preview-" + std::to_string(view_id_);
  WindowGuard preview(name, nullptr,
                      ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs |
                          ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                          ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  if (!preview) return;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  draw_layout(ImGui::GetWindowDrawList(), origin, regex, layout, dark, group_colour);
  ImGui::Dummy({inner_width, ImGui::GetTextLineHeight() * static_cast<float>(layout.line_count)});
}

// [SECTION] Column list

namespace {

// What the name field's edit callback works on: ImGui owns the field's text while it is
// being typed in, so a refused name is put back through the callback, in ImGui's own
// buffer; changing the bound string would have no effect, and the refusal (and its
// toast) would come back with every further keystroke.
struct NameEdit {
  CustomColumnDialogState* state;
  std::size_t index;
  ToastList* toasts;
  bool regex_changed = false;
};

int on_name_edit(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  auto& edit = *static_cast<NameEdit*>(data->UserData);
  const std::string typed(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  const RenameOutcome outcome = rename_column(*edit.state, edit.index, typed);
  if (!outcome.toast.empty()) edit.toasts->info(outcome.toast);
  edit.regex_changed = edit.regex_changed || outcome.regex_changed;
  if (outcome.result == RenameResult::Renamed) return 0;

  // Back to the name as it was, the cursor where it stood before the keystroke.
  const std::string& kept = edit.state->config.column_data[edit.index].name;
  const int kept_length = static_cast<int>(kept.size());
  const int cursor = std::clamp(data->CursorPos - (data->BufTextLen - kept_length), 0, kept_length);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, kept.data(), kept.data() + kept.size());
  data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  return 0;
}

}  // namespace

void CustomColumnDialog::draw_column_list(AppContext& bus, CustomColumnSignals& signals) {
  std::size_t drawn = 0;
  for (const auto& column : state.config.column_data) {
    if (!excluded_kinds.contains(column.ty)) ++drawn;
  }
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  const float height = std::min(pt(kListMaxHeight), row_height * static_cast<float>(drawn) +
                                                        ImGui::GetStyle().WindowPadding.y);
  ChildGuard area("custom_col_dnd_area", {0, std::max(height, row_height)});
  if (!area) return;
  ReorderableList list("custom_col_dnd");
  for (std::size_t i = 0; i < state.config.column_data.size(); ++i) {
    if (excluded_kinds.contains(state.config.column_data[i].ty)) continue;
    // Serial ids start at 1 and grow by one per new row: they stay far below 2^32.
    const auto identity = static_cast<std::uint32_t>(state.row_ids.at(i));
    // The gap where a dragged row lands stays empty; the list gives it the row's height.
    if (list.begin_gap(identity, GapSide::Before)) list.end_gap();
    list.row(i, identity, [&] { draw_column_row(list, i, bus, signals); });
    if (list.begin_gap(identity, GapSide::After)) list.end_gap();
  }
  if (const ReorderOutcome outcome = list.end(); outcome.move) {
    move_column(state, outcome.move->from, outcome.move->to);
  }
}

void CustomColumnDialog::draw_column_row(ReorderableList& list, std::size_t index, AppContext& bus,
                                         CustomColumnSignals& signals) {
  // Rows are told apart by their serial id: a name changes while it is typed.
  IdGuard row_id(state.row_ids.at(index));
  CustomColumnData& column = state.config.column_data[index];

  list.grip(icon::kDragHandle, column.name);
  ImGui::SameLine();
  if (!column.facet) column.facet = false;
  bool facet = *column.facet;
  if (checkbox("Facet", &facet)) column.facet = facet;
  ImGui::SameLine();
  checkbox("Visible", &column.visible);
  ImGui::SameLine();

  std::string shown = column.name;
  NameEdit edit{&state, index, &bus.toasts};
  {
    ItemWidthGuard width(pt(kNameFieldWidth));
    ImGui::InputText("##name", &shown, ImGuiInputTextFlags_CallbackEdit, on_name_edit, &edit);
  }
  // The callback may have renamed the column: read it again.
  const CustomColumnData& now = state.config.column_data[index];
  record_field("column_name", now.name);
  if (ImGui::IsItemActivated()) state.selected_column = column_custom_key(now);
  if (ImGui::IsItemDeactivated()) state.selected_column.clear();
  if (edit.regex_changed) signals.regex_changed = true;

  ImGui::SameLine();
  const std::string_view example =
      std::string_view(now.sample_value)
          .substr(0, std::min(now.sample_value.find('\n'), now.sample_value.size()));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float right = pos.x + std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const ImVec2 size = ImGui::CalcTextSize(example.data(), example.data() + example.size());
  const float y = pos.y + ImGui::GetStyle().FramePadding.y;
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), {pos.x, y}, {right, y + size.y}, right,
                            right, example.data(), example.data() + example.size(), &size);
  ImGui::Dummy({std::max(right - pos.x, 1.0f), ImGui::GetFrameHeight()});
  record_field("example", example);
}

}  // namespace quorvil::ui
