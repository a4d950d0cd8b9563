// The namespace pane's rules: which context it starts with, which rows the filter
// shows, and how a tick changes the others.
//
// The namespace row belongs to the log sources, which this layer does not see: the
// rules are templates over any record with the fields `name`, `selected` and `is_all`,
// as the sources' `NamespaceItem` has.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/text_case.h"

namespace quorvil {

template <typename N>
concept NamespaceRecord = requires(N& n) {
  { n.name } -> std::convertible_to<std::string_view>;
  { n.selected } -> std::convertible_to<bool>;
  { n.is_all } -> std::convertible_to<bool>;
};

// The context a run starts with: the one stored in the settings, even when the
// kubeconfig no longer lists it, else the first listed; none without either.
inline std::optional<std::string> choose_start_context(const std::optional<std::string>& stored,
                                                       const std::vector<std::string>& contexts) {
  if (stored) return stored;
  if (!contexts.empty()) return contexts.front();
  return std::nullopt;
}

// Case is ignored; an empty filter keeps every row. The "All" row has an empty name, so
// any filter hides it.
inline bool namespace_matches_filter(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  return lower_case(name).find(lower_case(filter)) != std::string::npos;
}

// Indexes of the rows the filter keeps, in list order.
template <NamespaceRecord N>
std::vector<std::size_t> visible_namespaces(const std::vector<N>& items, std::string_view filter) {
  const std::string lower_filter = lower_case(filter);
  std::vector<std::size_t> rows;
  rows.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (lower_filter.empty() || lower_case(items[i].name).find(lower_filter) != std::string::npos) {
      rows.push_back(i);
    }
  }
  return rows;
}

// After a tick of a row whose `is_all` was `changed_is_all`: "All" and the namespaces
// exclude each other, so every row of the other kind is unticked, hidden rows too.
template <NamespaceRecord N>
void apply_namespace_tick(std::vector<N>& items, bool changed_is_all) {
  for (N& item : items) {
    if (item.is_all != changed_is_all) item.selected = false;
  }
}

// Copies of the ticked rows in list order; none when no row is ticked.
template <NamespaceRecord N>
std::optional<std::vector<N>> ticked_namespaces(const std::vector<N>& items) {
  std::vector<N> out;
  for (const N& item : items) {
    if (item.selected) out.push_back(item);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace quorvil
