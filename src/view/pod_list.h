// The pod pane's rules: which pods are shown and ticked, how they sort, and what a
// load takes.
//
// The pod record belongs to the log sources, which this layer does not see: the rules
// are templates over any record with the fields `name`, `namespace_name`, `created_at`
// (optional time point) and `selected`, as the sources' `PodData` has.
//
// A frame of the pane: a change of the "Select all pods" box calls select_all_changed,
// a pod ticked by hand calls pod_ticked_by_hand, and either, like an edit of the filter,
// marks the frame changed; apply_pod_filter then gives the shown rows (and sets the
// ticks), sort_pod_rows orders them, and a changed frame rebuilds the pods to load with
// ticked_pods.
#pragma once

#include <algorithm>
#include <chrono>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/rgba.h"
#include "model/text_case.h"
#include "view/since_duration.h"

namespace quorvil {

template <typename P>
concept PodRecord = requires(P& p) {
  { p.name } -> std::convertible_to<std::string_view>;
  { p.namespace_name } -> std::convertible_to<std::string_view>;
  { p.selected } -> std::convertible_to<bool>;
  { p.created_at.has_value() } -> std::convertible_to<bool>;
  { *p.created_at < *p.created_at } -> std::convertible_to<bool>;
};

// The numbering is the pane's `sort_column`.
enum class PodSortColumn : std::uint8_t { Name = 0, Age = 1, Namespace = 2 };

struct PodSelection {
  bool select_all = false;        // the "Select all pods" box
  bool manual_selection = false;  // a pod was ticked by hand: the box no longer drives rows

  bool operator==(const PodSelection&) const = default;
};

// A click on a header: the current column flips its direction, another becomes the
// column, ascending.
inline void click_sort_header(PodSortColumn clicked, PodSortColumn& column, bool& ascending) {
  if (clicked == column) {
    ascending = !ascending;
  } else {
    column = clicked;
    ascending = true;
  }
}

// The "Select all pods" box changed: it drives every shown row again.
inline void select_all_changed(PodSelection& selection) {
  selection.manual_selection = false;
}

// A pod was ticked or unticked by hand: the box is cleared and the rows keep their ticks.
inline void pod_ticked_by_hand(PodSelection& selection) {
  selection.select_all = false;
  selection.manual_selection = true;
}

// The rows shown (indexes into `pods`, in list order): the pods whose name contains the
// filter, ignoring case. A shown pod follows the box while no pod was ticked by hand; a
// hidden pod is unticked, so a load never takes a pod the user cannot see.
template <PodRecord P>
std::vector<std::size_t> apply_pod_filter(std::vector<P>& pods, std::string_view filter,
                                          const PodSelection& selection) {
  const std::string lower_filter = lower_case(filter);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < pods.size(); ++i) {
    P& pod = pods[i];
    const bool shown =
        lower_filter.empty() || lower_case(pod.name).find(lower_filter) != std::string::npos;
    if (!shown) {
      pod.selected = false;
      continue;
    }
    if (!selection.manual_selection) pod.selected = selection.select_all;
    rows.push_back(i);
  }
  return rows;
}

// The ascending order of a column: names and namespaces byte by byte; by age the newest
// pod first, and pods without a creation time after all others (equal among themselves).
template <PodRecord P>
std::weak_ordering compare_pods(const P& a, const P& b, PodSortColumn column) {
  switch (column) {
    case PodSortColumn::Name:
      return std::string_view(a.name) <=> std::string_view(b.name);
    case PodSortColumn::Namespace:
      return std::string_view(a.namespace_name) <=> std::string_view(b.namespace_name);
    case PodSortColumn::Age:
      if (!a.created_at || !b.created_at) {
        return b.created_at.has_value() <=> a.created_at.has_value();
      }
      if (*b.created_at < *a.created_at) return std::weak_ordering::less;
      if (*a.created_at < *b.created_at) return std::weak_ordering::greater;
      return std::weak_ordering::equivalent;
  }
  return std::weak_ordering::equivalent;
}

// Sorts shown rows stably: rows that compare equal keep the list order in both
// directions, since descending reverses the comparison, not the list.
template <PodRecord P>
void sort_pod_rows(std::vector<std::size_t>& rows, const std::vector<P>& pods, PodSortColumn column,
                   bool ascending) {
  std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
    const auto order = compare_pods(pods[a], pods[b], column);
    return ascending ? order < 0 : order > 0;
  });
}

// Copies of the ticked pods in list order, or none when no pod is ticked.
template <PodRecord P>
std::optional<std::vector<P>> ticked_pods(const std::vector<P>& pods) {
  std::vector<P> out;
  for (const P& pod : pods) {
    if (pod.selected) out.push_back(pod);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// After a load button: the box is cleared and every pod unticked; whether a pod was
// ticked by hand stays as it was.
template <PodRecord P>
void clear_ticks_after_load(std::vector<P>* pods, PodSelection& selection) {
  selection.select_all = false;
  if (pods == nullptr) return;
  for (P& pod : *pods) pod.selected = false;
}

// The "Age" cell: the time since creation as format_since gives it; empty without a
// creation time, under a minute, and for a creation time in the future.
template <typename TimePoint>
std::string pod_age_text(TimePoint now, const std::optional<TimePoint>& created_at) {
  if (!created_at) return {};
  return format_since(std::chrono::duration_cast<std::chrono::nanoseconds>(now - *created_at));
}

// How a pod's state is shown: a glyph in a colour, with a hover text.
struct PodStateLook {
  std::string_view glyph;
  Rgba colour;
  std::string_view hover;
};

// By the state's value: 0 undefined, 1 pending, 2 running, 3 terminated, 4 succeeded
// (the order of the sources' PodState); other values look undefined.
PodStateLook pod_state_look(std::uint8_t state);

template <typename State>
requires std::is_enum_v<State> PodStateLook pod_state_look(State state) {
  return pod_state_look(static_cast<std::uint8_t>(state));
}

}  // namespace quorvil
