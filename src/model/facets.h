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

// A plain value, copied into every message that carries it.
struct FacetFilter {
  std::map<std::string, std::map<std::string, FacetValueState, std::less<>>, std::less<>> filters;
  std::map<std::string, uint16_t, std::less<>> active_per_column;  // values not in state None
  uint16_t active_count = 0;                                       // sum of active_per_column

  bool operator==(const FacetFilter&) const = default;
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
