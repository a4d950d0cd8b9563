#include "view/bookmarks.h"

#include <algorithm>

#include "core/logging.h"

namespace quorvil {

void toggle_bookmark(Bookmarks& bookmarks, const LineRef& line) {
  const LineId id = line->line_id();
  if (bookmarks.ids.insert(id).second) {
    bookmarks.lines.push_back(line);
  } else {
    bookmarks.ids.erase(id);
    std::erase_if(bookmarks.lines, [id](const LineRef& l) { return l->line_id() == id; });
  }
  ++bookmarks.version;
}

PendingRestore restore_pending_bookmarks(std::optional<std::vector<AllPos>>& pending,
                                         const AllLinesStore::View& lines, Bookmarks& bookmarks) {
  PendingRestore result;
  if (!pending || lines.empty()) return result;
  std::vector<AllPos> still;
  for (const AllPos pos : *pending) {
    if (pos >= lines.end_pos()) {
      still.push_back(pos);
      continue;
    }
    const LineRef& line = lines[pos];
    if (bookmarks.ids.contains(line->line_id())) continue;
    toggle_bookmark(bookmarks, line);
    ++result.restored;
  }
  result.remaining = still.size();
  if (result.restored > 0) {
    QLOG_INFO("quorvil::log_view", "Restored {} bookmarks ({} remaining, log has {} lines)",
              result.restored, result.remaining, lines.size());
  }
  if (still.empty()) {
    pending.reset();
  } else {
    *pending = std::move(still);
  }
  return result;
}

}  // namespace quorvil
