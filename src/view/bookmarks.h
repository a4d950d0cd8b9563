// A log view's bookmarked lines, and restoring a saved file's bookmarks as its lines
// arrive.
//
// A line is known by its id (unique within a tab), never by its position, which moves
// when earlier lines arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/line_pos.h"
#include "model/line_store.h"
#include "model/log_line.h"
#include "view/scroll_target.h"

namespace quorvil {

struct Bookmarks {
  std::vector<LineRef> lines;      // in the order they were bookmarked
  std::unordered_set<LineId> ids;  // line ids of `lines`
  std::uint64_t version = 0;       // grows with every change of `lines`
};

// Adds the line when its id is not bookmarked, else removes every entry with that id
// (the others keep their order).
void toggle_bookmark(Bookmarks& bookmarks, const LineRef& line);

// Shown by the bookmarks window in place of an empty list.
inline constexpr std::string_view kNoBookmarksHint =
    "Click on a line number to add or remove bookmarks.";

struct PendingRestore {
  std::size_t restored = 0;
  std::size_t remaining = 0;
};

// Bookmarks of a saved file, given as the lines' positions in the file, which are their
// positions in the all-lines store once read back, wait until those lines exist. Each
// pending position that now exists is bookmarked (or dropped when its line already is);
// the others stay pending, and `pending` becomes none when none is left. Does nothing
// while the store is empty. Logs "Restored {} bookmarks ({} remaining, log has {} lines)"
// when at least one was restored. The all-lines store is used whether or not the facet
// filter is active, as a filtered store's rows are not the file's positions.
PendingRestore restore_pending_bookmarks(std::optional<std::vector<AllPos>>& pending,
                                         const AllLinesStore::View& lines, Bookmarks& bookmarks);

}  // namespace quorvil
