// Requests to show one line, and a table's scroll request.
//
// Index: ScrollAction, ScrollTarget, ScrollRequest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/log_line.h"

namespace quorvil {

enum class ScrollAction : std::uint8_t {
  Scroll,  // bring the line into view and mark it
  Select,  // open its details without scrolling
};

// A request to show one line, made by "Show in log", a click on a line's text, the
// bookmarks window or a findings window. The line is known by its id; `row` is where
// it stood when the request was made, a hint where to look first.
struct ScrollTarget {
  std::uint64_t line_id = 0;
  std::uint64_t row = 0;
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
