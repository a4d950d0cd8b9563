/*
 * Shows the bookmarks as a log table in log order, or a centred hint when there are none.
 * draw_bookmarks gets its rows from sorted_bookmarks, which sorts again only when the version
 * differs from the snapshot's. It changes no bookmark itself: the table's requests go back to the
 * caller.
 */
#include "ui/bookmarks_view.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "ui/log_table.h"
#include "ui/widgets.h"

namespace quorvil::ui {

const std::vector<LineRef>& sorted_bookmarks(BookmarksSnapshot& snapshot,
                                             const Bookmarks& bookmarks) {
  // A new snapshot has no version, which equals no number, so the first call always sorts.
  if (snapshot.version == bookmarks.version) return snapshot.sorted;
  std::vector<std::pair<std::size_t, LineRef>> pairs;
  pairs.reserve(bookmarks.lines.size());
  for (const LineRef& line : bookmarks.lines) pairs.emplace_back(line->index().value(), line);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  snapshot.sorted.clear();
  for (auto& [pos, line] : pairs) snapshot.sorted.push_back(std::move(line));
  snapshot.version = bookmarks.version;
  return snapshot.sorted;
}

BookmarksFrame draw_bookmarks(const Bookmarks& bookmarks, BookmarksSnapshot& snapshot,
                              std::span<const TableColumn> columns, MonoTime now) {
  if (bookmarks.lines.empty()) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(kNoBookmarksHint.data(),
                                            kNoBookmarksHint.data() + kNoBookmarksHint.size());
    ImGui::SetCursorScreenPos({min.x + std::max(0.0f, (avail.x - size.x) / 2),
                               min.y + std::max(0.0f, (avail.y - size.y) / 2)});
    text(kNoBookmarksHint);
    return {};
  }
  const std::vector<LineRef>& lines = sorted_bookmarks(snapshot, bookmarks);
  // Built anew each frame, so requests can't carry over into the next one. The rows come from
  // `snapshot`, which must stay unchanged until the table is drawn.
  LogTableState state;
  state.offer_delete = true;
  LogTableInput input;
  input.rows = RowList(lines);
  input.id = "bookmarks_table";
  input.columns = columns;
  input.now = now;
  draw_log_table(state, input);
  return {std::move(state.bookmark_request), std::move(state.jump_request)};
}

}  // namespace quorvil::ui
