// The toolbar row above a log table: the column chooser and column-set menus, the
// timeline, save, clear, facet-view, follow-tail, bookmarks and saved-search controls,
// the search box with its two modes, and the row of active searches.
//
// The toolbar keeps nothing between frames: it reads and writes fields of the view and
// leaves requests in the frame's ToolbarFrame, which the view carries out after its
// table, with no store read-locked.
// Every command to the processor is a control send made without holding any of the
// tab's locks: the UI thread never waits for room in the processor channel.
#pragma once

#include <optional>

#include "model/config.h"
#include "ui/app_context.h"
#include "ui/custom_column_sets_view.h"

namespace quorvil::ui {

class LogView;

// What one frame's toolbar leaves for the view.
struct ToolbarFrame {
  bool save_shortcut = false;  // Ctrl+S over the view (in)
  bool save = false;           // the save button, or the shortcut with a stream
  bool clear = false;          // "Clear log data"
  std::optional<ColumnSetAction> column_set_action;
  std::optional<SavedSearch> picked_search;
};

void draw_log_toolbar(LogView& view, AppContext& bus, ToolbarFrame& frame);

// Enter in the search box: the text becomes a new search of the tab. Returns whether
// it was added (the box is then emptied); "Failed to search: {}" is logged otherwise.
bool add_search_from_box(LogView& view);

// A saved search picked in the popup becomes a new search of the tab (a fresh id, the
// saved search's name, expression, colour and icon); dropped without a stream.
void add_picked_search(LogView& view, const SavedSearch& saved);

// Opens the save dialog for the tab (its answer is taken by poll_save_dialog). A tab
// without a stream says "Nothing to save" and asks for nothing; while a dialog is open
// the request is refused with a toast.
void save_tab(LogView& view, AppContext& bus);

// Once per frame: when the save dialog has answered with a file, writes the tab's
// lines, columns, bookmarks and searches to it in the background; the outcome
// becomes a toast when the writer ends (FileTasks). A file that cannot be created is
// an error toast at once.
void poll_save_dialog(LogView& view, AppContext& bus);

// "Clear log data": the tab's processor empties the stores and everything that points
// at lines (match lists, timelines, minutes, facet counts, keeping the facet filter's
// values); the view lets go of its bookmarks and details. Nothing without a stream.
void clear_tab(LogView& view);

}  // namespace quorvil::ui
