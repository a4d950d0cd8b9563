#include "view/sorted_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "model/search_svc.h"
#include "view_test_util.h"

namespace quorvil {
namespace sorted_snapshot_test {

using testing::make_line;

LineRef timed_line(std::uint64_t id, std::int64_t key) {
  LineParts parts;
  parts.line_id = LineId(id);
  parts.raw = "l";
  parts.timestamp_ns = key;
  return make_log_line(std::move(parts));
}

std::vector<std::size_t> positions(const std::vector<LineRef>& lines) {
  std::vector<std::size_t> out;
  for (const auto& l : lines) out.push_back(l->index().value());
  return out;
}

template <typename List>
SnapshotUpdate::Kind refresh(SortedSnapshot& snapshot, const List& list,
                             std::uint64_t generation = 0) {
  auto update = snapshot.take(list, generation);
  const auto kind = update.kind;
  snapshot.apply(std::move(update));
  return kind;
}

// The list sorted by position, as the reference.
template <typename List>
std::vector<LineRef> sorted_copy(const List& list) {
  std::vector<LineRef> out(list.begin(), list.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const LineRef& a, const LineRef& b) { return a->index() < b->index(); });
  return out;
}

TEST(SortedSnapshot, KeepsLinesInLogOrderAndCopiesOnlyWhenTheListChanged) {
  using Kind = SnapshotUpdate::Kind;
  auto store = AllLinesStore::make();
  MatchList matches;  // in the order lines were processed, not in log order
  for (const std::int64_t key : {50, 10, 40, 20, 30}) {
    LineRef line = timed_line(static_cast<std::uint64_t>(key), key);
    insert_line(*store, line);
    matches.push_back(line);
  }
  SortedSnapshot snapshot;
  EXPECT_EQ(refresh(snapshot, matches), Kind::Whole);
  EXPECT_EQ(positions(snapshot.lines()), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(snapshot.lines(), sorted_copy(matches));
  EXPECT_EQ(refresh(snapshot, matches), Kind::Unchanged);

  // An earlier line arrives and matches: merged in front, the rest keep their order.
  LineRef early = timed_line(5, 5);
  insert_line(*store, early);
  matches.push_back(early);
  EXPECT_EQ(refresh(snapshot, matches), Kind::Appended);
  EXPECT_EQ(snapshot.lines(), sorted_copy(matches));

  // A list rebuilt in place, shorter, emptied, or under a new generation is copied whole.
  MatchList rebuilt(matches.begin() + 1, matches.end());
  EXPECT_EQ(refresh(snapshot, rebuilt), Kind::Whole);
  EXPECT_EQ(snapshot.lines(), sorted_copy(rebuilt));
  EXPECT_EQ(refresh(snapshot, rebuilt, 7), Kind::Whole);
  EXPECT_EQ(refresh(snapshot, rebuilt, 7), Kind::Unchanged);
  MatchList same_size(rebuilt);
  same_size.front() = early;
  EXPECT_EQ(refresh(snapshot, same_size, 7), Kind::Whole);
  snapshot.invalidate();
  EXPECT_EQ(refresh(snapshot, same_size, 7), Kind::Whole);
  EXPECT_EQ(refresh(snapshot, MatchList{}, 7), Kind::Whole);
  EXPECT_TRUE(snapshot.lines().empty());

  // The bookmarks are a vector of lines.
  const std::vector<LineRef> bookmarked(rebuilt.rbegin(), rebuilt.rend());
  EXPECT_EQ(refresh(snapshot, bookmarked, 8), Kind::Whole);
  EXPECT_EQ(snapshot.lines(), sorted_copy(rebuilt));
}

TEST(SortedSnapshot, MergesAppendedLinesLikeAWholeSort) {
  using Kind = SnapshotUpdate::Kind;
  std::mt19937_64 random(12345);
  auto store = AllLinesStore::make();
  MatchList matches;
  SortedSnapshot snapshot;
  std::uint64_t id = 0;
  int merges = 0;
  for (int round = 0; round < 40; ++round) {
    const int lines = round == 0 ? 1500 : 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < lines; ++i) {
      // Keys with many repeats, so equal keys and earlier inserts both happen.
      LineRef line = timed_line(++id, static_cast<std::int64_t>(random() % 500));
      insert_line(*store, line);
      if (random() % 3 != 0) matches.push_back(line);
    }
    auto reader = store->read();  // positions stay still while the snapshot is taken
    auto update = snapshot.take(matches, 0);
    merges += update.kind == Kind::Appended;
    snapshot.apply(std::move(update));
    ASSERT_EQ(snapshot.lines(), sorted_copy(matches)) << "round " << round;
  }
  EXPECT_GT(merges, 30) << "small additions to a long list are merged";
}

TEST(SortedSnapshot, StaysSortedWhileAnotherThreadAddsLines) {
  auto store = AllLinesStore::make();
  std::mutex list_mutex;  // stands for the search service's lock
  MatchList matches;
  constexpr std::uint64_t kLines = 5'000;

  std::thread writer([&] {
    std::mt19937_64 random(7);
    for (std::uint64_t id = 1; id <= kLines; ++id) {
      LineRef line = timed_line(id, static_cast<std::int64_t>(random() % 100'000));
      insert_line(*store, line, [&] {
        std::lock_guard lock(list_mutex);
        matches.push_back(line);
      });
    }
  });

  SortedSnapshot snapshot;
  std::size_t seen = 0;
  while (seen < kLines) {
    auto reader = store->read();  // the store's lock first, then the list's
    SnapshotUpdate update;
    {
      std::lock_guard lock(list_mutex);
      update = snapshot.take(matches, 0);
    }
    const bool changed = update.kind != SnapshotUpdate::Kind::Unchanged;
    snapshot.apply(std::move(update));  // sorted and merged outside the list's lock
    if (!changed) continue;
    const auto& lines = snapshot.lines();
    seen = lines.size();
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ASSERT_LT(lines[i - 1]->index(), lines[i]->index()) << "row " << i << " of " << lines.size();
    }
  }
  writer.join();
}

}  // namespace sorted_snapshot_test
}  // namespace quorvil
