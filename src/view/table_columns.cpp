#include "view/table_columns.h"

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

}  // namespace quorvil
