// Index: entries, windows, saving.
#include "ui/findings_view.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "ui/cell_text.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/log_table.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/search_rules.h"

namespace quorvil::ui {
namespace {

constexpr const char* kLogTarget = "quorvil::findings_view";
constexpr float kIconGap = 2.0f;

using detail::record;

void remove_search(const SearchSvc& svc, std::shared_ptr<ActiveSearch> search) {
  if (Result<void> sent = send_remove_search(svc.sender(), std::move(search)); !sent) {
    QLOG_WARN(kLogTarget, "Failed to remove active search: {}", sent.error().message());
  }
}

}  // namespace

// [SECTION] entries

void draw_search_entries(FindingsView& findings) {
  if (!findings.search_svc) return;
  const std::shared_ptr<SearchSvc> svc = findings.search_svc;
  struct Entry {
    std::shared_ptr<ActiveSearch> search;
    SearchLabel label;
    std::size_t count = 0;
  };
  // Copied under the locks, drawn after: the processor may be waiting for the service.
  std::vector<Entry> entries;
  {
    const auto r = svc->read();
    for (const std::shared_ptr<ActiveSearch>& search : r->searches) {
      const auto list = r->matches.find(search->id);
      if (list == r->matches.end()) continue;  // not taken in by the processor yet
      entries.push_back({search, search->label(), list->second.size()});
    }
  }

  bool changed = false;
  std::shared_ptr<ActiveSearch> removal;
  const float height = ImGui::GetFrameHeight() + ImGui::GetStyle().ScrollbarSize;
  ChildGuard area("search_entries", {0, height}, false, ImGuiWindowFlags_HorizontalScrollbar);
  for (const Entry& entry : entries) {
    IdGuard id(uuid_text(entry.search->id));
    const bool selected = entry.search->id == findings.selected;
    const std::string icon = utf8_of(entry.label.icon);
    const std::string text = entry.label.name + ": " + std::to_string(entry.count);
    const ImVec2 icon_size = ImGui::CalcTextSize(icon.c_str());
    // A name is drawn whole, "##" included: it is no ImGui label.
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str(), nullptr, false);
    const float gap = pt(kIconGap);
    const ImVec2 size{icon_size.x + gap + text_size.x, std::max(icon_size.y, text_size.y)};
    const ImVec2 at = ImGui::GetCursorScreenPos();
    bool clicked = false;
    {
      // A selected entry keeps its fill under the pointer: its text colour is made for it.
      StyleColorGuard fill;
      if (selected) fill.push(ImGuiCol_HeaderHovered, ImGui::GetColorU32(ImGuiCol_Header));
      clicked = ImGui::Selectable("##entry", selected, 0, size);
    }
    if (clicked && !selected) {
      findings.selected = entry.search->id;
      changed = true;
    }
    if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
      host->registry().record_last_item_text("search_entry", text, selected);
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Middle)) removal = entry.search;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(at, to_imu32(entry.label.color), icon.c_str());
    const ImU32 colour = selected ? palette().extreme_bg : ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddText({at.x + icon_size.x + gap, at.y}, colour, text.data(), text.data() + text.size());
    ImGui::SameLine();
  }
  // Room after the last entry for its fill, which reaches half a spacing past it, so
  // that scrolling to the end shows it whole.
  if (!entries.empty()) ImGui::Dummy({ImGui::GetStyle().ItemSpacing.x, 1});
  ImGui::NewLine();

  if (changed) {
    for (auto& [id, state] : findings.entries) state.open = id == findings.selected;
  }
  if (removal) remove_search(*svc, std::move(removal));
}

// [SECTION] windows

namespace {

struct Requests {
  std::optional<std::pair<std::shared_ptr<ActiveSearch>, Rgba>> color;
  std::optional<std::pair<std::shared_ptr<ActiveSearch>, std::string>> rename;
  std::shared_ptr<ActiveSearch> removal;
  std::optional<std::pair<std::shared_ptr<ActiveSearch>, std::string>> expression;
  FindingsFrame frame;  // what the view carries out
};

struct Shown {
  std::shared_ptr<ActiveSearch> search;
  SearchLabel label;
};

ImVec4 to_vec4(Rgba c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Rgba to_rgba(const float c[4]) {
  const auto byte = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return {byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
}

void centered_text(std::string_view t) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(t.data(), t.data() + t.size());
  ImGui::SetCursorScreenPos({min.x + std::max(0.0f, (avail.x - size.x) / 2),
                             min.y + std::max(0.0f, (avail.y - size.y) / 2)});
  text(t);
}

void draw_window_row(const Shown& shown, FindingState& state, Requests& requests) {
  text("Name:");
  ImGui::SameLine();
  {
    ItemWidthGuard width(pt(150));
    if (ImGui::InputText("##name", &state.name_text, ImGuiInputTextFlags_EnterReturnsTrue)) {
      // A search needs a name to be told apart by: an empty one is refused.
      if (state.name_text.empty()) {
        state.name_text = shown.label.name;
      } else {
        requests.rename = {shown.search, state.name_text};
      }
    }
    record("text_field", "Name");
    hover_tooltip("Update the name and press enter to apply");
  }
  ImGui::SameLine();
  text("Color:");
  ImGui::SameLine();
  float colour[4];
  const ImVec4 c = to_vec4(state.color);
  colour[0] = c.x, colour[1] = c.y, colour[2] = c.z, colour[3] = c.w;
  if (ImGui::ColorEdit4("##color", colour,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar)) {
    state.color = to_rgba(colour);
    requests.color = {shown.search, state.color};
  }
  record("color_button", "Color");
  ImGui::SameLine();
  text("Search:");
  ImGui::SameLine();
  {
    ItemWidthGuard width(pt(250));
    if (ImGui::InputText("##query", &state.query_text, ImGuiInputTextFlags_EnterReturnsTrue) &&
        state.query_text != state.applied_query) {
      state.applied_query = state.query_text;
      requests.expression = {shown.search, state.query_text};
    }
    record("text_field", "Search");
    hover_tooltip("Update the search and press enter to apply");
  }
  // The two buttons at the right end of the row, right to left.
  const float button = ImGui::CalcTextSize(icon_text(icon::kRemove).c_str()).x +
                       ImGui::GetStyle().FramePadding.x * 2;
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - 2 * button - spacing));
  if (icon_button(icon::kAddToSaved, "Add to saved searches")) requests.frame.save = shown.search;
  ImGui::SameLine();
  if (icon_button(icon::kRemove, "Remove search")) requests.removal = shown.search;
}

// The title of the current window, drawn whole between its collapse and close buttons.
void draw_title_text(const std::string& title) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if ((window->Flags & ImGuiWindowFlags_NoTitleBar) != 0) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect bar = window->TitleBarRect();
  const float button = ImGui::GetFontSize() + style.ItemInnerSpacing.x;
  float left = bar.Min.x + style.FramePadding.x;
  if ((window->Flags & ImGuiWindowFlags_NoCollapse) == 0) left += button;
  const float right = bar.Max.x - style.FramePadding.x - button;
  if (right <= left) return;
  const ImVec2 pos{left, bar.Min.y + style.FramePadding.y};
  window->DrawList->PushClipRect(bar.Min, bar.Max, false);
  ImGui::RenderTextEllipsis(window->DrawList, pos, {right, bar.Max.y}, right, right, title.data(),
                            title.data() + title.size(), nullptr);
  window->DrawList->PopClipRect();
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    const float width = ImGui::CalcTextSize(title.data(), title.data() + title.size(), false).x;
    host->registry().record_text("window_title", title, pos,
                                 {std::min(pos.x + width, right), bar.Max.y}, false);
  }
}

void draw_window(const Shown& shown, FindingState& state, std::optional<SnapshotUpdate> update,
                 Requests& requests, FindingsView& findings, std::span<const TableColumn> columns,
                 ImVec2 display, MonoTime now) {
  const Placement place = bottom_right_rect(display);
  ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
  // ImGui would cut a title at "##": the window's own title is empty and the name is
  // drawn into its title bar.
  const std::string title = search_window_title(shown.label.name, shown.search->regex.pattern());
  const std::string name = "###" + state.window_id;
  const bool was_open = state.open;
  {
    WindowGuard window(name, &state.open);
    draw_title_text(title);
    if (window) {
      IdGuard id(state.window_id);
      draw_window_row(shown, state, requests);
      ChildGuard area("findings_lines", {0, 0}, false, ImGuiWindowFlags_HorizontalScrollbar);
      // While the pointer is over the list, the list holds still: no new match moves a row
      // and the table does not follow the end, so a press and its release act on the line
      // that was drawn under the pointer. The matches that came meanwhile are taken in
      // once the pointer leaves.
      const bool under_pointer = ImGui::IsWindowHovered(
          ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      if (update && !under_pointer) findings.sorted[shown.search->id].apply(std::move(*update));
      const auto sorted = findings.sorted.find(shown.search->id);
      if (sorted == findings.sorted.end() || sorted->second.lines().empty()) {
        centered_text("No data");
      } else {
        LogTableState table;
        table.stick_to_bottom = !under_pointer;
        LogTableInput input;
        input.id = "findings_table";
        input.rows = RowList(sorted->second.lines());
        input.columns = columns;
        input.now = now;
        draw_log_table(table, input);
        if (table.jump_request) requests.frame.jump = table.jump_request;
      }
    }
  }
  if (was_open && !state.open) findings.selected = Uuid{};
}

void carry_out(Requests& requests, const SearchSvc& svc) {
  if (requests.color) requests.color->first->set_color(requests.color->second);
  if (requests.rename) requests.rename->first->set_name(std::move(requests.rename->second));
  if (requests.removal) remove_search(svc, std::move(requests.removal));
  if (requests.expression) {
    auto& [search, text] = *requests.expression;
    // Compiled before the old search goes: a typo keeps the search as it was.
    Result<Regex> regex = Regex::compile(text);
    if (!regex) {
      QLOG_WARN(kLogTarget, "Failed to search: {}", regex.error().message());
      return;
    }
    // Same id, name, colour and icon: the window and its place carry over.
    auto replacement =
        std::make_shared<ActiveSearch>(std::move(*regex), search->id, search->label());
    remove_search(svc, search);
    if (Result<void> sent = send_add_search(svc.sender(), std::move(replacement)); !sent) {
      QLOG_WARN(kLogTarget, "Failed to search: {}", sent.error().message());
    }
  }
}

}  // namespace

FindingsFrame draw_findings_windows(FindingsView& findings,
                                    const std::shared_ptr<AllLinesStore>& all_lines,
                                    std::span<const TableColumn> columns, ImVec2 display,
                                    MonoTime now) {
  if (!findings.search_svc) return {};
  const std::shared_ptr<SearchSvc> svc = findings.search_svc;
  std::vector<Shown> shown;
  std::vector<std::pair<Uuid, SnapshotUpdate>> updates;
  {
    // Lines are put in log order from positions read under both locks, in the tab's
    // lock order; the windows are drawn after both are released.
    std::optional<AllLinesStore::Reader> all;
    if (all_lines) all.emplace(all_lines->read());
    const auto r = svc->read();
    for (const std::shared_ptr<ActiveSearch>& search : r->searches) {
      const auto list = r->matches.find(search->id);
      if (list == r->matches.end()) continue;
      Shown entry{search, search->label()};
      auto [state, inserted] = findings.entries.try_emplace(search->id);
      if (inserted) {
        state->second.name_text = entry.label.name;
        state->second.query_text = search->regex.pattern();
        state->second.applied_query = state->second.query_text;
        state->second.window_id = "findings_" + uuid_text(search->id);
        state->second.color = entry.label.color;
      }
      if (state->second.open) {
        updates.emplace_back(
            search->id, findings.sorted[search->id].take(list->second, svc->clears_requested()));
      }
      shown.push_back(std::move(entry));
    }
  }
  Requests requests;
  for (const Shown& entry : shown) {
    FindingState& state = findings.entries[entry.search->id];
    if (!state.open) continue;
    std::optional<SnapshotUpdate> update;
    for (auto& [id, taken] : updates) {
      if (id == entry.search->id) update = std::move(taken);
    }
    draw_window(entry, state, std::move(update), requests, findings, columns, display, now);
  }
  carry_out(requests, *svc);
  return std::move(requests.frame);
}

// [SECTION] saving

void take_save_request(FindingsFrame& frame, AppContext& bus) {
  const std::shared_ptr<ActiveSearch> search = std::exchange(frame.save, nullptr);
  if (!search) return;
  SavedSearch saved = to_saved_search(*search);
  bus.toasts.info("Added to saved searches");
  bus.settings->saved_searches.push_back(std::move(saved));
}

}  // namespace quorvil::ui
