// Index: construction, frame, requests, details, bookmarks, hover text, tab title.
#include "ui/log_view.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_set>
#include <utility>

#include "core/logging.h"
#include "core/uuid.h"
#include "sources/files/save_log_data_view.h"
#include "ui/floating_window.h"
#include "ui/imgui_guard.h"
#include "ui/log_table.h"
#include "ui/log_toolbar.h"
#include "ui/side_widgets.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/row_list.h"
#include "view/search_rules.h"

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
  view_id_ = bus.next_id();
  subscription_ = bus.subscribe();
  details_window_id_ = uuid_text(new_uuid_v4());
}

void LogView::on_close(AppContext& bus) {
  QLOG_INFO(kLogTarget, "Closing log view");
  bus.unsubscribe(subscription_.id());
}

// [SECTION] frame

void LogView::ui(const PaneArea& area, AppContext& bus) {
  IdGuard id(static_cast<int>(view_id_));
  // What the windows and keys ask for in this frame; nothing of it outlives the frame,
  // so no request can repeat its jump (and its toast).
  ViewFrame frame;
  frame.scroll_target = draw_bookmarks_window(area);
  if (std::optional<CustomColumnConfig> applied = custom_column_dialog_.ui(bus, view_id_)) {
    apply_column_set(bus, *applied);
  }

  const ImGuiIO& io = ImGui::GetIO();
  const bool pointer_inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                              ImGui::IsMouseHoveringRect(area.min, area.max, false);
  if (pointer_inside && io.MouseWheel != 0.0f) follow_tail_ = false;

  { auto discarded = bus.try_recv(subscription_); }

  if (findings_.search_svc) {
    FindingsFrame found =
        draw_findings_windows(findings_, stream_ ? stream_->all_lines() : nullptr, columns_,
                              ImGui::GetIO().DisplaySize, now_of_host());
    take_save_request(found, bus);
    if (!frame.scroll_target) frame.scroll_target = std::move(found.jump);
  }

  // The shortcuts belong to the view under the pointer, even while a text field
  // has the keyboard: they are not text. Both are for this frame's toolbar.
  if (pointer_inside && io.KeyCtrl) {
    frame.focus_search = ImGui::IsKeyPressed(GLFW_KEY_F, false);
    frame.save = ImGui::IsKeyPressed(GLFW_KEY_S, false);
  }
  // The navigation keys only while no text field has the keyboard: there they
  // move the caret.
  if (pointer_inside && !io.WantTextInput) {
    const std::size_t line_count = stream_ ? stream_->all_lines()->read().size() : 0;
    const NavKeys keys{ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)),
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow))};
    frame.instruction = navigation_request(keys, visible_, line_count);
    if (frame.instruction) follow_tail_ = false;
  }

  if (!stream_) {
    text("Please select a pod");
    return;
  }
  ToolbarFrame toolbar = draw_lines(area, bus, frame);
  carry_out(bus, toolbar);
}

ToolbarInput LogView::toolbar_input(const ViewFrame& frame) const {
  ToolbarInput in;
  in.view_id = view_id_;
  in.search_svc = stream_ ? stream_->search_svc() : nullptr;
  in.has_stream = stream_.has_value();
  in.columns = &columns_;
  in.excluded = &excluded_kinds_;
  in.show_timeline = show_timeline_;
  in.show_facets = show_facets_;
  in.follow_tail = follow_tail_;
  in.bookmarks_open = bookmarks_open_;
  in.focus_search = frame.focus_search;
  in.save_shortcut = frame.save;
  return in;
}

// A tab without rows: the reason its source failed, or a spinner while lines may still
// come. A source that has reached its end without lines gets its (empty) table, which
// fills as lines arrive. True when the table is not to be drawn.
bool LogView::draw_empty_source(AppContext& bus) {
  const SourceStatus* status = stream_->source_status.get();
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

// What the toolbar asked for that needs locks or the processor, after the table and
// with no store locked.
void LogView::carry_out(AppContext& bus, ToolbarFrame& toolbar) {
  if (toolbar.clear) clear_tab();
  if (toolbar.column_set_action) {
    ColumnSetAction& action = *toolbar.column_set_action;
    switch (action.kind) {
      case ColumnSetAction::Kind::Apply:
        apply_column_set(bus, action.set);
        break;
      case ColumnSetAction::Kind::Edit:
        custom_column_dialog_.open_for_edit(std::move(action.key), std::move(action.set));
        break;
      case ColumnSetAction::Kind::Delete:
        delete_column_set(bus, action.key);
        break;
    }
  }
  if (toolbar.picked_search) add_picked_search(*toolbar.picked_search);
  if (toolbar.save) save_tab(bus);
  poll_save_dialog(bus);
}

// What the toolbar switched, at once: the table drawn after it in the same frame
// already follows it.
void LogView::take_toolbar_switches(ToolbarFrame& toolbar) {
  if (toolbar.columns) set_columns(*std::exchange(toolbar.columns, std::nullopt));
  if (toolbar.toggle_timeline) show_timeline_ = !show_timeline_;
  if (toolbar.toggle_facets) show_facets_ = !show_facets_;
  if (toolbar.toggle_follow_tail) {
    follow_tail_ = !follow_tail_;
    if (follow_tail_) scroll_to_bottom_ = true;
  }
  if (toolbar.toggle_bookmarks) bookmarks_open_ = !bookmarks_open_;
  if (toolbar.search && add_search_from_box(*toolbar.search)) toolbar_.search_added();
}

void LogView::apply_column_set(AppContext& bus, const CustomColumnConfig& set) {
  if (Result<void> applied = apply_custom_column_config(set); !applied) {
    bus.toasts.error("The column set \"" + set.name +
                     "\" cannot be applied: " + applied.error().message());
  }
}

ToolbarFrame LogView::draw_lines(const PaneArea& area, AppContext& bus, ViewFrame& frame) {
  ToolbarFrame toolbar;
  std::optional<ScrollRequest>& instruction = frame.instruction;
  const std::optional<ScrollTarget>& scroll_target = frame.scroll_target;
  bool filtered = false;
  if (const std::shared_ptr<SearchSvc>& svc = stream_->search_svc()) {
    filtered = svc->read()->facet_filter_active;
  }
  const std::string separator = separator_of(bus);
  // A saved file's bookmarks are positions in the whole log, so they are looked up in
  // the all-lines store whatever the view shows.
  if (pending_bookmarks_) {
    const auto all = stream_->all_lines()->read();
    restore_pending_bookmarks(pending_bookmarks_, all, bookmarks_);
  }

  auto draw_with = [&](const auto& store) {
    using Position = typename std::decay_t<decltype(store)>::Position;
    std::size_t row_count = 0;
    // A line to select, by identity, with the row where it was last seen.
    std::optional<std::pair<LineId, std::size_t>> select;
    {
      const auto reader = store.read();
      const RowList rows(reader);
      if (scroll_target && scroll_target->action == ScrollAction::Scroll) follow_tail_ = false;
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
    if (details_ && draw_details_window(row_count) && selection_) {
      selection_->line_count += kDetailsBatch;
      const auto reader = store.read();
      build_details(RowList(reader), separator);
    }
    toolbar = toolbar_.draw_content(toolbar_input(frame), findings_, bus);
    take_toolbar_switches(toolbar);
    if (row_count == 0 && draw_empty_source(bus)) return;

    if (show_timeline_) {
      // A click on the chart scrolls the table to the first line of the clicked minute; a
      // minute without lines leaves the table (and following) as it is.
      if (const std::optional<DateTime> clicked = draw_timeline(timeline_, stream_->search_svc())) {
        const auto reader = store.read();
        if (const std::optional<std::size_t> row = first_row_in_minute(RowList(reader), *clicked)) {
          instruction = ScrollRequest{*row, false};
          follow_tail_ = false;
        }
      }
    } else {
      ImGui::Separator();
    }
    follow_tail_to_table(follow_tail_, std::exchange(scroll_to_bottom_, false), table_state_);
    table_state_.bookmark_clicks = true;
    table_state_.scroll_request = instruction;
    // The store's lock is held for the copies of the visible rows only: the processor
    // keeps inserting while the table draws.
    LogTableInput input;
    input.columns = columns_;
    input.excluded = &excluded_kinds_;
    input.bookmark_ids = &bookmarks_.ids;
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
    if (ImGui::BeginChild("log_view_content", {0, 0}, false)) draw_log_table(table_state_, input);
    ImGui::EndChild();
    visible_ = {table_state_.first_visible_row.value_or(0), table_state_.last_visible_row};
    // The table shows a requested top row from the next frame on; a key pressed in that
    // frame (an autorepeat, queued keys) steps on from the row asked for, not from the
    // rows still drawn, or every other press would be lost.
    if (instruction && !instruction->mark && visible_.last >= visible_.first) {
      visible_ = {instruction->row, instruction->row + (visible_.last - visible_.first)};
    }
    table_state_.highlight_matches = true;

    if (std::optional<LineRef> line = std::exchange(table_state_.bookmark_request, std::nullopt)) {
      toggle_bookmark(bookmarks_, *line);
    }
    if (std::optional<LineRef> line = std::exchange(table_state_.configure_request, std::nullopt)) {
      custom_column_dialog_.open_from_line(**line);
    }
    // A click names its line: rows may have moved since the table drew them, so the
    // line is found again by its id, starting at the clicked row.
    const std::optional<ScrollTarget> clicked_line =
        std::exchange(table_state_.jump_request, std::nullopt);
    if (const std::optional<std::size_t> clicked =
            std::exchange(table_state_.clicked_row, std::nullopt);
        clicked && clicked_line) {
      select = {{clicked_line->line_id, *clicked}};
    }
    if (select) {
      const auto reader = store.read();
      const RowList rows(reader);
      if (const std::optional<std::size_t> row =
              find_line_row(rows, select->first, select->second)) {
        details_scroll_reset_ = true;
        details_open_ = true;
        selection_ = DetailsSelection::at(rows, *row);
        build_details(rows, separator);
      }
    }
  };
  if (filtered) {
    draw_with(*stream_->filtered_lines());
  } else {
    draw_with(*stream_->all_lines());
  }
  (void)area;
  return toolbar;
}

// [SECTION] requests

void LogView::attach(LogStream stream) {
  findings_.search_svc = stream.search_svc();
  stream_.reset();  // stops a stream held before
  stream_.emplace(std::move(stream));
}

void LogView::set_columns(std::vector<TableColumn> columns) {
  columns_ = std::move(columns);
  table_state_.columns_changed = true;
}

void LogView::set_follow_tail(bool on) {
  follow_tail_ = on;
  table_state_.stick_to_bottom = on;
}

bool LogView::add_search_from_box(const SearchBoxEntry& entry) {
  if (!stream_ || !stream_->search_svc()) return false;
  const std::string pattern = build_search_pattern(entry.text, entry.regex);
  Result<void> added =
      add_search(*stream_->search_svc(), std::nullopt, entry.text, pattern, std::nullopt);
  if (!added) {
    QLOG_ERROR(kLogTarget, "Failed to search: {}", added.error().message());
    return false;
  }
  return true;
}

void LogView::add_picked_search(const SavedSearch& saved) {
  if (!stream_ || !stream_->search_svc()) return;
  const SearchSvc& svc = *stream_->search_svc();
  if (Result<void> sent = send_add_search(svc.sender(), search_from_saved(saved)); !sent) {
    QLOG_ERROR(kLogTarget, "Failed to add search: {}", sent.error().message());
  }
}

void LogView::save_tab(AppContext& bus) {
  if (!stream_) {
    // Without lines there is nothing to write; asking for a file would only risk
    // emptying an existing one.
    bus.toasts.info("Nothing to save");
    return;
  }
  if (std::optional<DialogAnswer> answer =
          bus.files.ask(DialogKind::Save, {logfile_filter()}, bus.dialogs, bus.toasts)) {
    save_dialog_ = std::move(answer);
  }
}

// Once per frame: when the save dialog has answered with a file, writes the tab's
// lines, columns, bookmarks and searches to it in the background; the outcome becomes
// a toast when the writer ends (FileTasks). A file that cannot be created is an error
// toast at once.
void LogView::poll_save_dialog(AppContext& bus) {
  if (!save_dialog_) return;
  auto polled = save_dialog_->poll();
  if (polled && !polled->has_value()) return;  // still open
  save_dialog_.reset();
  if (!polled || !**polled) return;  // cancelled
  const std::filesystem::path path = std::move(***polled);
  if (!stream_) return;
  const ColumnSeparatorConfig separator =
      bus.settings->column_separator.value_or(ColumnSeparatorConfig{});
  std::vector<SavedSearch> searches;
  if (const std::shared_ptr<SearchSvc>& svc = stream_->search_svc()) {
    const auto r = svc->read();
    for (const std::shared_ptr<ActiveSearch>& search : r->searches) {
      searches.push_back(to_saved_search(*search));
    }
  }
  std::unordered_set<LineId> bookmarked(bookmarks_.ids.begin(), bookmarks_.ids.end());
  Result<SaveWorker> started =
      save(path, stream_->all_lines(), columns_, std::move(bookmarked), separator,
           std::move(searches), bus.service->blocking_work(), bus.files.wake());
  if (!started) {
    bus.toasts.error("Could not save " + path.string() + ": " + started.error().message());
    return;
  }
  bus.files.keep_save(std::move(started).value());
}

void LogView::clear_tab() {
  if (!stream_) return;
  if (const std::shared_ptr<SearchSvc>& svc = stream_->search_svc()) {
    if (Result<void> sent = send_clear(*svc); !sent) {
      QLOG_WARN(kLogTarget, "Failed to clear log data: {}", sent.error().message());
      return;
    }
  }
  // The lines are going: nothing of the view may keep pointing at them.
  bookmarks_.lines.clear();
  bookmarks_.ids.clear();
  ++bookmarks_.version;
  pending_bookmarks_.reset();
  selection_.reset();
  details_.reset();
  details_open_ = false;
  visible_ = {};
}

// [SECTION] details

void LogView::build_details(const RowList& rows, const std::string& separator) {
  if (!selection_) return;
  std::optional<LogDetails> built = build_log_details(rows, *selection_, columns_, separator);
  if (!built) return;  // the line is gone: keep the block shown
  details_ = std::move(built);
  const bool dark = palette().dark;
  reset_details_view(details_view_, *details_, separator, dark,
                     details_text_colour(dark, style_text_rgba()));
}

bool LogView::draw_details_window(std::size_t shown_rows) {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) details_open_ = false;
  if (!details_open_) return false;
  const Placement place = centered_rect(kDetailsWidth, kDetailsHeight);
  bool load_more = false;
  const std::string name = "Log Details###details_" + details_window_id_;
  place_floating_window(name.c_str(), place);
  if (ImGui::Begin(name.c_str(), &details_open_)) {
    if (ImGui::BeginChild("details_window_body", {0, 0}, false,
                          ImGuiWindowFlags_HorizontalScrollbar)) {
      if (std::exchange(details_scroll_reset_, false)) ImGui::SetScrollY(0);
      draw_details_text(details_view_);
      if (selection_ && details_has_more(*selection_, shown_rows)) {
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

std::optional<ScrollTarget> LogView::draw_bookmarks_window(const PaneArea& area) {
  if (!bookmarks_open_) return std::nullopt;
  const Placement place = bottom_right_rect(area.max);
  ImGui::SetNextWindowPos(place.pos, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(place.size, ImGuiCond_FirstUseEver);
  BookmarksFrame frame;
  const std::string name = "Bookmarks###bookmarks_" + std::to_string(view_id_);
  if (ImGui::Begin(name.c_str(), &bookmarks_open_)) {
    frame = draw_bookmarks(bookmarks_, bookmarks_snapshot_, columns_, now_of_host());
  }
  ImGui::End();
  if (frame.removal) toggle_bookmark(bookmarks_, *frame.removal);
  return std::move(frame.jump);
}

// [SECTION] hover text

std::optional<RichText> LogView::hover_text(const PaneArea& /*area*/) {
  if (!load_data_) return RichText{RichLine{0, {TextRun{title_, FontRole::Body, 0, std::nullopt}}}};
  return pods_hover_text(*load_data_);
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
