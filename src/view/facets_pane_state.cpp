#include "view/facets_pane_state.h"

namespace quorvil {

FacetValueState next_facet_value_state(FacetValueState current, FacetValueState button) {
  return current == button ? FacetValueState::None : button;
}

void clear_facet_column(FacetFilter& filter, std::string_view column) {
  if (auto it = filter.active_per_column.find(column); it != filter.active_per_column.end()) {
    filter.active_per_column.erase(it);
  }
  const auto values = filter.filters.find(column);
  if (values == filter.filters.end()) return;
  uint16_t active = 0;
  for (const auto& [value, state] : values->second) {
    if (state != FacetValueState::None) ++active;
  }
  filter.active_count = filter.active_count > active ? filter.active_count - active : 0;
  filter.filters.erase(values);
}

void FacetsPaneState::take_column_set(const CustomColumnConfig& config) {
  std::map<std::string, std::string, std::less<>> names;
  for (const auto& column : config.column_data) {
    if (column.is_facet() && column.ty.is_custom()) names[column.ty.key()] = column.name;
  }
  display_names_ = std::move(names);
}

std::string FacetsPaneState::title(std::string_view key) const {
  const auto it = display_names_.find(key);
  return it == display_names_.end() ? std::string(key) : it->second;
}

FacetSort& FacetsPaneState::sort(std::string_view key) {
  auto it = sort_states_.find(key);
  if (it == sort_states_.end()) it = sort_states_.emplace(std::string(key), FacetSort{}).first;
  return it->second;
}

std::string& FacetsPaneState::filter_text(std::string_view key) {
  auto it = filter_texts_.find(key);
  if (it == filter_texts_.end()) it = filter_texts_.emplace(std::string(key), std::string()).first;
  return it->second;
}

bool FacetsPaneState::has_active(std::string_view key) const {
  const auto it = facet_filter_.active_per_column.find(key);
  return it != facet_filter_.active_per_column.end() && it->second != 0;
}

FacetValueState FacetsPaneState::state(std::string_view key, std::string_view value) const {
  const auto column = facet_filter_.filters.find(key);
  if (column == facet_filter_.filters.end()) return FacetValueState::None;
  const auto it = column->second.find(value);
  return it == column->second.end() ? FacetValueState::None : it->second;
}

void FacetsPaneState::press(std::string_view key, std::string_view value, FacetValueState button) {
  set_facet_value_state(facet_filter_, key, value,
                        next_facet_value_state(state(key, value), button));
}

void FacetsPaneState::clear_column(std::string_view key) {
  clear_facet_column(facet_filter_, key);
}

}  // namespace quorvil
