// The toolbar row above a log table: the column chooser and column-set menus, the
// timeline, save, clear, facet-view, follow-tail, bookmarks and saved-search controls,
// the search box with its two modes, and the row of active searches.
//
// Index: ToolbarInput, SearchBoxEntry, ToolbarFrame, LogToolbar.
//
// The toolbar owns only what it edits between frames (the search box, the saved-search
// picker, the column chooser's working copy). Everything else it draws from a
// ToolbarInput the view fills each frame, and everything it wants done it leaves in
// the frame's ToolbarFrame, which the view carries out after its table, with no store
// read-locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/uuid.h"
#include "model/config.h"
#include "model/search_svc.h"
#include "model/table_column.h"
#include "ui/app_context.h"
#include "ui/custom_column_sets_view.h"
#include "ui/findings_view.h"

namespace quorvil::ui {

// [SECTION] ToolbarInput

// What one frame's toolbar draws from; filled by the view.
struct ToolbarInput {
  std::uint64_t view_id = 0;
  std::shared_ptr<SearchSvc> search_svc;  // none without a stream
  bool has_stream = false;
  const std::vector<TableColumn>* columns = nullptr;
  const LogColumnSet* excluded = nullptr;
  bool show_timeline = false;
  bool show_facets = false;
  bool follow_tail = false;
  bool bookmarks_open = false;
  bool focus_search = false;   // Ctrl+F over the view in this frame
  bool save_shortcut = false;  // Ctrl+S over the view in this frame
};

// [SECTION] SearchBoxEntry

// Enter in the search box: the text, and whether it is a regular expression.
struct SearchBoxEntry {
  std::string text;
  bool regex = false;
};

// [SECTION] ToolbarFrame

// What one frame's toolbar asks of the view.
struct ToolbarFrame {
  bool save = false;                // the save button, or the shortcut with a stream
  bool clear = false;               // "Clear log data"
  bool toggle_timeline = false;     // "Toggle timeline"
  bool toggle_facets = false;       // "Facet view"
  bool toggle_follow_tail = false;  // "Scroll to bottom"
  bool toggle_bookmarks = false;    // "Bookmarks"
  // The columns the chooser applied (a click on a checkbox, a row let go).
  std::optional<std::vector<TableColumn>> columns;
  std::optional<ColumnSetAction> column_set_action;
  std::optional<SavedSearch> picked_search;
  std::optional<SearchBoxEntry> search;
};

// [SECTION] LogToolbar

class LogToolbar {
 public:
  // Draws the row. The active searches' entries are drawn from (and select in)
  // `findings`, the one feature the row shares with the findings windows.
  ToolbarFrame draw_content(const ToolbarInput& in, FindingsView& findings, AppContext& bus);

  // The search box's entry became a search: the box is emptied. An entry that failed
  // stays in the box.
  void search_added() { search_text_.clear(); }
  // A column set replaced the view's columns: an open chooser lists the new ones.
  void columns_replaced(const std::vector<TableColumn>& columns);

  const std::string& search_text() const { return search_text_; }
  bool regex_search() const { return regex_search_; }
  // The chooser's working copy while it is drawn; none once it applied a change.
  const std::optional<std::vector<TableColumn>>& column_snapshot() const {
    return column_snapshot_;
  }

 private:
  void draw_column_sets_menu(AppContext& bus, ToolbarFrame& frame);
  void draw_search_bar(const ToolbarInput& in, ToolbarFrame& frame);

  std::string search_text_;
  bool regex_search_ = false;  // false: the text is found literally, in any case
  bool search_box_was_active_ = false;
  std::string picker_filter_;
  std::set<Uuid> saved_search_editing_;  // picker rows in their edit form
  std::optional<std::vector<TableColumn>> column_snapshot_;
};

}  // namespace quorvil::ui
