// Index: controls (toolbar_icon, popup_button), toolbar row, search bar, adding
// searches, save, clear.
#include "ui/log_toolbar.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "sources/files/save_log_data_view.h"
#include "ui/column_chooser.h"
#include "ui/findings_view.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/log_view.h"
#include "ui/saved_searches_view.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/search_rules.h"

namespace quorvil::ui {
namespace {

constexpr const char* kLogTarget = "quorvil::log_view";
constexpr float kMenuWidth = 300.0f;
constexpr float kMenuHeight = 100.0f;
constexpr float kSetButtonsWidth = 100.0f;
constexpr float kSearchBoxWidth = 200.0f;

// [SECTION] controls

using detail::font;

// An icon control of the row; drawn with the selection fill and a white icon while on.
bool toolbar_icon(char16_t glyph, const char* hover_text, bool on = false) {
  const std::string label = icon_text(glyph) + "##" + hover_text;
  bool clicked = false;
  {
    FontGuard f(font(FontRole::Icon));
    StyleColorGuard colours;
    if (on) {
      colours.push(ImGuiCol_Button, kAccent)
          .push(ImGuiCol_ButtonHovered, kAccent)
          .push(ImGuiCol_ButtonActive, kAccent)
          .push(ImGuiCol_Text, IM_COL32_WHITE);
    } else {
      colours.push(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    }
    clicked = ImGui::Button(label.c_str());
  }
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item("icon_button", hover_text, on);
  }
  hover_tooltip(hover_text);
  return clicked;
}

// An icon control that toggles the popup `popup_id` anchored below it. A click on it
// while the popup is open closes the popup: the press outside the popup closes it first,
// so the release must not open it again.
void popup_button(char16_t glyph, const char* hover_text, const char* popup_id) {
  const bool open_before = ImGui::IsPopupOpen(popup_id);
  const bool clicked = toolbar_icon(glyph, hover_text, open_before);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID((std::string(popup_id) + "##open_at_press").c_str());
  if (ImGui::IsItemActivated()) storage->SetBool(key, open_before);
  if (clicked && !storage->GetBool(key, false)) ImGui::OpenPopup(popup_id);
  // Only for a popup about to be drawn: a position left unused would go to the next
  // window begun, whichever it is.
  if (ImGui::IsPopupOpen(popup_id)) {
    ImGui::SetNextWindowPos({ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y});
  }
}

// [SECTION] toolbar row

void draw_column_sets_menu(LogView& view, AppContext& bus, ToolbarFrame& frame) {
  // The button exists only while a set is stored; the settings are read for the test.
  const auto& sets = bus.settings->custom_column_config;
  if (!sets || sets->empty()) return;
  ImGui::SameLine();
  popup_button(icon::kColumnSets, "Custom column sets", "column_sets_menu");
  PopupGuard popup("column_sets_menu");
  if (!popup) return;
  // A row holds icon buttons, which may stand taller than the text.
  const float row =
      std::max(table_row_height(), pt(kIconFontSize) + ImGui::GetStyle().FramePadding.y * 2) +
      ImGui::GetStyle().CellPadding.y * 2;
  const float height = std::min(pt(kMenuHeight), row * static_cast<float>(sets->size()));
  TableGuard table("column_sets", 2, ImGuiTableFlags_ScrollY, {pt(kMenuWidth), height});
  if (!table) return;
  ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("buttons", ImGuiTableColumnFlags_WidthFixed, pt(kSetButtonsWidth));
  frame.column_set_action = draw_column_sets_table(*bus.settings);
  (void)view;
  if (frame.column_set_action) ImGui::CloseCurrentPopup();
}

void draw_search_bar(LogView& view) {
  const std::string id = "##search_box_" + std::to_string(view.view_id);
  if (std::exchange(view.focus_search_request, false)) ImGui::SetKeyboardFocusHere();
  bool entered = false;
  {
    // The selection fill is the colour of selected text inside the box.
    StyleColorGuard selection(ImGuiCol_TextSelectedBg, palette().dark ? gray(80) : gray(210));
    // The box is emptied in the first frame it has the keyboard (a click, Tab or
    // Ctrl+F). While a field is active ImGui owns its text, so this is done in the
    // field's callback, which edits ImGui's own copy.
    const auto clear_on_focus = [](ImGuiInputTextCallbackData* data) {
      bool* was_active = static_cast<bool*>(data->UserData);
      if (!*was_active && data->BufTextLen > 0) data->DeleteChars(0, data->BufTextLen);
      *was_active = true;
      return 0;
    };
    // ImGui's default width is a share of the window, which would crowd out the
    // active searches after the box.
    ItemWidthGuard width(pt(kSearchBoxWidth));
    // What is typed is searched for in log text, so it is shown in the same font.
    FontGuard mono(font(FontRole::Mono));
    entered = ImGui::InputTextWithHint(
        id.c_str(), "Search", &view.search_text,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways, clear_on_focus,
        &view.search_box_was_active);
    view.search_box_was_active = ImGui::IsItemActive();
    if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
      host->registry().record_last_item("search_box", "Search");
    }
  }
  if (entered && !view.search_text.empty()) add_search_from_box(view);
  ImGui::SameLine();
  if (toolbar_icon(icon::kCaseInsensitive, "Search case insensitive", !view.regex_search)) {
    view.regex_search = false;
  }
  ImGui::SameLine();
  if (toolbar_icon(icon::kRegexSearch, "Regex search", view.regex_search)) {
    view.regex_search = true;
  }
}

}  // namespace

void draw_log_toolbar(LogView& view, AppContext& bus, ToolbarFrame& frame) {
  const std::shared_ptr<SearchSvc> svc = view.stream ? view.stream->search_svc() : nullptr;
  // Selected entries of the row (the active searches) are filled with the accent colour.
  StyleColorGuard row_colours(ImGuiCol_Header, kAccent);

  // 1. "Select columns"
  popup_button(icon::kSelectColumns, "Select columns", "select_columns_menu");
  if (PopupGuard popup("select_columns_menu"); popup) {
    draw_column_chooser(view.table_state, view.columns, view.column_snapshot, view.excluded_kinds);
  }
  // 2. "Custom column sets"
  draw_column_sets_menu(view, bus, frame);
  // 3. "Toggle timeline", once the processor has counted a line with a timestamp.
  if (svc && !svc->read()->minutes.empty()) {
    ImGui::SameLine();
    if (toolbar_icon(icon::kTimeline, "Toggle timeline", view.show_timeline)) {
      view.show_timeline = !view.show_timeline;
    }
  }
  // 4. Save; the shortcut counts only with a stream.
  ImGui::SameLine();
  if (toolbar_icon(icon::kSave, "Save log to disk (Ctrl/Cmd+S)")) frame.save = true;
  if (frame.save_shortcut && view.stream) frame.save = true;
  // 5. "Clear log data"
  ImGui::SameLine();
  if (toolbar_icon(icon::kClearLogData, "Clear log data")) frame.clear = true;
  // 6. "Facet view", once a facet column has counts.
  if (svc) {
    bool has_facets = false;
    bool show_facets = false;
    {
      const auto r = svc->read();
      has_facets = !r.facets()->empty();
      show_facets = r->show_facets;
    }
    if (has_facets) {
      ImGui::SameLine();
      if (toolbar_icon(icon::kFacetView, "Facet view", show_facets)) {
        svc->write()->show_facets = !show_facets;
      }
    }
  }
  // 7. "Scroll to bottom"
  ImGui::SameLine();
  if (toolbar_icon(icon::kScrollToBottom, "Scroll to bottom", view.follow_tail)) {
    view.follow_tail = !view.follow_tail;
    if (view.follow_tail) view.scroll_to_bottom = true;
  }
  // 8. "Bookmarks"
  ImGui::SameLine();
  if (toolbar_icon(icon::kBookmarks, "Bookmarks", view.bookmarks_open)) {
    view.bookmarks_open = !view.bookmarks_open;
  }
  // 9. "Saved searches"
  ImGui::SameLine();
  popup_button(icon::kSavedSearches, "Saved searches", "saved_searches_popup");
  if (PopupGuard popup("saved_searches_popup"); popup) {
    frame.picked_search = saved_search_picker(view.picker_filter, view.saved_search_editing, bus);
    if (frame.picked_search) ImGui::CloseCurrentPopup();
  }
  // 10. The search box and its modes.
  ImGui::SameLine();
  draw_search_bar(view);
  // 11. The active searches.
  ImGui::SameLine();
  draw_search_entries(view.findings);
}

// [SECTION] adding searches

bool add_search_from_box(LogView& view) {
  if (!view.stream || !view.stream->search_svc()) return false;
  const std::string pattern = build_search_pattern(view.search_text, view.regex_search);
  Result<void> added =
      add_search(*view.stream->search_svc(), std::nullopt, view.search_text, pattern, std::nullopt);
  if (!added) {
    QLOG_ERROR(kLogTarget, "Failed to search: {}", added.error().message());
    return false;
  }
  view.search_text.clear();
  return true;
}

void add_picked_search(LogView& view, const SavedSearch& saved) {
  if (!view.stream || !view.stream->search_svc()) return;
  const SearchSvc& svc = *view.stream->search_svc();
  if (Result<void> sent = send_add_search(svc.sender(), search_from_saved(saved)); !sent) {
    QLOG_ERROR(kLogTarget, "Failed to add search: {}", sent.error().message());
  }
}

// [SECTION] save

void save_tab(LogView& view, AppContext& bus) {
  if (!view.stream) {
    // Without lines there is nothing to write; asking for a file would only risk
    // emptying an existing one.
    bus.toasts.info("Nothing to save");
    return;
  }
  if (std::optional<DialogAnswer> answer =
          bus.files.ask(DialogKind::Save, {logfile_filter()}, bus.dialogs, bus.toasts)) {
    view.save_dialog = std::move(answer);
  }
}

void poll_save_dialog(LogView& view, AppContext& bus) {
  if (!view.save_dialog) return;
  auto polled = view.save_dialog->poll();
  if (polled && !polled->has_value()) return;  // still open
  view.save_dialog.reset();
  if (!polled || !**polled) return;  // cancelled
  const std::filesystem::path path = std::move(***polled);
  if (!view.stream) return;
  const ColumnSeparatorConfig separator =
      bus.settings->column_separator.value_or(ColumnSeparatorConfig{});
  std::vector<SavedSearch> searches;
  if (const std::shared_ptr<SearchSvc>& svc = view.stream->search_svc()) {
    const auto r = svc->read();
    for (const std::shared_ptr<ActiveSearch>& search : r->searches) {
      searches.push_back(to_saved_search(*search));
    }
  }
  std::unordered_set<LineId> bookmarked(view.bookmarks.ids.begin(), view.bookmarks.ids.end());
  Result<SaveWorker> started =
      save(path, view.stream->all_lines(), view.columns, std::move(bookmarked), separator,
           std::move(searches), bus.service->blocking_work(), bus.files.wake());
  if (!started) {
    bus.toasts.error("Could not save " + path.string() + ": " + started.error().message());
    return;
  }
  bus.files.keep_save(std::move(started).value());
}

// [SECTION] clear

void clear_tab(LogView& view) {
  if (!view.stream) return;
  if (const std::shared_ptr<SearchSvc>& svc = view.stream->search_svc()) {
    if (Result<void> sent = send_clear(*svc); !sent) {
      QLOG_WARN(kLogTarget, "Failed to clear log data: {}", sent.error().message());
      return;
    }
  }
  // The lines are going: nothing of the view may keep pointing at them.
  view.bookmarks.lines.clear();
  view.bookmarks.ids.clear();
  view.bookmarks.jump_request.reset();
  ++view.bookmarks.version;
  view.pending_bookmarks.reset();
  view.selection.reset();
  view.details.reset();
  view.details_open = false;
  view.scroll_target.reset();
  view.findings.jump_request.reset();
  view.visible = {};
}

}  // namespace quorvil::ui
