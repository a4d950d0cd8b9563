#include "view/row_list.h"

namespace quorvil {

std::size_t RowList::size() const {
  if (const auto* store = std::get_if<const LineStore::View*>(&rows_)) return (*store)->size();
  return std::get<std::span<const LineRef>>(rows_).size();
}

const LineRef& RowList::operator[](std::size_t row) const {
  if (const auto* store = std::get_if<const LineStore::View*>(&rows_)) return (**store)[row];
  return std::get<std::span<const LineRef>>(rows_)[row];
}

std::optional<std::size_t> RowList::find_first(
    const std::function<bool(const LogLine&)>& pred) const {
  std::size_t row = 0;
  auto walk = [&](const auto& lines) -> std::optional<std::size_t> {
    for (const LineRef& line : lines) {
      if (pred(*line)) return row;
      ++row;
    }
    return std::nullopt;
  };
  if (const auto* store = std::get_if<const LineStore::View*>(&rows_)) return walk(**store);
  return walk(std::get<std::span<const LineRef>>(rows_));
}

std::optional<std::size_t> find_line_row(const RowList& rows, std::uint64_t line_id,
                                         std::size_t hint) {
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
