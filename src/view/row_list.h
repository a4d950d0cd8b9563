// The rows a table shows, and finding a line among them by its identity.
//
// Index: RowList, find_line_row.
//
// A row is a place in the list the table shows: the all-lines store, the filtered store
// while the facet filter is active, or a plain list of lines (findings, bookmarks).
// A row number means nothing outside that list, so it stays inside the view; the
// RowList turns it into the shown store's own position type.
//
// A line's position moves whenever a line with an earlier timestamp arrives, so
// everything that must come back to "the same line" later (a jump request, the
// details block) keeps its line id and a last known row, and looks the line up again
// when it needs the row.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "model/line_pos.h"
#include "model/line_store.h"

namespace quorvil {

// [SECTION] RowList

// A read-only list of shared lines in display order: a line store read through its
// reader (valid while the caller holds it) or a plain list of lines.
class RowList {
 public:
  RowList(const AllLinesStore::View& store) : rows_(&store) {}  // NOLINT: implicit by design
  RowList(const FilteredStore::View& store) : rows_(&store) {}  // NOLINT
  RowList(std::span<const LineRef> lines) : rows_(lines) {}     // NOLINT
  RowList(const std::vector<LineRef>& lines)                    // NOLINT
      : rows_(std::span<const LineRef>(lines)) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const LineRef& operator[](std::size_t row) const;  // row < size()

  // The first row whose line satisfies `pred`, walking the rows in order (a store's
  // rows by its iterator, which is cheaper than a lookup per row).
  std::optional<std::size_t> find_first(const std::function<bool(const LogLine&)>& pred) const;

 private:
  std::variant<const AllLinesStore::View*, const FilteredStore::View*, std::span<const LineRef>>
      rows_;
};

// [SECTION] find_line_row

// The row of the line with `line_id`: `hint` first, then the rows ever further from it
// on both sides, so a line that moved a little is found at once and any line is found
// in the end. Line ids are unique within a tab. None when no row holds the line.
std::optional<std::size_t> find_line_row(const RowList& rows, LineId line_id, std::size_t hint);

}  // namespace quorvil
