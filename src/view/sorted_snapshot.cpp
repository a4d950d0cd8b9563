#include "view/sorted_snapshot.h"

#include <algorithm>
#include <bit>

namespace quorvil {

bool SortedSnapshot::merge_is_cheaper(std::size_t added) const {
  // A merge costs a binary search per new line; a whole copy costs a position per line.
  const std::size_t steps = std::bit_width(lines_.size()) + 1;
  return added * steps < taken_ + added;
}

void SortedSnapshot::place_entries(SnapshotUpdate& update) const {
  update.insert_at.reserve(update.entries.size());
  for (const auto& [position, line] : update.entries) {
    // The first kept row after `position`; positions are still while the caller holds
    // the store's lock, so the kept order is a sorted range here.
    std::size_t lo = 0;
    std::size_t hi = lines_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (lines_[mid]->index() <= position) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    update.insert_at.push_back(lo);
  }
}

void SortedSnapshot::apply(SnapshotUpdate update) {
  using Kind = SnapshotUpdate::Kind;
  if (update.kind == Kind::Whole) {
    std::stable_sort(update.entries.begin(), update.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    lines_.clear();
    lines_.reserve(update.entries.size());
    for (auto& entry : update.entries) lines_.push_back(std::move(entry.second));
  } else if (update.kind == Kind::Appended) {
    std::vector<std::size_t> order(update.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (update.insert_at[a] != update.insert_at[b])
        return update.insert_at[a] < update.insert_at[b];
      return update.entries[a].first < update.entries[b].first;
    });
    // Merged in place from the back: the kept rows before the first new line stay put,
    // so lines arriving at the end of the log cost only their own moves.
    std::size_t read = lines_.size();
    lines_.resize(lines_.size() + order.size());
    std::size_t write = lines_.size();
    for (std::size_t j = order.size(); j > 0; --j) {
      const std::size_t at = update.insert_at[order[j - 1]];
      while (read > at) lines_[--write] = std::move(lines_[--read]);
      lines_[--write] = std::move(update.entries[order[j - 1]].second);
    }
  }
  valid_ = true;
  taken_ = update.taken;
  first_ = std::move(update.first);
  last_ = std::move(update.last);
  generation_ = update.generation;
}

}  // namespace quorvil
