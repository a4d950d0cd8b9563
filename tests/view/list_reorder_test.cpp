// The drag-and-drop list's rules: moves applied to a list, and where a dragged row lands
// for a pointer position.
#include "view/list_reorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvil {
namespace list_reorder_test {

using Names = std::vector<std::string>;

TEST(ListReorderTest, MovesFollowTheBeforeRule) {
  // The default columns: the chooser leaves "Actions" out, but positions count it.
  const Names columns{"Actions", "Line", "Matches", "Timestamp", "Pod", "Container", "Content"};
  struct Case {
    ListMove move;
    Names expected;
    bool changed;
  };
  const Case cases[] = {
      // "Content" dragged above "Line": after the unlisted first row.
      {{6, 1}, {"Actions", "Content", "Line", "Matches", "Timestamp", "Pod", "Container"}, true},
      // Down: the row lands just before the row that was at `to`.
      {{1, 3}, {"Actions", "Matches", "Line", "Timestamp", "Pod", "Container", "Content"}, true},
      // To the end.
      {{1, 7}, {"Actions", "Matches", "Timestamp", "Pod", "Container", "Content", "Line"}, true},
      // To the very front.
      {{2, 0}, {"Matches", "Actions", "Line", "Timestamp", "Pod", "Container", "Content"}, true},
      // Its own place, before or after itself.
      {{3, 3}, columns, false},
      {{3, 4}, columns, false},
      {{6, 7}, columns, false},
      // Out of range: nothing moves.
      {{7, 0}, columns, false},
      {{0, 8}, columns, false},
  };
  for (const Case& c : cases) {
    Names list = columns;
    EXPECT_EQ(apply_list_move(list, c.move), c.changed) << c.move.from << "->" << c.move.to;
    EXPECT_EQ(list, c.expected) << c.move.from << "->" << c.move.to;
  }
}

TEST(ListReorderTest, AMoveToADropPositionPutsTheRowNextToItsTarget) {
  // Dropping before a row, then after the row before it, lands in the same place.
  const Names base{"a", "b", "c", "d"};
  for (std::size_t from = 0; from < base.size(); ++from) {
    for (std::size_t target = 0; target < base.size(); ++target) {
      if (target == from) continue;
      Names before = base;
      apply_list_move(before, {from, drop_position({0, target, GapSide::Before})});
      Names after = base;
      apply_list_move(after, {from, drop_position({0, target, GapSide::After})});
      const auto at = [](const Names& l, const std::string& s) {
        return static_cast<std::size_t>(std::find(l.begin(), l.end(), s) - l.begin());
      };
      EXPECT_EQ(at(before, base[from]) + 1, at(before, base[target])) << from << " " << target;
      EXPECT_EQ(at(after, base[from]), at(after, base[target]) + 1) << from << " " << target;
    }
  }
}

TEST(ListReorderTest, TheTargetIsTheFirstRowWhoseMiddleIsBelowThePointer) {
  // Three drawn rows 20 points high; the unlisted row 0 and the dragged row are not drawn.
  const std::vector<RowSpan> rows{{11, 1, 0, 20}, {12, 2, 20, 40}, {13, 4, 60, 80}};
  struct Case {
    float pointer_y;
    DropTarget expected;
  };
  const Case cases[] = {
      {-50, {11, 1, GapSide::Before}}, {9, {11, 1, GapSide::Before}},
      {10, {12, 2, GapSide::Before}},  {29, {12, 2, GapSide::Before}},
      {45, {13, 4, GapSide::Before}},  {69.5f, {13, 4, GapSide::Before}},
      {70, {13, 4, GapSide::After}},   {500, {13, 4, GapSide::After}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop_target_at(rows, c.pointer_y), c.expected) << c.pointer_y;
  }
  EXPECT_EQ(drop_target_at({}, 10), std::nullopt);
}

TEST(ListReorderTest, ADragStartsAtTheRowsOwnPlace) {
  // Drawn rows at positions 1, 2 and 4: row 0 and row 3 are left out.
  const std::vector<RowSpan> rows{{11, 1, 0, 20}, {12, 2, 20, 40}, {13, 4, 40, 60}};
  EXPECT_EQ(own_place_target(rows, 0), (DropTarget{12, 2, GapSide::Before}));
  // Row 3 lies between the row at 2 and the next drawn row: the previous row names the place.
  EXPECT_EQ(own_place_target(rows, 1), (DropTarget{11, 1, GapSide::After}));
  EXPECT_EQ(own_place_target(rows, 2), (DropTarget{12, 2, GapSide::After}));
  EXPECT_EQ(own_place_target(std::span(rows).first(1), 0), std::nullopt);
  EXPECT_EQ(own_place_target(rows, 3), std::nullopt);
  // Dropping at the own-place target keeps the order when a neighbour is next to the row
  // (the last row has a left-out row before it: the list itself remembers its place).
  for (std::size_t i = 0; i < 2; ++i) {
    Names list{"actions", "a", "b", "hidden", "c"};
    const Names expected = list;
    const DropTarget target = *own_place_target(rows, i);
    EXPECT_FALSE(apply_list_move(list, {rows[i].position, drop_position(target)})) << i;
    EXPECT_EQ(list, expected);
  }
}

}  // namespace list_reorder_test
}  // namespace quorvil
