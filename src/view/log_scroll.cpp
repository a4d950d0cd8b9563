/*
 * Turns keys, the follow setting, a jump target or a timeline click into a row or a scroll
 * request. Nothing here moves the view: results go back to the caller, and follow_tail_to_table
 * leaves its decision as flags in the table's state.
 */
#include "view/log_scroll.h"

namespace quorvil {

std::optional<ScrollRequest> navigation_request(const NavKeys& keys, VisibleRows visible,
                                                std::size_t row_count) {
  std::optional<ScrollRequest> request;
  const bool more_below = visible.last + 1 < row_count;
  if (keys.page_down && more_below) request = ScrollRequest{visible.last, false};
  if (keys.page_up && visible.first < visible.last) {
    const std::size_t page = visible.last - visible.first;
    // With rows 100 to 130 visible the page is 30 and row 70 goes to the top. With rows 20 to 50
    // the result is 0, as the unsigned subtraction would wrap.
    request = ScrollRequest{visible.first < page ? 0 : visible.first - page, false};
  }
  if (keys.arrow_down && more_below) request = ScrollRequest{visible.first + 1, false};
  if (keys.arrow_up && visible.first != 0) request = ScrollRequest{visible.first - 1, false};
  return request;
}

void follow_tail_to_table(bool follow_tail, bool scroll_to_bottom_request, LogTableState& table) {
  const bool stick = scroll_to_bottom_request || follow_tail;
  // Compares with the previous frame's flag, so it must run before the assignment below.
  if (stick && !table.stick_to_bottom) table.jump_to_bottom = true;
  table.stick_to_bottom = stick;
}

Result<std::size_t> resolve_scroll_target(const ScrollTarget& target, const RowList& rows) {
  const std::size_t hint =
      target.row < rows.size() ? static_cast<std::size_t>(target.row) : rows.size();
  if (auto row = find_line_row(rows, target.line_id, hint)) return *row;
  return Error(std::string(kLineNotShownToast));
}

std::optional<std::size_t> first_row_in_minute(const RowList& rows, const DateTime& clicked) {
  const DateTime minute = truncate_to_minute(clicked);
  return rows.find_first([&](const LogLine& line) {
    const auto time = line.timestamp();
    return time && truncate_to_minute(*time) == minute;
  });
}

}  // namespace quorvil
