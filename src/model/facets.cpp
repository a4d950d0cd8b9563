/*
 * Tallies field values per column and decides, from the include and exclude states of values,
 * whether a line passes. Changes to a filter adjust the state map, the active count per column and
 * their total together. The total lets the pass test return at once for an idle filter; otherwise
 * the test walks the state map and does not consult the counts per column.
 */
#include "model/facets.h"

#include <optional>

namespace quorvil {

void increment_facet_count(FacetCounts& counts, std::string_view column, std::string_view value) {
  // The maps compare with std::less<>, so find takes the view as it is; a std::string is built
  // only for a new column or value.
  auto col = counts.find(column);
  if (col == counts.end()) col = counts.emplace(std::string(column), FacetValueCounts{}).first;
  auto val = col->second.find(value);
  if (val == col->second.end()) val = col->second.emplace(std::string(value), 0).first;
  ++val->second;
}

void set_facet_value_state(FacetFilter& filter, std::string_view column, std::string_view value,
                           FacetValueState state) {
  auto col = filter.filters_.find(column);
  if (col == filter.filters_.end()) {
    col = filter.filters_.emplace(std::string(column), decltype(col->second){}).first;
  }
  auto active = filter.active_per_column_.find(column);
  if (active == filter.active_per_column_.end()) {
    active = filter.active_per_column_.emplace(std::string(column), 0).first;
  }
  auto val = col->second.find(value);
  if (val == col->second.end()) {
    val = col->second.emplace(std::string(value), FacetValueState::None).first;
  }
  // Only a crossing between None and an active state moves the counts: going from Include to
  // Exclude leaves them alone.
  const bool was_active = val->second != FacetValueState::None;
  const bool is_active = state != FacetValueState::None;
  if (!was_active && is_active) {
    ++filter.active_count_;
    ++active->second;
  } else if (was_active && !is_active) {
    --filter.active_count_;
    --active->second;
  }
  val->second = state;
}

FacetFilter facet_filter_without(const FacetFilter& filter, std::string_view column) {
  FacetFilter out;
  for (const auto& [name, values] : filter.filters_) {
    if (name == column) continue;
    out.filters_.emplace(name, values);
    uint16_t active = 0;
    for (const auto& [value, state] : values) {
      if (state != FacetValueState::None) ++active;
    }
    // A column with only None values keeps its states but gets no count entry, where
    // set_facet_value_state would leave one at 0; operator== sees that difference.
    if (active > 0) {
      out.active_per_column_.emplace(name, active);
      out.active_count_ = static_cast<uint16_t>(out.active_count_ + active);
    }
  }
  return out;
}

void FacetFilter::clear_column(std::string_view column) {
  if (auto it = active_per_column_.find(column); it != active_per_column_.end()) {
    active_count_ = static_cast<uint16_t>(active_count_ - it->second);
    active_per_column_.erase(it);
  }
  if (auto it = filters_.find(column); it != filters_.end()) filters_.erase(it);
}

void FacetFilter::drop_inactive_values() {
  for (auto it = filters_.begin(); it != filters_.end();) {
    std::erase_if(it->second, [](const auto& v) { return v.second == FacetValueState::None; });
    // The counts stay as they are, since None values were never in them.
    it = it->second.empty() ? filters_.erase(it) : std::next(it);
  }
}

bool passes_facet_filter(const FacetFilter& filter, const CustomFields& fields) {
  if (filter.active_count() == 0) return true;
  for (const auto& [column, values] : filter.columns()) {
    const std::optional<FieldView> field = fields.find(column);
    const std::optional<std::string_view> text =
        field ? std::optional<std::string_view>(field->text()) : std::nullopt;
    // With a and b included and c excluded, text a passes this column, c fails at once and d fails
    // for want of an included match. A line without the field passes a column that has only
    // excludes, but fails one with an include.
    bool has_include = false;
    bool included = false;
    for (const auto& [value, state] : values) {
      if (state == FacetValueState::Exclude) {
        if (text && *text == value) return false;
      } else if (state == FacetValueState::Include) {
        has_include = true;
        if (text && *text == value) included = true;
      }
    }
    if (has_include && !included) return false;
  }
  return true;
}

bool passes_facet_filter(const FacetFilter& filter, const LogLine& line) {
  // Tested here too so that an idle filter skips custom_fields().
  if (filter.active_count() == 0) return true;
  return passes_facet_filter(filter, line.custom_fields());
}

}  // namespace quorvil
