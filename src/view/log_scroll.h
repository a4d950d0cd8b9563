// The log view's scrolling decisions: the navigation keys, following the end of the
// log, jump requests resolved by line identity, and a timeline click.
//
// Order within a frame (the log view's): a wheel or touchpad scroll over the view and
// any navigation request turn following off; a jump target with action Scroll does too;
// then the target is resolved, then follow_tail_to_table runs, then the table.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "model/date_time.h"
#include "view/log_table_state.h"
#include "view/row_list.h"
#include "view/scroll_target.h"

namespace quorvil {

// The rows the table drew in the previous frame (first is 0 when none was drawn).
struct VisibleRows {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Navigation keys pressed in this frame while the pointer is over the view.
struct NavKeys {
  bool page_down = false;
  bool page_up = false;
  bool arrow_down = false;
  bool arrow_up = false;
};

// The scroll request of the keys (row to the top, no mark), or none when no key moves
// anything. Keys are taken in the order page down, page up, arrow down, arrow up; a
// later one replaces an earlier one's request. `row_count` is the number of rows the
// table shows. A request turns following off; no request leaves it as it is.
std::optional<ScrollRequest> navigation_request(const NavKeys& keys, VisibleRows visible,
                                                std::size_t row_count);

// Hands the view's following state to its table before the table is drawn. With the
// toolbar's "Scroll to bottom" request, the table sticks to the end (and jumps there
// once when it was not sticking); otherwise it sticks while `follow_tail` is set, and
// jumps to the end once when following has just been turned on.
void follow_tail_to_table(bool follow_tail, bool scroll_to_bottom_request, LogTableState& table);

// The warning shown, for kLineNotShownToastTime, when a jump target is not among the
// shown rows (filtered out by the facet filter, or cleared).
inline constexpr std::string_view kLineNotShownToast =
    "The line cannot be selected. Make sure the log is not filtered and then try again.";
inline constexpr std::chrono::seconds kLineNotShownToastTime{10};

// The row of the target's line among the shown rows (the row of its `index` first, then the rows
// around it), or an error whose message is kLineNotShownToast.
Result<std::size_t> resolve_scroll_target(const ScrollTarget& target, const RowList& rows);

// The first row, in row order, whose line's timestamp lies in the same minute as
// `clicked` (a timeline click). Lines without a timestamp never match.
std::optional<std::size_t> first_row_in_minute(const RowList& rows, const DateTime& clicked);

}  // namespace quorvil
