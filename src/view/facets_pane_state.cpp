/*
 * Keeps the user's choices per facet column, looked up by the column's key. A click goes through
 * press(), which reads the value's current state, toggles it and writes it into the same
 * FacetFilter that state() and has_active() read. The const lookups insert nothing; sort() and
 * filter_text() create a missing entry and hand out a reference to it.
 */
#include "view/facets_pane_state.h"

namespace quorvil {

FacetValueState next_facet_value_state(FacetValueState current, FacetValueState button) {
  return current == button ? FacetValueState::None : button;
}

void FacetsPaneState::take_column_set(const CustomColumnConfig& config) {
  std::map<std::string, std::string, std::less<>> names;
  for (const auto& column : config.column_data) {
    if (column.is_facet() && column.ty.is_custom()) names[column.ty.key()] = column.name;
  }
  // Swapping in the finished map is what drops titles the new set lacks.
  display_names_ = std::move(names);
}

std::string FacetsPaneState::title(std::string_view key) const {
  const auto it = display_names_.find(key);
  return it == display_names_.end() ? std::string(key) : it->second;
}

FacetSort& FacetsPaneState::sort(std::string_view key) {
  auto it = sort_states_.find(key);
  // The key text is copied only on first use. Map nodes never move, so references handed out
  // earlier survive this insertion.
  if (it == sort_states_.end()) it = sort_states_.emplace(std::string(key), FacetSort{}).first;
  return it->second;
}

std::string& FacetsPaneState::filter_text(std::string_view key) {
  auto it = filter_texts_.find(key);
  if (it == filter_texts_.end()) it = filter_texts_.emplace(std::string(key), std::string()).first;
  return it->second;
}

bool FacetsPaneState::has_active(std::string_view key) const {
  const auto it = facet_filter_.active_per_column().find(key);
  // A column listed with 0 counts as having no active filter.
  return it != facet_filter_.active_per_column().end() && it->second != 0;
}

FacetValueState FacetsPaneState::state(std::string_view key, std::string_view value) const {
  const auto column = facet_filter_.columns().find(key);
  if (column == facet_filter_.columns().end()) return FacetValueState::None;
  const auto it = column->second.find(value);
  return it == column->second.end() ? FacetValueState::None : it->second;
}

void FacetsPaneState::press(std::string_view key, std::string_view value, FacetValueState button) {
  set_facet_value_state(facet_filter_, key, value,
                        next_facet_value_state(state(key, value), button));
}

void FacetsPaneState::clear_column(std::string_view key) {
  facet_filter_.clear_column(key);
}

}  // namespace quorvil
