/*
 * Chooses a table's scroll offset for the frame and tracks which rows get drawn. begin_table_frame
 * has to run before the rows are drawn, because it compares a request with the previous frame's
 * range and then clears that range for note_row_drawn to fill.
 */
#include "view/log_table_state.h"

#include <algorithm>

#include "core/logging.h"

namespace quorvil {
namespace {

constexpr const char* kTableLog = "quorvil::components::log_data_table";

}  // namespace

void expire_mark(LogTableState& state, MonoTime now) {
  if (state.marked_since && now - *state.marked_since >= kRowMarkTime) state.marked_since.reset();
}

std::optional<double> begin_table_frame(LogTableState& state, const TableScrollInput& input) {
  expire_mark(state, input.now);
  std::optional<double> offset;
  if (const auto& request = state.scroll_request) {
    // If left set, sticking could pull the view back to the end in a later frame.
    state.stick_to_bottom = false;
    if (request->mark) {
      state.marked_row = request->row;
      state.marked_since = input.now;
    }
    const std::size_t first = state.first_visible_row.value_or(0);
    // A marked row already within the last drawn range is marked without moving the table; a
    // request without a mark scrolls even then.
    if (!request->mark || request->row < first || request->row > state.last_visible_row) {
      offset = static_cast<double>(request->row) * input.row_pitch;
      QLOG_DEBUG(kTableLog, "Scroll to row: {}. Current range: {}-{}.", request->row, first,
                 state.last_visible_row);
    }
  } else if (state.jump_to_bottom) {
    offset = static_cast<double>(input.row_count) * input.row_pitch;
    state.jump_to_bottom = false;
  } else if (state.stick_to_bottom && input.was_at_end) {
    offset = static_cast<double>(input.row_count) * input.row_pitch;
  }
  state.first_visible_row.reset();
  state.last_visible_row = 0;
  return offset;
}

void note_row_drawn(LogTableState& state, std::size_t row) {
  if (!state.first_visible_row) state.first_visible_row = row;
  state.last_visible_row = std::max(state.last_visible_row, row);
}

}  // namespace quorvil
