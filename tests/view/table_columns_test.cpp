#include "view/table_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvil {
namespace table_columns_test {

TEST(PlanTableColumns, VisibleAndNotExcludedInListOrder) {
  const auto columns =
      default_table_columns(true);  // Actions, Line, Matches, Timestamp, Pod, Container, Content
  const LogColumnSet excluded = default_excluded_kinds();
  EXPECT_EQ(plan_table_columns(columns, &excluded).shown, (std::vector<std::size_t>{1, 2, 6}));
  EXPECT_EQ(plan_table_columns(columns, nullptr).shown, (std::vector<std::size_t>{0, 1, 2, 6}));

  auto none_visible = columns;
  for (auto& c : none_visible) c.is_visible = c.ty.kind() == LogColumn::Kind::Actions;
  const auto plan = plan_table_columns(none_visible, &excluded);
  EXPECT_TRUE(plan.shown.empty()) << "the hint is drawn instead of a table";
  EXPECT_EQ(plan.left_out, 0u);
}

TEST(PlanTableColumns, NeverMoreThanTheTableAccepts) {
  std::vector<TableColumn> columns;
  for (int i = 0; i < 70; ++i) {
    columns.push_back(TableColumn::create("c" + std::to_string(i),
                                          LogColumn::custom("f" + std::to_string(i)), {}, i != 3,
                                          false, false));
  }
  const auto plan = plan_table_columns(columns, nullptr);
  ASSERT_EQ(plan.shown.size(), kMaxTableColumns);
  EXPECT_EQ(plan.shown.front(), 0u);
  EXPECT_EQ(plan.shown[3], 4u) << "the hidden column is skipped";
  EXPECT_EQ(plan.shown.back(), 64u);
  EXPECT_EQ(plan.left_out, 5u);
}

// One column's widths over a run of frames: what the widget holds at the start of each
// frame (a drag changes it), what the column has to show, and the width it is given.
TEST(ColumnWidthForFrame, FitsItsContentWithinThePolicy) {
  struct Case {
    const char* what;
    ColumnWidth policy;
    float content;
    float expected;
  };
  const ColumnWidth content_policy = TableColumn::content(true).width;
  const ColumnWidth timestamp_policy = TableColumn::timestamp(true).width;
  for (const Case& c : {
           Case{"a value wider than the suggestion", timestamp_policy, 180.2f, 181},
           Case{"a value narrower than the suggestion", timestamp_policy, 30, 30},
           Case{"nothing measured yet: the suggestion", timestamp_policy, 0, 80},
           Case{"a short line: Content's minimum", content_policy, 40, 200},
           Case{"a long line", content_policy, 1234.5f, 1235},
           Case{"a bounded column", {80, 0, 100, false}, 400, 100},
       }) {
    ColumnWidthMemo memo;
    EXPECT_EQ(column_width_for_frame(c.policy, memo, 0, c.content), c.expected) << c.what;
    EXPECT_FALSE(memo.user_sized) << c.what;
  }
}

TEST(ColumnWidthForFrame, GrowsWithWiderValuesAndDoesNotShrink) {
  const ColumnWidth policy = TableColumn::content(true).width;
  ColumnWidthMemo memo;
  float width = column_width_for_frame(policy, memo, 0, 50);
  ASSERT_EQ(width, 200);
  // A longer line drawn later widens the column from the next frame on.
  EXPECT_TRUE(note_column_content(memo, 640));
  width = column_width_for_frame(policy, memo, width, 50);
  EXPECT_EQ(width, 640);
  EXPECT_FALSE(note_column_content(memo, 640)) << "nothing wider: no extra frame";
  // Scrolling back to short lines keeps the width.
  EXPECT_FALSE(note_column_content(memo, 90));
  EXPECT_EQ(column_width_for_frame(policy, memo, width, 50), 640);
}

TEST(ColumnWidthForFrame, AWidthTheUserDraggedStays) {
  const ColumnWidth policy = TableColumn::content(true).width;
  ColumnWidthMemo memo;
  float width = column_width_for_frame(policy, memo, 0, 300);
  ASSERT_EQ(width, 300);
  // The user drags the border to 520: the widget holds 520 at the next frame.
  width = column_width_for_frame(policy, memo, 520, 300);
  EXPECT_EQ(width, 520);
  EXPECT_TRUE(memo.user_sized);
  // Wider lines no longer move it, and no frame is asked for them.
  EXPECT_FALSE(note_column_content(memo, 900));
  EXPECT_EQ(column_width_for_frame(policy, memo, width, 300), 520);
  // Dragged below the policy's minimum, the minimum holds.
  EXPECT_EQ(column_width_for_frame(policy, memo, 120, 300), 200);
  // A fresh memo (the columns were set again) starts from the content.
  ColumnWidthMemo fresh;
  EXPECT_EQ(column_width_for_frame(policy, fresh, 520, 300), 300);
}

TEST(DigitCount, CountsDecimalDigits) {
  for (const auto& [n, digits] : std::vector<std::pair<std::uint64_t, int>>{
           {0, 1}, {9, 1}, {10, 2}, {999, 3}, {1000, 4}, {1'000'000, 7}}) {
    EXPECT_EQ(digit_count(n), digits) << n;
  }
}

}  // namespace table_columns_test
}  // namespace quorvil
