// Index: controls, toolbar row.
#include "ui/log_toolbar.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <vector>

#include "ui/column_chooser.h"
#include "ui/findings_view.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/saved_searches_view.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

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

}  // namespace

void LogToolbar::draw_column_sets_menu(AppContext& bus, ToolbarFrame& frame) {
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
  if (frame.column_set_action) ImGui::CloseCurrentPopup();
}

void LogToolbar::draw_search_bar(const ToolbarInput& in, ToolbarFrame& frame) {
  const std::string id = "##search_box_" + std::to_string(in.view_id);
  if (in.focus_search) ImGui::SetKeyboardFocusHere();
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
        id.c_str(), "Search", &search_text_,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways, clear_on_focus,
        &search_box_was_active_);
    search_box_was_active_ = ImGui::IsItemActive();
    if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
      host->registry().record_last_item("search_box", "Search");
    }
  }
  if (entered && !search_text_.empty()) frame.search = SearchBoxEntry{search_text_, regex_search_};
  ImGui::SameLine();
  if (toolbar_icon(icon::kCaseInsensitive, "Search case insensitive", !regex_search_)) {
    regex_search_ = false;
  }
  ImGui::SameLine();
  if (toolbar_icon(icon::kRegexSearch, "Regex search", regex_search_)) regex_search_ = true;
}

ToolbarFrame LogToolbar::draw_content(const ToolbarInput& in, FindingsView& findings,
                                      AppContext& bus) {
  ToolbarFrame frame;
  const std::shared_ptr<SearchSvc>& svc = in.search_svc;
  // Selected entries of the row (the active searches) are filled with the accent colour.
  StyleColorGuard row_colours(ImGuiCol_Header, kAccent);

  // 1. "Select columns"
  popup_button(icon::kSelectColumns, "Select columns", "select_columns_menu");
  if (PopupGuard popup("select_columns_menu"); popup) {
    frame.columns = draw_column_chooser(*in.columns, column_snapshot_, *in.excluded);
  }
  // 2. "Custom column sets"
  draw_column_sets_menu(bus, frame);
  // 3. "Toggle timeline", once the processor has counted a line with a timestamp.
  if (svc && !svc->read()->minutes.empty()) {
    ImGui::SameLine();
    if (toolbar_icon(icon::kTimeline, "Toggle timeline", in.show_timeline)) {
      frame.toggle_timeline = true;
    }
  }
  // 4. Save; the shortcut counts only with a stream.
  ImGui::SameLine();
  if (toolbar_icon(icon::kSave, "Save log to disk (Ctrl/Cmd+S)")) frame.save = true;
  if (in.save_shortcut && in.has_stream) frame.save = true;
  // 5. "Clear log data"
  ImGui::SameLine();
  if (toolbar_icon(icon::kClearLogData, "Clear log data")) frame.clear = true;
  // 6. "Facet view", once a facet column has counts.
  if (svc && !svc->read().facets()->empty()) {
    ImGui::SameLine();
    if (toolbar_icon(icon::kFacetView, "Facet view", in.show_facets)) frame.toggle_facets = true;
  }
  // 7. "Scroll to bottom"
  ImGui::SameLine();
  if (toolbar_icon(icon::kScrollToBottom, "Scroll to bottom", in.follow_tail)) {
    frame.toggle_follow_tail = true;
  }
  // 8. "Bookmarks"
  ImGui::SameLine();
  if (toolbar_icon(icon::kBookmarks, "Bookmarks", in.bookmarks_open)) frame.toggle_bookmarks = true;
  // 9. "Saved searches"
  ImGui::SameLine();
  popup_button(icon::kSavedSearches, "Saved searches", "saved_searches_popup");
  if (PopupGuard popup("saved_searches_popup"); popup) {
    frame.picked_search = saved_search_picker(picker_filter_, saved_search_editing_, bus);
    if (frame.picked_search) ImGui::CloseCurrentPopup();
  }
  // 10. The search box and its modes.
  ImGui::SameLine();
  draw_search_bar(in, frame);
  // 11. The active searches.
  ImGui::SameLine();
  draw_search_entries(findings);
  return frame;
}

void LogToolbar::columns_replaced(const std::vector<TableColumn>& columns) {
  if (column_snapshot_) column_snapshot_ = columns;
}

}  // namespace quorvil::ui
