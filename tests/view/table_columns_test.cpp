#include "view/table_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvil {
namespace {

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

}  // namespace
}  // namespace quorvil
