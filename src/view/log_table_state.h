// The state a log table keeps between frames and hands back to its owner, and the
// table's per-frame decisions that need no window: the row mark and its expiry, where
// to scroll, and the range of rows drawn.
//
// Time comes in as an argument (`now`, from the caller's monotonic clock), so the
// six-second mark is tested with a clock the test sets.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "model/log_line.h"
#include "view/scroll_target.h"

namespace quorvil {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// How long a marked row stays marked.
inline constexpr std::chrono::seconds kRowMarkTime{6};

// Row positions are indexes into the list of rows the table is given, not line indexes.
struct LogTableState {
  std::optional<std::size_t> clicked_row;        // text of a cell clicked; taken by the owner
  std::optional<std::size_t> first_visible_row;  // first row drawn this frame
  std::size_t last_visible_row = 0;              // last row drawn this frame
  std::size_t marked_row = 0;                    // drawn on the mark colour ...
  std::optional<MonoTime> marked_since;          // ... while this is set
  std::optional<ScrollRequest> scroll_request;   // the owner's, for this frame
  std::optional<ScrollTarget> jump_request;      // "Show in log" or a row click; taken by the owner
  std::optional<LineRef> configure_request;      // "Configure custom columns" on this line
  std::optional<LineRef> bookmark_request;       // line number or "Delete bookmark" clicked
  bool stick_to_bottom = true;                   // stay at the end while rows arrive
  bool jump_to_bottom = false;                   // one-shot: scroll to the end
  bool columns_changed = false;                  // one-shot: forget remembered widths
  bool highlight_matches = false;                // lay out search highlights in cells
  bool bookmark_clicks = false;                  // line numbers toggle bookmarks
  bool offer_delete = false;                     // Actions cell offers "Delete bookmark"
};

// The mark belongs to a row position, not to a line.
inline bool row_is_marked(const LogTableState& state, std::size_t row) {
  return state.marked_since.has_value() && state.marked_row == row;
}

// Clears the mark once kRowMarkTime has passed since it began.
void expire_mark(LogTableState& state, MonoTime now);

struct TableScrollInput {
  MonoTime now;
  std::size_t row_count = 0;
  double row_pitch = 0;     // row height plus the vertical item spacing
  bool was_at_end = false;  // the previous frame showed the end of the table
};

// The first step of drawing a table: expires the mark, serves `scroll_request` (or,
// without one, `jump_to_bottom`, or, while `stick_to_bottom` is set and the table was at
// its end, keeps it at the end as rows arrive), then resets the visible range for the
// rows about to be drawn. Returns the vertical scroll offset to set this frame, if any
// (the end is row_count x row_pitch; the widget clamps it to its scroll range).
// `scroll_request` is left in place: the owner sets it anew every frame.
std::optional<double> begin_table_frame(LogTableState& state, const TableScrollInput& input);

// Records a row drawn this frame: the first one drawn and the largest one.
void note_row_drawn(LogTableState& state, std::size_t row);

}  // namespace quorvil
