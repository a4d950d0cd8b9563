// The active searches of a log tab: their entries at the end of the toolbar row (icon,
// name, number of matching lines) and one findings window per search, which lists the
// matching lines and renames, recolours, edits, removes or keeps the search.
//
// Drawing only reads: the windows leave their requests (colour, name, removal, new
// expression) for after the locks are released, and each is carried out under its own
// lock. Nothing sent from here waits for room in the processor channel: every command
// is a control send.
#pragma once

#include <imgui.h>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/uuid.h"
#include "model/line_store.h"
#include "model/search_svc.h"
#include "model/table_column.h"
#include "ui/app_context.h"
#include "view/log_table_state.h"
#include "view/scroll_target.h"
#include "view/sorted_snapshot.h"

namespace quorvil::ui {

// One search's window.
struct FindingState {
  std::string name_text;      // the Name field
  std::string query_text;     // the Search field
  std::string applied_query;  // the expression last sent from this window
  std::string window_id;      // made from the search id: each window keeps its place
  Rgba color;                 // the Color button
  bool open = false;
};

struct FindingsView {
  Uuid selected{};                       // opened last from the toolbar row; nil when none
  std::map<Uuid, FindingState> entries;  // made when a search is first seen, kept for good
  std::shared_ptr<SearchSvc> search_svc;
  // The matching lines of each search in log order, kept until the match list changes.
  std::map<Uuid, SortedSnapshot> sorted;
};

// What one frame's findings windows leave for the view.
struct FindingsFrame {
  std::shared_ptr<ActiveSearch> save;  // "Add to saved searches"
  std::optional<ScrollTarget> jump;    // the line a findings table asked for
};

// The toolbar's last element: one entry per search the processor has taken in. A click
// opens that search's window (and closes the others); a middle click removes the search.
void draw_search_entries(FindingsView& findings);

// The windows of the searches, once per frame before the toolbar. `all_lines` is the
// tab's all-lines store (lines are put in its order); `display` the application
// window's size, which places a new window in its bottom-right corner.
FindingsFrame draw_findings_windows(FindingsView& findings,
                                    const std::shared_ptr<AllLinesStore>& all_lines,
                                    std::span<const TableColumn> columns, ImVec2 display,
                                    MonoTime now);

// "Add to saved searches": the search asked for becomes a saved search at the end of
// the settings' list, with the toast "Added to saved searches".
void take_save_request(FindingsFrame& frame, AppContext& bus);

}  // namespace quorvil::ui
