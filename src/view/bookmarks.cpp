/*
 * Adds and removes bookmarks by line id, and turns the pending row positions of a saved file into
 * bookmarks through the same toggle, so the list, the id set and the version change together.
 */
#include "view/bookmarks.h"

#include <algorithm>

#include "core/logging.h"

namespace quorvil {

void toggle_bookmark(Bookmarks& bookmarks, const LineRef& line) {
  const std::uint64_t id = line->line_id();
  if (bookmarks.ids.insert(id).second) {
    bookmarks.lines.push_back(line);
  } else {
    bookmarks.ids.erase(id);
    std::erase_if(bookmarks.lines, [id](const LineRef& l) { return l->line_id() == id; });
  }
  ++bookmarks.version;
}

PendingRestore restore_pending_bookmarks(std::optional<std::vector<std::uint64_t>>& pending,
                                         const RowList& rows, Bookmarks& bookmarks) {
  PendingRestore result;
  if (!pending || rows.empty()) return result;
  std::vector<std::uint64_t> still;
  for (const std::uint64_t row : *pending) {
    // With 100 rows, position 250 stays pending.
    if (row >= rows.size()) {
      still.push_back(row);
      continue;
    }
    const LineRef& line = rows[static_cast<std::size_t>(row)];
    // The toggle below would remove a line that is already bookmarked, so such a line is skipped;
    // that also covers a position listed twice in `pending`.
    if (bookmarks.ids.contains(line->line_id())) continue;
    toggle_bookmark(bookmarks, line);
    ++result.restored;
  }
  result.remaining = still.size();
  if (result.restored > 0) {
    QLOG_INFO("quorvil::log_view", "Restored {} bookmarks ({} remaining, log has {} lines)",
              result.restored, result.remaining, rows.size());
  }
  if (still.empty()) {
    pending.reset();
  } else {
    *pending = std::move(still);
  }
  return result;
}

}  // namespace quorvil
