#include "view/row_list.h"

#include <type_traits>

namespace quorvil {

std::size_t RowList::size() const {
  return std::visit(
      [](const auto& rows) -> std::size_t {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(rows)>>) {
          return rows->size();
        } else {
          return rows.size();
        }
      },
      rows_);
}

const LineRef& RowList::operator[](std::size_t row) const {
  return std::visit(
      [row](const auto& rows) -> const LineRef& {
        using Rows = std::decay_t<decltype(rows)>;
        if constexpr (std::is_pointer_v<Rows>) {
          // A row of a store is the position of the same number in that store.
          using Pos = decltype(rows->end_pos());
          return (*rows)[Pos(row)];
        } else {
          return rows[row];
        }
      },
      rows_);
}

std::optional<std::size_t> RowList::find_first(
    const std::function<bool(const LogLine&)>& pred) const {
  return std::visit(
      [&pred](const auto& rows) -> std::optional<std::size_t> {
        auto walk = [&pred](const auto& lines) -> std::optional<std::size_t> {
          std::size_t row = 0;
          for (const LineRef& line : lines) {
            if (pred(*line)) return row;
            ++row;
          }
          return std::nullopt;
        };
        if constexpr (std::is_pointer_v<std::decay_t<decltype(rows)>>) {
          return walk(*rows);
        } else {
          return walk(rows);
        }
      },
      rows_);
}

std::optional<std::size_t> find_line_row(const RowList& rows, LineId line_id, std::size_t hint) {
  const std::size_t n = rows.size();
  if (n == 0) return std::nullopt;
  if (hint >= n) hint = n - 1;
  auto holds = [&](std::size_t row) { return rows[row]->line_id() == line_id; };
  if (holds(hint)) return hint;
  // Lines are only ever inserted, so in the all-lines store a line sits at or after
  // the row it had; a filtered store holds fewer rows, so there it sits before. Walking
  // outwards serves both.
  for (std::size_t d = 1; d <= hint || hint + d < n; ++d) {
    if (hint + d < n && holds(hint + d)) return hint + d;
    if (d <= hint && holds(hint - d)) return hint - d;
  }
  return std::nullopt;
}

}  // namespace quorvil
