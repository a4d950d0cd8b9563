// Requests to show one line, and a table's scroll request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/line_pos.h"
#include "model/log_line.h"

namespace quorvil {

enum class ScrollAction : std::uint8_t {
  Scroll,  // bring the line into view and mark it
  Select,  // open its details without scrolling
};

// A request to show one line, made by "Show in log", a click on a line's text, the
// bookmarks window or a findings window. The line is known by its id; `index` is where
// it stood in the all-lines store when the request was made, a hint where to look
// first (in the filtered store the line stands at or before it).
struct ScrollTarget {
  LineId line_id;
  AllPos index;
  ScrollAction action = ScrollAction::Scroll;

  static ScrollTarget for_line(const LogLine& line, ScrollAction action) {
    return {line.line_id(), line.index(), action};
  }
  bool operator==(const ScrollTarget&) const = default;
};

// Where a table is asked to scroll in one frame. `mark` false: the row goes to the
// top. `mark` true: the row is marked, and scrolled to only when it was not drawn in
// the previous frame.
struct ScrollRequest {
  std::size_t row = 0;
  bool mark = false;
  bool operator==(const ScrollRequest&) const = default;
};

}  // namespace quorvil
