// Index: construction, frame, details, bookmarks, hover text, tab title.
#include "ui/log_view.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/logging.h"
#include "core/uuid.h"
#include "ui/floating_window.h"
#include "ui/imgui_guard.h"
#include "ui/log_table.h"
#include "ui/log_toolbar.h"
#include "ui/side_widgets.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/row_list.h"

namespace quorvil::ui {

namespace {

constexpr const char* kLogTarget = "quorvil::log_view";
constexpr float kDetailsWidth = 1000.0f;
constexpr float kDetailsHeight = 400.0f;
// An error's reason (a path, a system's words) takes a while to read.
constexpr auto kSourceFailureToastTime = std::chrono::seconds(10);

MonoTime now_of_host() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->now() : MonoClock::now();
}

std::string separator_of(const AppContext& bus) {
  const ColumnSeparatorConfig sep =
      bus.settings->column_separator.value_or(ColumnSeparatorConfig{});
  return separator_text(sep.separator_type, sep.count);
}

Rgba style_text_rgba() {
  const ImU32 c = ImGui::GetColorU32(ImGuiCol_Text);
  return {static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT),
          static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

}  // namespace

// [SECTION] construction

LogView::LogView(AppContext& bus) {
  view_id = bus.next_id();
  subscription = bus.subscribe();
  details_window_id = uuid_text(new_uuid_v4());
}

void LogView::on_close(AppContext& bus) {
  QLOG_INFO(kLogTarget, "Closing log view");
  bus.unsubscribe(subscription.id());
}

// [SECTION] frame

void LogView::ui(const PaneArea& area, AppContext& bus) {
  IdGuard id(static_cast<int>(view_id));
  draw_bookmarks_window(area);
  if (std::optional<CustomColumnConfig> applied = custom_column_dialog.ui(bus, view_id)) {
    apply_column_set(bus, *applied);
  }

  // Both requests are taken: a request left in place would repeat its jump (and its
  // toast) every frame.
  if (bookmarks.jump_request) {
    scroll_target = std::exchange(bookmarks.jump_request, std::nullopt);
  } else {
    scroll_target = std::exchange(findings.jump_request, std::nullopt);
  }

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                              ImGui::IsMouseHoveringRect(area.min, area.max, false);
  if (pointer_inside && io.MouseWheel != 0.0f) follow_tail = false;

  { auto discarded = bus.try_recv(subscription); }

  if (findings.search_svc) {
    draw_findings_windows(findings, stream ? stream->all_lines() : nullptr, columns,
                          ImGui::GetIO().DisplaySize, now_of_host());
  }
  take_save_request(findings, bus);

  std::optional<ScrollRequest> instruction;
  // The shortcuts belong to the view under the pointer, even while a text field
  // has the keyboard: they are not text.
  if (pointer_inside && io.KeyCtrl) {
    if (ImGui::IsKeyPressed(GLFW_KEY_F, false)) focus_search_request = true;
    if (ImGui::IsKeyPressed(GLFW_KEY_S, false)) save_request = true;
  }
  // The navigation keys only while no text field has the keyboard: there they
  // move the caret.
  if (pointer_inside && !io.WantTextInput) {
    const std::size_t line_count = stream ? stream->all_lines()->read().size() : 0;
    const NavKeys keys{ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))};
    instruction = navigation_request(keys, visible, line_count);
    if (instruction) follow_tail = false;
  }

  ToolbarFrame toolbar;
  toolbar.save_shortcut = std::exchange(save_request, false);
  if (!stream) {
    text("Please select a pod");
    return;
  }
  draw_lines(area, bus, instruction, toolbar);
  carry_out(bus, toolbar);
}

// A tab without rows: the reason its source failed, or a spinner while lines may still
// come. A source that has reached its end without lines gets its (empty) table, which
// fills as lines arrive. True when the table is not to be drawn.
bool LogView::draw_empty_source(AppContext& bus) {
  const SourceStatus* status = stream->source_status.get();
  if (status != nullptr) {
    if (std::optional<std::string> failure = status->failure()) {
      if (!std::exchange(source_failure_told_, true)) {
        bus.toasts.error(*failure, kSourceFailureToastTime);
      }
      problem_note("The file could not be read", *failure);
      return true;
    }
    if (status->reached_end()) return false;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  spinner_at({pos.x + avail.x / 2, pos.y + avail.y / 2}, pt(10), "Loading lines");
  return true;
}

// What the toolbar asked for, after the table and with no store locked.
void LogView::carry_out(AppContext& bus, ToolbarFrame& toolbar) {
  if (toolbar.clear) clear_tab(*this);
  if (toolbar.column_set_action) {
    ColumnSetAction& action = *toolbar.column_set_action;
    switch (action.kind) {
      case ColumnSetAction::Kind::Apply:
        apply_column_set(bus, action.set);
        break;
      case ColumnSetAction::Kind::Edit:
        custom_column_dialog.open_for_edit(std::move(action.key), std::move(action.set));
        break;
      case ColumnSetAction::Kind::Delete:
        delete_column_set(bus, action.key);
        break;
    }
  }
  if (toolbar.picked_search) add_picked_search(*this, *toolbar.picked_search);
  if (toolbar.save) save_tab(*this, bus);
  poll_save_dialog(*this, bus);
}

void LogView::apply_column_set(AppContext& bus, const CustomColumnConfig& set) {
  if (Result<void> applied = apply_custom_column_config(*this, set); !applied) {
    bus.toasts.error("The column set \"" + set.name +
                     "\" cannot be applied: " + applied.error().message());
  }
}

void LogView::draw_lines(const PaneArea& area, AppContext& bus,
                         std::optional<ScrollRequest> instruction, ToolbarFrame& toolbar) {
  bool filtered = false;
  if (const std::shared_ptr<SearchSvc>& svc = stream->search_svc()) {
    filtered = svc->read()->facet_filter_active;
  }
  const std::string separator = separator_of(bus);
  // A saved file's bookmarks are positions in the whole log, so they are looked up in
  // the all-lines store whatever the view shows.
  if (pending_bookmarks) {
    const auto all = stream->all_lines()->read();
    restore_pending_bookmarks(pending_bookmarks, all, bookmarks);
  }

  auto draw_with = [&](const auto& store) {
    using Position = typename std::decay_t<decltype(store)>::Position;
    std::size_t row_count = 0;
    // A line to select, by identity, with the row where it was last seen.
    std::optional<std::pair<LineId, std::size_t>> select;
    {
      const auto reader = store.read();
      const RowList rows(reader);
      if (scroll_target && scroll_target->action == ScrollAction::Scroll) follow_tail = false;
      row_count = rows.size();
      if (row_count > 0 && scroll_target) {
        const Result<std::size_t> row = resolve_scroll_target(*scroll_target, rows);
        if (!row) {
          bus.toasts.warning(std::string(kLineNotShownToast), kLineNotShownToastTime);
        } else if (scroll_target->action == ScrollAction::Scroll) {
          instruction = ScrollRequest{*row, true};
        } else {
          select = {{scroll_target->line_id, *row}};
        }
      }
    }
    // The details window draws its own copy of the block; the store is locked again only
    // to build a longer block.
    if (details && draw_details_window(row_count) && selection) {
      selection->line_count += kDetailsBatch;
      const auto reader = store.read();
      build_details(RowList(reader), separator);
    }
    draw_log_toolbar(*this, bus, toolbar);
    if (row_count == 0 && draw_empty_source(bus)) return;

    if (show_timeline) {
      // A click on the chart scrolls the table to the first line of the clicked minute; a
      // minute without lines leaves the table (and following) as it is.
      if (const std::optional<DateTime> clicked = draw_timeline(timeline, stream->search_svc())) {
        const auto reader = store.read();
        if (const std::optional<std::size_t> row = first_row_in_minute(RowList(reader), *clicked)) {
          instruction = ScrollRequest{*row, false};
          follow_tail = false;
        }
      }
    } else {
      ImGui::Separator();
    }
    follow_tail_to_table(follow_tail, std::exchange(scroll_to_bottom, false), table_state);
    table_state.bookmark_clicks = true;
    table_state.scroll_request = instruction;
    // The store's lock is held for the copies of the visible rows only: the processor
    // keeps inserting while the table draws.
    LogTableInput input;
    input.columns = columns;
    input.excluded = &excluded_kinds;
    input.bookmark_ids = &bookmarks.ids;
    input.now = now_of_host();
    input.row_count = row_count;
    input.fetch = [&store](std::size_t first, std::size_t last) {
      std::vector<LineRef> out;
      const auto reader = store.read();
      last = std::min(last, reader.size());
      if (first >= last) return out;
      out.reserve(last - first);
      auto it = reader.iterator_at(Position(first));
      for (std::size_t i = first; i < last; ++i, ++it) out.push_back(*it);
      return out;
    };
    input.id = "main_table";
    if (ImGui::BeginChild("log_view_content", {0, 0}, false)) draw_log_table(table_state, input);
    ImGui::EndChild();
    visible = {table_state.first_visible_row.value_or(0), table_state.last_visible_row};
    // The table shows a requested top row from the next frame on; a key pressed in that
    // frame (an autorepeat, queued keys) steps on from the row asked for, not from the
    // rows still drawn, or every other press would be lost.
    if (instruction && !instruction->mark && visible.last >= visible.first) {
      visible = {instruction->row, instruction->row + (visible.last - visible.first)};
    }
    table_state.highlight_matches = true;

    if (std::optional<LineRef> line = std::exchange(table_state.bookmark_request, std::nullopt)) {
      toggle_bookmark(bookmarks, *line);
    }
    if (std::optional<LineRef> line = std::exchange(table_state.configure_request, std::nullopt)) {
      custom_column_dialog.open_from_line(**line);
    }
    // A click names its line: rows may have moved since the table drew them, so the
    // line is found again by its id, starting at the clicked row.
    const std::optional<ScrollTarget> clicked_line =
        std::exchange(table_state.jump_request, std::nullopt);
    if (const std::optional<std::size_t> clicked =
            std::exchange(table_state.clicked_row, std::nullopt);
        clicked && clicked_line) {
      select = {{clicked_line->line_id, *clicked}};
    }
    if (select) {
      const auto reader = store.read();
      const RowList rows(reader);
      if (const std::optional<std::size_t> row =
              find_line_row(rows, select->first, select->second)) {
        details_scroll_reset = true;
        details_open = true;
        selection = DetailsSelection::at(rows, *row);
        build_details(rows, separator);
      }
    }
  };
  if (filtered) {
    draw_with(*stream->filtered_lines());
  } else {
    draw_with(*stream->all_lines());
  }
  (void)area;
}

// [SECTION] details

void LogView::build_details(const RowList& rows, const std::string& separator) {
  if (!selection) return;
  std::optional<LogDetails> built = build_log_details(rows, *selection, columns, separator);
  if (!built) return;  // the line is gone: keep the block shown
  details = std::move(built);
  const bool dark = palette().dark;
  reset_details_view(details_view, *details, separator, dark,
                     details_text_colour(dark, style_text_rgba()));
}

bool LogView::draw_details_window(std::size_t shown_rows) {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) details_open = false;
  if (!details_open) return false;
  const Placement place = centered_rect(kDetailsWidth, kDetailsHeight);
  bool load_more = false;
  const std::string name = "Log Details###details_" + details_window_id;
  place_floating_window(name.c_str(), place);
  if (ImGui::Begin(name.c_str(), &details_open)) {
    if (ImGui::BeginChild("details_window_body", {0, 0}, false,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
      if (std::exchange(details_scroll_reset, false)) ImGui::SetScrollY(0);
      draw_details_text(details_view);
      if (selection && details_has_more(*selection, shown_rows)) {
        text("Loading");
        load_more = ImGui::IsItemVisible();
      }
    }
    ImGui::EndChild();
  }
  ImGui::End();
  return load_more;
}

// [SECTION] bookmarks

void LogView::draw_bookmarks_window(const PaneArea& area) {
  if (!bookmarks_open) return;
  const Placement place = bottom_right_rect(area.max);
  ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
  std::optional<LineRef> removal;
  const std::string name = "Bookmarks###bookmarks_" + std::to_string(view_id);
  if (ImGui::Begin(name.c_str(), &bookmarks_open)) {
    removal = draw_bookmarks(bookmarks, bookmarks_snapshot, columns, now_of_host());
  }
  ImGui::End();
  if (removal) toggle_bookmark(bookmarks, *removal);
}

// [SECTION] hover text

std::optional<RichText> LogView::hover_text(const PaneArea& /*area*/) {
  if (!load_data) return RichText{RichLine{0, {TextRun{title_, FontRole::Body, 0, std::nullopt}}}};
  return pods_hover_text(*load_data);
}

RichText pods_hover_text(const LoadPodsData& data) {
  const float body = kBodyFontSize;
  RichText out;
  out.push_back({0, {TextRun{data.kube_context, FontRole::Body, 14, gray(160)}}});
  std::string previous_namespace;
  for (const PodData& pod : data.pods) {
    if (pod.namespace_name != previous_namespace) {
      out.push_back({0, {TextRun{pod.namespace_name, FontRole::Body, body, std::nullopt}}});
      previous_namespace = pod.namespace_name;
    }
    out.push_back({body / 2, {TextRun{"\u2630 " + pod.name, FontRole::Body, body, std::nullopt}}});
    for (const std::string& container : pod.containers) {
      out.push_back(
          {1.5f * body, {TextRun{"\u26ED " + container, FontRole::Body, body, std::nullopt}}});
    }
  }
  return out;
}

// [SECTION] tab title

std::string pod_tab_title(const std::vector<PodData>& pods) {
  std::string out;
  for (const PodData& pod : pods) {
    if (!out.empty()) out += " / ";
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t dash = pod.name.find('-', start);
      parts.push_back(pod.name.substr(start, dash - start));
      if (dash == std::string::npos) break;
      start = dash + 1;
    }
    if (parts.size() < 3) {
      out += pod.name;
      continue;
    }
    std::string head;
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
      if (i > 0) head += '-';
      head += parts[i];
    }
    out += head + " (" + parts.back() + ")";
  }
  return out;
}

}  // namespace quorvil::ui
