// Index: Pane, Tables, Header, Value rows.
#include "ui/facets_pane.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

constexpr float kFrameMargin = 4;
constexpr float kTableMaxHeight = 400;
constexpr float kTableGap = 15;
constexpr float kRowHeight = 20;
constexpr float kSortIconSpace = 12;
constexpr float kFilterRightSpace = 12;

using detail::record;

UiTime now_of_host() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->now() : std::chrono::steady_clock::now();
}

// The widget id of a column key or a value. ImGui reads "###" inside an id text as "the id
// starts here", so two values that end alike after one would share their buttons: the
// text is hashed as plain bytes instead.
std::uint64_t text_id(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// A layout learnt in this frame shows in the next one.
void request_another_frame() {
  if (UiHost* host = UiHost::current()) host->request_frame();
}

ImFont* font_of(FontRole role) {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->fonts().get(role) : nullptr;
}

// A frameless button showing `label` in the heading style exactly as it is: a title is
// outside text, and an ImGui button would cut it at a "##".
bool header_button(const std::string& label, const char* id) {
  FontGuard heading(font_of(FontRole::Heading));
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  const ImVec2 size{std::max(text_size.x + 2 * style.FramePadding.x, 1.0f),
                    text_size.y + 2 * style.FramePadding.y};
  const bool clicked = ImGui::InvisibleButton(id, size);
  const ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    draw->AddRectFilled(
        min, ImGui::GetItemRectMax(),
        ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
        style.FrameRounding);
  }
  draw->AddText({min.x + style.FramePadding.x, min.y + style.FramePadding.y},
                ImGui::GetColorU32(ImGuiCol_Text), label.data(), label.data() + label.size());
  record("button", label);
  return clicked;
}

// One header cell: the label as a button that sorts by this column (a click on the
// sorted column flips its direction), the sort direction's glyph, and the table's filter
// box when given.
void sortable_header(FacetSort& sort, uint8_t column, const std::string& label,
                     std::string* filter_text) {
  StyleVarGuard spacing(ImGuiStyleVar_ItemSpacing, ImVec2{pt(2), 0});
  if (header_button(label, column == FacetSort::kValueColumn ? "##sort_value" : "##sort_count")) {
    click_sort_header(sort, column);
  }
  ImGui::SameLine();
  if (sort.column == column) {
    icon_label(sort.descending ? icon::kSortDescending : icon::kSortAscending);
  } else {
    ImGui::Dummy({pt(kSortIconSpace), 1});
  }
  if (filter_text == nullptr) return;
  ImGui::SameLine();
  const float width = ImGui::GetContentRegionAvail().x - pt(kFilterRightSpace);
  if (width < 1) return;
  ImGui::SetNextItemWidth(width);
  ImGui::InputTextWithHint("##filter", "Filter", filter_text);
  record("text_field", "Filter");
}

}  // namespace

// [SECTION] Pane

FacetsPane::FacetsPane(ChannelReceiver<CustomColumnConfig> column_config_rx)
    : column_config_rx_(std::move(column_config_rx)) {}

void FacetsPane::set_search_svc(std::shared_ptr<SearchSvc> svc) {
  search_svc_ = std::move(svc);
  rows_.clear();
  refresh_pacer_.reset();
}

void FacetsPane::ui(const PaneArea& /*area*/, AppContext& /*bus*/) {
  heading("Facets");
  ImGui::Separator();
  // The frame's margin; the tables' own scroll areas have no padding of their own.
  StyleVarGuard margin(ImGuiStyleVar_WindowPadding, ImVec2{pt(kFrameMargin), pt(kFrameMargin)});
  ChildGuard frame("facets_frame", {0, 0}, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (frame) draw_facets();
}

void FacetsPane::take_column_set() {
  // At most one set per frame, never waiting; a closed channel is an empty one.
  std::vector<CustomColumnConfig> taken;
  if (column_config_rx_.try_recv_many(taken, 1) == 1) state_.take_column_set(taken.front());
}

void FacetsPane::send_filter() {
  if (search_svc_) send_facet_filters(search_svc_->sender(), state_.filter());
}

// [SECTION] Tables

void FacetsPane::draw_facets() {
  take_column_set();
  if (!search_svc_) return;
  if (const UiTime start = now_of_host(); refresh_pacer_.due(start)) {
    // Copied only when the processor changed the counts since the last copy.
    bool copied = false;
    {
      const SearchSvc::Reader r = search_svc_->read();
      const SearchSvc::FacetsReader counts = r.facets();
      copied = rows_.refresh(search_svc_, counts.version(), *counts);
    }
    if (copied) refresh_pacer_.ran(start, now_of_host());
  }
  const float available = ImGui::GetContentRegionAvail().x;
  const std::optional<float> value_width = facet_value_column_width(available);
  if (!value_width) return;  // no width to lay a table out in
  for (const std::string& key : rows_.columns()) {
    draw_table(key, *value_width, available);
    ImGui::Dummy({1, pt(kTableGap)});
  }
}

void FacetsPane::draw_table(const std::string& key, float base_width, float available) {
  IdGuard id(text_id(key));
  FacetSort& sort = state_.sort(key);
  const std::string title = state_.title(key);
  // The rows of this frame's sort and filter text; a change made in this frame shows in
  // the next one.
  const std::vector<const FacetRow*>& rows = rows_.rows(key, state_.filter_text(key), sort);
  const float row_height = pt(kRowHeight);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Tall enough for every row (and a pixel to spare), at most 400 points: rows as tall as
  // the tables' rows were drawn last, the least height before the first.
  const float header_height = std::max(row_height, drawn_header_height_);
  const float value_height = std::max(row_height, drawn_row_height_);
  // A value is never cut to a few letters: the value column takes the widest value in
  // view, up to the pane's width; the count column then scrolls into view sideways.
  const float padding = 2 * style.CellPadding.x;
  const float value_width =
      fitted_facet_value_width(base_width, widest_value_[key] + padding, available);
  const bool sideways = value_width + pt(kFacetCountColumnWidth) > available + 0.5f;
  const float content_height = header_height + value_height * static_cast<float>(rows.size()) + 1 +
                               (sideways ? style.ScrollbarSize : 0.0f);
  ChildGuard scroll("facet_scroll", {0, std::min(pt(kTableMaxHeight), content_height)}, false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  if (!scroll) return;
  float measured_row = 0;
  float widest = 0;
  {
    TableGuard table("facet_table", 2,
                     ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX);
    if (!table) return;
    // Fixed widths hold the content: the cell padding is taken out of them so that the two
    // columns together take the width the pane has.
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed,
                            std::max(value_width - padding, 1.0f));
    ImGui::TableSetupColumn("count", ImGuiTableColumnFlags_WidthFixed,
                            std::max(pt(kFacetCountColumnWidth) - padding, 1.0f));

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, row_height);
    ImGui::TableSetColumnIndex(0);
    draw_header(key, sort, title);
    ImGui::TableSetColumnIndex(1);
    sortable_header(sort, FacetSort::kCountColumn, "Count", nullptr);

    // Without a given height the clipper measures the first row it draws.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ImGui::TableNextRow(0, row_height);
        widest = std::max(widest, draw_value_row(key, *rows[static_cast<std::size_t>(i)]));
      }
    }
    measured_row = clipper.ItemsHeight;
  }
  // The table is the last item: its height is the header's plus its rows'.
  const float table_height = ImGui::GetItemRectSize().y;
  const float measured_header = measured_row > 0
                                    ? table_height - measured_row * static_cast<float>(rows.size())
                                    : table_height;
  if (std::abs(widest - widest_value_[key]) > 0.5f) {
    widest_value_[key] = widest;
    request_another_frame();
  }
  if (measured_row > 0 && std::abs(measured_row - drawn_row_height_) > 0.5f) {
    drawn_row_height_ = measured_row;
    request_another_frame();
  }
  if (measured_header > 0 && std::abs(measured_header - drawn_header_height_) > 0.5f) {
    drawn_header_height_ = measured_header;
    request_another_frame();
  }
}

// [SECTION] Header

void FacetsPane::draw_header(const std::string& key, FacetSort& sort, const std::string& title) {
  if (state_.has_active(key)) {
    bool cleared = false;
    {
      StyleVarGuard spacing(ImGuiStyleVar_ItemSpacing, ImVec2{pt(2), 0});
      cleared = icon_button(icon::kRemove, "Clear active filters");
      if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      ImGui::SameLine();
    }
    if (cleared) {
      state_.clear_column(key);
      send_filter();
    }
  }
  sortable_header(sort, FacetSort::kValueColumn, title, &state_.filter_text(key));
}

// [SECTION] Value rows

float FacetsPane::draw_value_row(const std::string& key, const FacetRow& row) {
  IdGuard id(text_id(row.value));
  ImGui::TableSetColumnIndex(0);
  const float cell_left = ImGui::GetCursorScreenPos().x;
  const ImU32 outline = ImGui::GetColorU32(ImGuiCol_Border);
  {
    GroupGuard group;
    StyleVarGuard vars(ImGuiStyleVar_ItemSpacing, ImVec2{0, ImGui::GetStyle().ItemSpacing.y});
    vars.push(ImGuiStyleVar_FramePadding, ImVec2{pt(4), pt(2)});
    // The state is read again after each button: a click changes it for the rest of the
    // frame.
    FacetValueState state = state_.state(key, row.value);
    const bool include = icon_button(
        icon::kInclude, "Include", false,
        state == FacetValueState::Include ? std::optional<ImU32>(kFacetIncludeColor) : std::nullopt,
        "include");
    if (include) {
      state_.press(key, row.value, FacetValueState::Include);
      send_filter();
      state = state_.state(key, row.value);
    }
    const float top = ImGui::GetItemRectMin().y;
    const float bottom = ImGui::GetItemRectMax().y;
    ImGui::SameLine();
    const float divider = ImGui::GetCursorScreenPos().x;
    ImGui::GetWindowDrawList()->AddLine({divider, top}, {divider, bottom}, outline);
    const bool exclude = icon_button(
        icon::kExclude, "Exclude", false,
        state == FacetValueState::Exclude ? std::optional<ImU32>(kFacetExcludeColor) : std::nullopt,
        "exclude");
    if (exclude) {
      state_.press(key, row.value, FacetValueState::Exclude);
      send_filter();
    }
  }
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), outline,
                                      pt(3));
  ImGui::SameLine(0, pt(4));
  text(row.value);
  const float width = ImGui::GetItemRectMax().x - cell_left;
  ImGui::TableSetColumnIndex(1);
  text(std::to_string(row.count));
  return width;
}

}  // namespace quorvil::ui
