// Facet counts (how many lines have each value of a facet column) and the facet filter
// (values included or excluded per column).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "model/custom_fields.h"
#include "model/log_line.h"

namespace quorvil {

// Column name -> value text -> count, both in ascending byte order. A value stays
// listed when its count goes back to 0.
using FacetValueCounts = std::map<std::string, uint32_t, std::less<>>;
using FacetCounts = std::map<std::string, FacetValueCounts, std::less<>>;

// Adds 1 to the value's count in the column, creating both at 0 when missing.
void increment_facet_count(FacetCounts& counts, std::string_view column, std::string_view value);

enum class FacetValueState : uint8_t { None = 0, Include = 1, Exclude = 2 };

// A plain value, copied into every message that carries it. The active counts are kept
// in step with the values' states by every change, so a reader can trust them.
class FacetFilter {
 public:
  using ValueStates = std::map<std::string, FacetValueState, std::less<>>;
  using ColumnStates = std::map<std::string, ValueStates, std::less<>>;

  // Removes every state of one column, lowering the active counts by the values of that
  // column that were not None; the other columns keep theirs.
  void clear_column(std::string_view column);
  // Values in state None go, and columns left without values: the filter passes the
  // same lines.
  void drop_inactive_values();

  const ColumnStates& columns() const { return filters_; }
  // Values not in state None, in all columns and per column (a column stays listed,
  // at 0, once a value of it was set).
  uint16_t active_count() const { return active_count_; }
  const std::map<std::string, uint16_t, std::less<>>& active_per_column() const {
    return active_per_column_;
  }

  bool operator==(const FacetFilter&) const = default;

 private:
  friend void set_facet_value_state(FacetFilter& filter, std::string_view column,
                                    std::string_view value, FacetValueState state);
  friend FacetFilter facet_filter_without(const FacetFilter& filter, std::string_view column);

  ColumnStates filters_;
  std::map<std::string, uint16_t, std::less<>> active_per_column_;  // values not in state None
  uint16_t active_count_ = 0;                                       // sum of active_per_column_
};

// Sets one value's state, keeping the active counts in step.
void set_facet_value_state(FacetFilter& filter, std::string_view column, std::string_view value,
                           FacetValueState state);

// The filter without one column, active counts rebuilt from the remaining columns.
FacetFilter facet_filter_without(const FacetFilter& filter, std::string_view column);

// Within a column any included value lets a line pass (or); across columns every column
// must let it pass (and); an excluded value always fails it. A filter without active
// values lets everything pass.
bool passes_facet_filter(const FacetFilter& filter, const CustomFields& fields);
bool passes_facet_filter(const FacetFilter& filter, const LogLine& line);

}  // namespace quorvil
