// The rows of the facets pane's tables: per facet column, its values with their line
// counts, narrowed by the table's filter text and sorted by the table's sort.
//
// The counts live in the tab's SearchSvc, which the processor writes while the pane is
// shown. FacetRowsCache copies them under the counts' read lock only when their version
// moved; it filters and sorts outside the lock, only when the copy, the filter text or
// the sort changed.
//
// Index: Sort, Rows, Layout, FacetRowsCache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/facets.h"
#include "model/search_svc.h"

namespace quorvil {

// [SECTION] Sort

// The sort of one facet table.
struct FacetSort {
  static constexpr uint8_t kValueColumn = 0;
  static constexpr uint8_t kCountColumn = 1;

  bool descending = false;
  uint8_t column = kValueColumn;

  friend bool operator==(const FacetSort&, const FacetSort&) = default;
};

// A click on a header: the sorted column flips its direction; another column becomes
// the sorted one, starting in descending order.
void click_sort_header(FacetSort& sort, uint8_t column);

// [SECTION] Rows

struct FacetRow {
  std::string value;
  uint32_t count = 0;

  friend bool operator==(const FacetRow&, const FacetRow&) = default;
};

// Less-than between two rows: by count (unsigned) for the count column, else by the
// value's bytes; reversed when descending. With a stable sort over rows in ascending
// value order, rows with equal counts stay in ascending value order both ways.
bool compare_facet_values(const FacetRow& a, const FacetRow& b, const FacetSort& sort);

// Whether a row is listed: its count is not 0 and its lower-cased value contains the
// lower-cased filter text (an empty filter matches every value).
bool facet_value_filter(std::string_view lower_value, std::string_view lower_filter,
                        uint32_t count);

// The rows of one column: the values that pass the filter (lower-casing is the full
// Unicode mapping), stably sorted.
std::vector<FacetRow> facet_rows(const FacetValueCounts& counts, std::string_view filter_text,
                                 const FacetSort& sort);

// [SECTION] Layout

// The width of a table's value column for the pane's available width W: W - (65 mod W),
// which is W - 65 once W exceeds 65 px (the count column takes 65 px). None when W is
// not a positive, finite width: nothing is drawn then (the remainder would divide by 0).
std::optional<float> facet_value_column_width(float available);

// The value column's width once its values are measured: at least `widest` (the widest
// value cell among the rows in view) and the width the pane leaves it, `base`, but
// never wider than the pane (`available`), where the count column then scrolls into
// view sideways.
float fitted_facet_value_width(float base, float widest, float available);

inline constexpr float kFacetCountColumnWidth = 65;

// [SECTION] FacetRowsCache

// What a facets pane keeps between frames. Per frame:
//   { auto r = svc->read(); auto f = r.facets(); cache.refresh(svc, f.version(), *f); }
//   for (const auto& key : cache.columns())                       // outside the locks
//     ... cache.rows(key, filter_text, sort) ...
class FacetRowsCache {
 public:
  // Copies the counts when the service or their version changed. Returns whether it did.
  bool refresh(const std::shared_ptr<const SearchSvc>& svc, uint64_t facets_version,
               const FacetCounts& counts);

  // Forgets everything (the pane dropped its SearchSvc).
  void clear();

  // The facet column keys, in ascending byte order.
  const std::vector<std::string>& columns() const { return keys_; }

  // The sorted rows of a column; an unknown column has none. Rebuilt only when the
  // counts, the filter text or the sort changed since the last call for that column.
  // The rows point into the cache's copy: they stay valid until the next refresh() that
  // copies or clear(), so use them within the frame.
  const std::vector<const FacetRow*>& rows(std::string_view column, std::string_view filter_text,
                                           const FacetSort& sort);

  // How often rows were built (for tests).
  std::size_t builds() const { return builds_; }

 private:
  struct Column {
    std::vector<FacetRow> values;    // ascending value order, zero counts included
    std::vector<std::string> lower;  // lower-cased values, made on first filtering
    bool rows_valid = false;
    std::string filter_text;
    FacetSort sort;
    std::vector<const FacetRow*> rows;
  };

  std::weak_ptr<const SearchSvc> svc_;
  uint64_t version_ = 0;
  bool have_data_ = false;
  std::vector<std::string> keys_;
  std::map<std::string, Column, std::less<>> columns_;
  std::size_t builds_ = 0;
};

}  // namespace quorvil
