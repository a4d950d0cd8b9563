// A list of shared lines kept in log order for drawing (a search's findings, the
// bookmarks), copied while the list's lock is held and sorted after it is released.
//
// Why not sort the list itself each frame: a line's `index` moves while lines arrive,
// so sorting by it without holding the all-lines store's lock compares values that
// change under the sort (undefined behaviour), and sorting a million matches every frame
// costs hundreds of milliseconds. Here positions are read once, under the locks, and the
// order is kept until the list changes. Inserting lines never changes the order of the
// lines already there, so a list that only grew is merged: only its new lines are copied,
// and each is placed by a binary search over the kept order.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/line_pos.h"
#include "model/log_line.h"

namespace quorvil {

// What take() copied, for apply() to sort in after the locks are released.
struct SnapshotUpdate {
  enum class Kind : std::uint8_t { Unchanged, Whole, Appended };
  Kind kind = Kind::Unchanged;
  std::vector<std::pair<AllPos, LineRef>> entries;  // the line's index when copied, line
  std::vector<std::size_t> insert_at;               // Appended: the kept row each entry goes before
  // The list as it was seen, to tell the next time whether it only grew.
  std::size_t taken = 0;
  LineRef first;
  LineRef last;
  std::uint64_t generation = 0;
};

class SortedSnapshot {
 public:
  // Call while holding the lock that guards `list` and the all-lines store's read lock,
  // so that no line moves meanwhile. `generation` is the caller's count of changes that
  // may rebuild the list in place (a new facet filter, a clear); a different value copies
  // the whole list again. Any change that shrinks the list or alters the part seen
  // before is found by itself. `List` is a search's MatchList (read under the SearchSvc's
  // lock) or the bookmarks' vector of LineRef.
  template <typename List>
  requires std::same_as<typename List::value_type, LineRef> SnapshotUpdate
  take(const List& list, std::uint64_t generation)
  const {
    SnapshotUpdate update;
    update.taken = list.size();
    update.generation = generation;
    if (!list.empty()) {
      update.first = list[0];
      update.last = list[list.size() - 1];
    }
    const bool same_prefix = valid_ && generation == generation_ && list.size() >= taken_ &&
                             (taken_ == 0 || (list[0] == first_ && list[taken_ - 1] == last_));
    if (same_prefix && list.size() == taken_) return update;  // Unchanged
    const std::size_t added = same_prefix ? list.size() - taken_ : list.size();
    update.kind = same_prefix && merge_is_cheaper(added) ? SnapshotUpdate::Kind::Appended
                                                         : SnapshotUpdate::Kind::Whole;
    const std::size_t from = update.kind == SnapshotUpdate::Kind::Appended ? taken_ : 0;
    update.entries.reserve(list.size() - from);
    for (std::size_t i = from; i < list.size(); ++i) {
      update.entries.emplace_back(list[i]->index(), list[i]);
    }
    if (update.kind == SnapshotUpdate::Kind::Appended) place_entries(update);
    return update;
  }

  // Call after the locks are released.
  void apply(SnapshotUpdate update);

  // The lines in log order, as of the last apply().
  const std::vector<LineRef>& lines() const { return lines_; }

  // The next take() copies the whole list.
  void invalidate() { valid_ = false; }

 private:
  bool merge_is_cheaper(std::size_t added) const;
  void place_entries(SnapshotUpdate& update) const;  // under the caller's locks

  std::vector<LineRef> lines_;
  bool valid_ = false;
  std::size_t taken_ = 0;
  LineRef first_;
  LineRef last_;
  std::uint64_t generation_ = 0;
};

}  // namespace quorvil
