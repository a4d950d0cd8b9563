/*
 * Picks the columns a table draws and settles their widths from frame to frame. The memo carries
 * the state: column_width_for_frame compares the widget's width with the one it applied before,
 * and note_column_content, called after drawing, records wider content for the next frame.
 */
#include "view/table_columns.h"

#include <algorithm>
#include <cmath>

namespace quorvil {

TableColumnPlan plan_table_columns(std::span<const TableColumn> columns,
                                   const LogColumnSet* excluded) {
  TableColumnPlan plan;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TableColumn& column = columns[i];
    if (!column.is_visible) continue;
    if (excluded != nullptr && excluded->contains(column.ty)) continue;
    if (plan.shown.size() < kMaxTableColumns) {
      plan.shown.push_back(i);
    } else {
      ++plan.left_out;
    }
  }
  return plan;
}

float column_width_for_frame(const ColumnWidth& policy, ColumnWidthMemo& memo, float current,
                             float content) {
  // Half a point of slack: the widget stores what it was given, but a float that went
  // through its layout may come back a hair off.
  if (memo.applied > 0 && std::abs(current - memo.applied) > 0.5f) memo.user_sized = true;
  memo.fitted = std::max(memo.fitted, std::ceil(content));
  float width =
      memo.user_sized ? current : (memo.fitted > 0 ? memo.fitted : policy.suggested_width);
  // std::clamp needs its low bound not above the high one, so a policy with a maximum under its
  // minimum is held at the minimum.
  width = std::clamp(width, policy.min_width, std::max(policy.min_width, policy.max_width));
  width = std::ceil(width);
  memo.applied = width;
  return width;
}

bool note_column_content(ColumnWidthMemo& memo, float drawn) {
  memo.fitted = std::max(memo.fitted, std::ceil(drawn));
  // With 80 applied and 92.3 drawn, fitted becomes 93 and the answer is true.
  return !memo.user_sized && memo.fitted > memo.applied;
}

int digit_count(std::uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace quorvil
