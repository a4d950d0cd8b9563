// The body of the "Bookmarks" window: the bookmarked lines in log order, as a
// log table with "Show in log" and "Delete bookmark".
//
// Line positions move while the processor inserts lines, so the list is sorted
// from a snapshot of (position, line) pairs, never by reading positions during
// the sort; the sorted copy is kept until the bookmarks change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/table_column.h"
#include "view/bookmarks.h"
#include "view/log_table_state.h"

namespace quorvil::ui {

struct BookmarksSnapshot {
  std::optional<std::uint64_t> version;  // of the Bookmarks the copy was made from
  std::vector<LineRef> sorted;
};

// The lines of `bookmarks` ordered by position (ties in click order); reuses
// the snapshot while the bookmarks' version is unchanged.
const std::vector<LineRef>& sorted_bookmarks(BookmarksSnapshot& snapshot,
                                             const Bookmarks& bookmarks);

// What one frame's bookmarks window leaves for the view.
struct BookmarksFrame {
  std::optional<LineRef> removal;    // "Delete bookmark", toggled after the window
  std::optional<ScrollTarget> jump;  // "Show in log" or a row click
};

// Draws the body.
BookmarksFrame draw_bookmarks(const Bookmarks& bookmarks, BookmarksSnapshot& snapshot,
                              std::span<const TableColumn> columns, MonoTime now);

}  // namespace quorvil::ui
