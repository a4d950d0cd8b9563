// Index: Sort, Rows, Layout, FacetRowsCache.
#include "view/facet_rows.h"

#include <algorithm>
#include <cmath>

#include "model/text_case.h"

namespace quorvil {

namespace {

// The rows of one column from its values (ascending) and their lower-cased forms, which
// are made only when a filter needs them. Rows are pointers into `values`, so sorting a
// hundred thousand of them moves no text.
void filter_and_sort(const std::vector<FacetRow>& values, std::vector<std::string>& lower,
                     std::string_view filter_text, const FacetSort& sort,
                     std::vector<const FacetRow*>& rows) {
  rows.clear();
  if (filter_text.empty()) {
    for (const auto& v : values) {
      if (v.count != 0) rows.push_back(&v);
    }
  } else {
    if (lower.size() != values.size()) {
      lower.clear();
      lower.reserve(values.size());
      for (const auto& v : values) lower.push_back(lower_case(v.value));
    }
    const std::string lower_filter = lower_case(filter_text);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (facet_value_filter(lower[i], lower_filter, values[i].count)) rows.push_back(&values[i]);
    }
  }
  if (sort.column == FacetSort::kValueColumn) {
    // The values arrive in ascending byte order and are distinct: no sort needed.
    if (sort.descending) std::reverse(rows.begin(), rows.end());
    return;
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const FacetRow* a, const FacetRow* b) {
    return compare_facet_values(*a, *b, sort);
  });
}

// Whether a column's copy holds exactly these values, in order (only counts may differ).
bool same_values(const std::vector<FacetRow>& copy, const FacetValueCounts& values) {
  if (copy.size() != values.size()) return false;
  auto it = copy.begin();
  for (const auto& entry : values) {
    if (it->value != entry.first) return false;
    ++it;
  }
  return true;
}

}  // namespace

// [SECTION] Sort

void click_sort_header(FacetSort& sort, uint8_t column) {
  if (sort.column == column) {
    sort.descending = !sort.descending;
  } else {
    sort.descending = true;
    sort.column = column;
  }
}

// [SECTION] Rows

bool compare_facet_values(const FacetRow& a, const FacetRow& b, const FacetSort& sort) {
  const FacetRow& left = sort.descending ? b : a;
  const FacetRow& right = sort.descending ? a : b;
  if (sort.column == FacetSort::kCountColumn) return left.count < right.count;
  // Byte order: std::string compares its chars as unsigned through char_traits.
  return left.value < right.value;
}

bool facet_value_filter(std::string_view lower_value, std::string_view lower_filter,
                        uint32_t count) {
  return count != 0 && lower_value.find(lower_filter) != std::string_view::npos;
}

std::vector<FacetRow> facet_rows(const FacetValueCounts& counts, std::string_view filter_text,
                                 const FacetSort& sort) {
  std::vector<FacetRow> values;
  values.reserve(counts.size());
  for (const auto& [value, count] : counts) values.push_back({value, count});
  std::vector<std::string> lower;
  std::vector<const FacetRow*> sorted;
  filter_and_sort(values, lower, filter_text, sort, sorted);
  std::vector<FacetRow> rows;
  rows.reserve(sorted.size());
  for (const FacetRow* row : sorted) rows.push_back(*row);
  return rows;
}

// [SECTION] Layout

std::optional<float> facet_value_column_width(float available) {
  if (!(available > 0) || !std::isfinite(available)) return std::nullopt;
  return available - std::fmod(kFacetCountColumnWidth, available);
}

float fitted_facet_value_width(float base, float widest, float available) {
  return std::max(base, std::min(widest, available));
}

// [SECTION] FacetRowsCache

bool FacetRowsCache::refresh(const std::shared_ptr<const SearchSvc>& svc, uint64_t facets_version,
                             const FacetCounts& counts) {
  if (have_data_ && svc_.lock() == svc && version_ == facets_version) return false;
  if (svc_.lock() != svc) columns_.clear();
  svc_ = svc;
  version_ = facets_version;
  have_data_ = true;
  keys_.clear();
  std::map<std::string, Column, std::less<>> columns;
  for (const auto& [key, values] : counts) {
    keys_.push_back(key);
    Column& column = columns[key];
    const auto old = columns_.find(key);
    if (old != columns_.end() && same_values(old->second.values, values)) {
      // The usual change while lines arrive: the same values with new counts. Only the
      // counts are copied (no text under the lock), and the lower-cased values stay.
      column.values = std::move(old->second.values);
      column.lower = std::move(old->second.lower);
      auto it = column.values.begin();
      for (const auto& entry : values) (it++)->count = entry.second;
      continue;
    }
    column.values.reserve(values.size());
    for (const auto& [value, count] : values) column.values.push_back({value, count});
  }
  columns_ = std::move(columns);
  return true;
}

void FacetRowsCache::clear() {
  svc_.reset();
  version_ = 0;
  have_data_ = false;
  keys_.clear();
  columns_.clear();
}

const std::vector<const FacetRow*>& FacetRowsCache::rows(std::string_view column,
                                                         std::string_view filter_text,
                                                         const FacetSort& sort) {
  static const std::vector<const FacetRow*> kNone;
  const auto it = columns_.find(column);
  if (it == columns_.end()) return kNone;
  Column& c = it->second;
  if (!c.rows_valid || c.filter_text != filter_text || !(c.sort == sort)) {
    filter_and_sort(c.values, c.lower, filter_text, sort, c.rows);
    c.rows_valid = true;
    c.filter_text = std::string(filter_text);
    c.sort = sort;
    ++builds_;
  }
  return c.rows;
}

}  // namespace quorvil
