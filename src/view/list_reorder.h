// The rules of a drag-and-drop list, without drawing: which row a dragged row is about
// to land next to, and what a reported move does to the list it was drawn from.
//
// Index: Moves, Drop targets.
//
// Positions count every row of the caller's list, also the rows it does not draw: a
// list may leave rows out (the column chooser leaves out the Actions column), and a
// move must keep those rows where they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvil {

// [SECTION] Moves

// The dragged row is at `from` (0 to n - 1); it goes before the row now at `to`, or to
// the end when `to` is n.
struct ListMove {
  std::size_t from = 0;
  std::size_t to = 0;

  bool operator==(const ListMove&) const = default;
};

// Whether `move` fits a list of `size` rows.
inline bool move_fits(ListMove move, std::size_t size) {
  return move.from < size && move.to <= size;
}

// The place the dragged row takes: when `to` is past `from` the row itself leaves a hole
// before it, so it lands at `to` - 1. A `to` of `from` or `from` + 1 keeps the order.
inline std::size_t moved_position(ListMove move) {
  return move.to > move.from ? move.to - 1 : move.to;
}

// Applies `move` to `items`. Returns whether the order changed; a move that does not fit
// the list changes nothing.
template <typename T>
bool apply_list_move(std::vector<T>& items, ListMove move) {
  if (!move_fits(move, items.size())) return false;
  const std::size_t target = moved_position(move);
  if (target == move.from) return false;
  T item = std::move(items[move.from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(move.from));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(target), std::move(item));
  return true;
}

// [SECTION] Drop targets

enum class GapSide : std::uint8_t { Before, After };

// Where a dragged row would land: next to the row `identity` (at `position`), on `side`.
struct DropTarget {
  std::uint32_t identity = 0;
  std::size_t position = 0;
  GapSide side = GapSide::Before;

  bool operator==(const DropTarget&) const = default;
};

// The position a dragged row is moved to when dropped at `target`.
inline std::size_t drop_position(const DropTarget& target) {
  return target.side == GapSide::Before ? target.position : target.position + 1;
}

// One drawn row of the list, as laid out in the last frame (screen y, top < bottom).
struct RowSpan {
  std::uint32_t identity = 0;
  std::size_t position = 0;
  float top = 0;
  float bottom = 0;
};

// The target while the pointer is at `pointer_y`: before the first of `rows` (in drawing
// order, the dragged row not among them) whose middle lies below the pointer, else after
// the last row. None when there is no other row.
std::optional<DropTarget> drop_target_at(std::span<const RowSpan> rows, float pointer_y);

// The target that keeps a row at its own place when its drag starts: before the next
// drawn row, else after the previous one; none for a list of one row. `rows` are the
// drawn rows in order, the dragged one at `dragged`.
std::optional<DropTarget> own_place_target(std::span<const RowSpan> rows, std::size_t dragged);

}  // namespace quorvil
