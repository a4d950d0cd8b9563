// The rows a table shows, and finding a line among them by its identity.
//
// Index: RowList (size, positional access, find_first), find_line_row.
//
// A line's position moves whenever a line with an earlier timestamp arrives, so
// everything that must come back to "the same line" later (a jump request, the
// details block) keeps its line id and a last known row, and looks the line up again
// when it needs the row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>

#include "model/line_store.h"

namespace quorvil {

// A read-only list of shared lines in display order: a line store read through its
// reader (valid while the caller holds it) or a plain list of lines.
class RowList {
 public:
  RowList(const LineStore::View& store) : rows_(&store) {}   // NOLINT: implicit by design
  RowList(std::span<const LineRef> lines) : rows_(lines) {}  // NOLINT
  RowList(const std::vector<LineRef>& lines) : rows_(std::span<const LineRef>(lines)) {}  // NOLINT

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const LineRef& operator[](std::size_t row) const;  // row < size()

  // The first row whose line satisfies `pred`, walking the rows in order (a store's
  // rows by its iterator, which is cheaper than a lookup per row).
  std::optional<std::size_t> find_first(const std::function<bool(const LogLine&)>& pred) const;

 private:
  std::variant<const LineStore::View*, std::span<const LineRef>> rows_;
};

// The row of the line with `line_id`: `hint` first, then the rows ever further from it
// on both sides, so a line that moved a little is found at once and any line is found
// in the end. Line ids are unique within a tab. None when no row holds the line.
std::optional<std::size_t> find_line_row(const RowList& rows, std::uint64_t line_id,
                                         std::size_t hint);

}  // namespace quorvil
