#include "view/list_reorder.h"

namespace quorvil {

std::optional<DropTarget> drop_target_at(std::span<const RowSpan> rows, float pointer_y) {
  if (rows.empty()) return std::nullopt;
  for (const RowSpan& row : rows) {
    if ((row.top + row.bottom) / 2 > pointer_y) {
      return DropTarget{row.identity, row.position, GapSide::Before};
    }
  }
  const RowSpan& last = rows.back();
  return DropTarget{last.identity, last.position, GapSide::After};
}

std::optional<DropTarget> own_place_target(std::span<const RowSpan> rows, std::size_t dragged) {
  if (dragged >= rows.size()) return std::nullopt;
  const std::size_t own = rows[dragged].position;
  const RowSpan* next = dragged + 1 < rows.size() ? &rows[dragged + 1] : nullptr;
  const RowSpan* previous = dragged > 0 ? &rows[dragged - 1] : nullptr;
  // A neighbour right next to the row in the caller's list names its place exactly; with
  // rows left out on both sides, the next row is as near as a drawn row can say.
  if (previous != nullptr && previous->position + 1 == own &&
      (next == nullptr || next->position != own + 1)) {
    return DropTarget{previous->identity, previous->position, GapSide::After};
  }
  if (next != nullptr) return DropTarget{next->identity, next->position, GapSide::Before};
  if (previous != nullptr)
    return DropTarget{previous->identity, previous->position, GapSide::After};
  return std::nullopt;
}

}  // namespace quorvil
