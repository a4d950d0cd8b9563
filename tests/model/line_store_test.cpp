// Index: Helpers, InsertLine, LineStore.
#include "model/line_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <thread>

namespace quorvil {
namespace line_store_test {

using Key = std::optional<int64_t>;

// [SECTION] Helpers

LineRef line(Key key, uint64_t id) {
  // Every line has the same text, so tests tell lines apart by key and id.
  LineParts parts;
  parts.timestamp_ns = key;
  parts.raw = "line";
  parts.line_id = LineId(id);
  return make_log_line(std::move(parts));
}

// Inserts lines with these keys in this order; returns the line ids in store order.
std::vector<uint64_t> insert_all(AllLinesStore& store, const std::vector<Key>& keys) {
  uint64_t id = 0;
  for (const Key& k : keys) insert_line(store, line(k, ++id));
  std::vector<uint64_t> out;
  // The view returned by read() lives until the loop ends, so the order is taken under one read
  // lock.
  for (const LineRef& l : store.read()) out.push_back(l->line_id().value());
  return out;
}

// Compares the index stored in each line with its real place, and access by position with
// iteration. A failed ASSERT leaves this helper but not the calling test.
void expect_indexes_match_positions(const AllLinesStore& store) {
  auto r = store.read();
  AllPos pos(0);
  for (const LineRef& l : r) {
    ASSERT_EQ(l->index(), pos) << "line " << l->line_id();
    ASSERT_EQ(r[pos].get(), l.get());
    ++pos;
  }
  ASSERT_EQ(pos, r.end_pos());
}

// [SECTION] InsertLine

TEST(InsertLine, OrderWithEqualAndAbsentKeys) {
  // An empty optional compares less than any value, INT64_MIN included, which is why lines without
  // a key come first.
  constexpr Key none = std::nullopt;
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::vector<uint64_t> order;  // line ids (1-based arrival numbers) in store order
  } cases[] = {
      {"in order", {1, 2, 3}, {1, 2, 3}},
      {"equal keys keep arrival order", {5, 5, 5}, {1, 2, 3}},
      {"equal to the first key goes after all of them", {5, 5, 9, 5}, {1, 2, 4, 3}},
      {"smaller than all goes first", {5, 6, 1}, {3, 1, 2}},
      {"greater or equal to the last is appended", {5, 6, 6}, {1, 2, 3}},
      {"middle after its equals", {1, 3, 3, 5, 3}, {1, 2, 3, 5, 4}},
      {"absent keys first, in arrival order", {none, none, 4, 2}, {1, 2, 4, 3}},
      {"absent key after keyed lines is appended", {4, none}, {1, 2}},
      {"key 0 of an out-of-range time before 1970 onwards", {1714557600123456789, 0, 5}, {2, 3, 1}},
      {"negative keys", {0, -5, -5, -10}, {4, 2, 3, 1}},
      {"the least present key still sorts after absent keys",
       {none, std::numeric_limits<int64_t>::min(), 5, std::numeric_limits<int64_t>::min()},
       {1, 2, 4, 3}},
  };
  for (const auto& c : cases) {
    AllLinesStore store;
    EXPECT_EQ(insert_all(store, c.keys), c.order) << c.name;
    expect_indexes_match_positions(store);
  }
}

TEST(InsertLine, IndexOfEveryLineFollowsInsertsAtTheFront) {
  AllLinesStore store;
  std::vector<LineRef> lines;
  for (int i = 0; i < 3000; ++i) {
    // Keys fall from 10'000, so each insert lands at the front and moves the earlier lines by one;
    // line i therefore ends at 2999 - i.
    lines.push_back(line(10'000 - i, static_cast<uint64_t>(i)));
    insert_line(store, lines.back());
  }
  for (int i = 0; i < 3000; ++i)
    EXPECT_EQ(lines[static_cast<std::size_t>(i)]->index(),
              AllPos(2999u - static_cast<unsigned>(i)));
  expect_indexes_match_positions(store);
}

// The interleaved backlog of several containers, and random arrivals, against a
// reference built with a plain stable sort.
TEST(InsertLine, MatchesStableSortOnLargeShuffles) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::vector<Key> keys;
    // Round 0 feeds six runs of 1500 keys that interleave completely: run c has keys c, c + 6, c +
    // 12 and so on. Round 1 draws from 50 keys and is full of ties; round 2 draws from 100'000 and
    // has few.
    if (round == 0) {
      for (int c = 0; c < 6; ++c) {
        for (int i = 0; i < 1500; ++i) keys.push_back(int64_t{i} * 6 + c);
      }
    } else {
      for (int i = 0; i < 6000; ++i)
        keys.push_back(static_cast<int64_t>(rng() % (round == 1 ? 50 : 100000)));
    }
    std::vector<std::pair<Key, uint64_t>> ref;
    // Ids start at 1 in arrival order, matching the ones insert_all gives out.
    for (std::size_t i = 0; i < keys.size(); ++i) ref.emplace_back(keys[i], i + 1);
    std::stable_sort(ref.begin(), ref.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint64_t> want;
    for (const auto& r : ref) want.push_back(r.second);

    AllLinesStore store;
    EXPECT_EQ(insert_all(store, keys), want) << "round " << round;
    expect_indexes_match_positions(store);
    auto r = store.read();
    // Spot checks access by position across the whole store; the step of 97 keeps it short.
    for (std::size_t pos = 0; pos < r.size(); pos += 97) {
      EXPECT_EQ(r[AllPos(pos)]->line_id(), LineId(want[pos]));
    }
  }
}

TEST(InsertLine, BookkeepingRunsUnderTheWriteLockWithTheLinePlaced) {
  AllLinesStore store;
  FilteredStore filtered;
  insert_line(store, line(10, 1));
  LineRef late = line(5, 2);
  bool ran = false;
  const AllPos pos = insert_line(store, late, [&] {
    ran = true;
    EXPECT_EQ(late->index(), AllPos(0));
    // Taken while the all-lines lock is held. Code that needs both locks must keep this order, or
    // two threads could wait for each other.
    filtered.write().push_back(late);
    // The store's lock is held: a reader cannot get in.
    std::thread probe([&] { EXPECT_FALSE(store.try_read_for(std::chrono::milliseconds(1))); });
    // Joining inside the callback makes sure the attempt finishes before insert_line gives up the
    // lock.
    probe.join();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(pos, AllPos(0));
  // The filtered store keeps its own order and the all-lines index.
  EXPECT_EQ(filtered.read()[FilteredPos(0)]->index(), AllPos(0));
  // Key 1 goes to the front and pushes the late line to position 1. The filtered store shares that
  // line record, so it sees the new index without being touched.
  insert_line(store, line(1, 3));
  EXPECT_EQ(filtered.read()[FilteredPos(0)]->index(), AllPos(1));
}

TEST(InsertLine, SurvivesTheStoreEmptiedBetweenProbeAndWrite) {
  AllLinesStore store;
  for (int i = 0; i < 10; ++i) insert_line(store, line(i * 10, static_cast<uint64_t>(i)));
  AllPos probed;
  {
    // The read view ends with this scope; still holding it would block the write below.
    auto r = store.read();
    probed = probe_insert_position(r, 55);
  }
  // Keys are 0, 10 up to 90, so 55 belongs after the 50 at position 5.
  EXPECT_EQ(probed, AllPos(6));
  // This writer is a temporary and frees the lock at the end of the statement, so the next write()
  // can get it.
  store.write().clear();
  auto w = store.write();
  // The probed position 6 now lies beyond the end of the empty store, and settling under the write
  // lock brings it back to 0.
  const AllPos pos = settle_insert_position(w, probed, 55);
  EXPECT_EQ(pos, AllPos(0));
  w.insert(pos, line(55, 99));
  // Asked through the writer, since a read view could not be had while w holds the lock.
  EXPECT_EQ(w.size(), 1u);
}

// [SECTION] LineStore

TEST(LineStore, ClearKeepsLastIndexOfLinesHeldElsewhere) {
  AllLinesStore store;
  // These references keep the lines alive once the store lets go of them.
  std::vector<LineRef> held;
  for (int i = 0; i < 1200; ++i) {
    held.push_back(line(i, static_cast<uint64_t>(i)));
    insert_line(store, held.back());
  }
  insert_line(store, line(-1, 5000));  // everything moves by one
  store.write().clear();
  EXPECT_EQ(line_count(&store), 0u);
  EXPECT_EQ(held[0]->index(), AllPos(1));
  EXPECT_EQ(held[1199]->index(), AllPos(1200));
  // The store fills again from position 0.
  for (int i = 0; i < 3; ++i) insert_line(store, line(i, 10'000 + static_cast<uint64_t>(i)));
  expect_indexes_match_positions(store);
  EXPECT_EQ(held[5]->index(), AllPos(6));
}

TEST(LineStore, LinesOutliveTheirStore) {
  LineRef kept = line(3, 1);
  {
    AllLinesStore store;
    insert_line(store, line(1, 2));
    insert_line(store, kept);
  }
  // Key 3 was placed after key 1. The shared line stays readable with that index after its store
  // is destroyed.
  EXPECT_EQ(kept->index(), AllPos(1));
}

TEST(LineStore, FilteredStoreAppendsAndLeavesIndexes) {
  AllLinesStore all;
  FilteredStore filtered;
  std::vector<LineRef> lines;
  for (int i = 0; i < 2000; ++i) {
    lines.push_back(line(i, static_cast<uint64_t>(i)));
    insert_line(all, lines.back());
  }
  {
    auto w = filtered.write();
    for (std::size_t i = 0; i < lines.size(); i += 2) w.push_back(lines[i]);
    w.push_back(lines[1]);  // the filtered store only appends (it has no insert)
  }
  auto r = filtered.read();
  ASSERT_EQ(r.size(), 1001u);
  EXPECT_EQ(r[FilteredPos(700)]->line_id(), LineId(1400));
  EXPECT_EQ(r[FilteredPos(700)]->index(), AllPos(1400));
  EXPECT_EQ(r.back()->line_id(), LineId(1));
  EXPECT_EQ(r.iterator_at(FilteredPos(1000))->get(), lines[1].get());
  // A null store pointer counts as an empty store.
  EXPECT_EQ(line_count(std::shared_ptr<AllLinesStore>{}), 0u);
  EXPECT_EQ(line_count(std::shared_ptr<FilteredStore>{}), 0u);
}

// A reader walking the store and reading indexes while the processor inserts in the
// middle and the UI clears: no torn state, and every index read is a real position.
TEST(LineStore, ReadersWhileAWriterInserts) {
  auto store = AllLinesStore::make();
  auto filtered = FilteredStore::make();
  std::atomic<bool> stop{false};
  std::atomic<int> checks{0};
  // The reader drops the filtered view before asking for the full store. The writer locks the full
  // store first and the filtered one inside it, so holding both here in the opposite order could
  // deadlock.
  std::thread ui([&] {
    while (!stop.load()) {
      {
        auto r = filtered->read();  // only the filtered store's lock, as the UI does
        for (FilteredPos i(0); i < r.end_pos() && i < FilteredPos(50); ++i) {
          (void)r[i]->index();
        }
      }
      auto r = store->read();
      AllPos pos(0);
      for (const LineRef& l : r) {
        if (l->index() != pos) ADD_FAILURE() << "index " << l->index() << " at " << pos;
        // Ends the walk early so that the read lock does not hold up the writer for long.
        if (++pos > AllPos(2000)) break;
      }
      checks.fetch_add(1);
    }
  });
  std::mt19937 rng(3);
  // Keys come from 0 to 4999, so most inserts land in the middle and shift many indexes while the
  // reader checks them.
  for (int i = 0; i < 20'000; ++i) {
    LineRef l = line(static_cast<int64_t>(rng() % 5000), static_cast<uint64_t>(i));
    insert_line(*store, l, [&] {
      if (i % 3 == 0) filtered->write().push_back(l);
    });
    // Clears between two inserts, so the reader also meets a store that suddenly becomes empty and
    // fills again.
    if (i == 12'000) store->write().clear();
  }
  while (checks.load() < 3) std::this_thread::yield();
  // Set after at least three complete walks, so the test cannot pass without the reader having
  // checked anything.
  stop = true;
  ui.join();
  expect_indexes_match_positions(*store);
}

}  // namespace line_store_test
}  // namespace quorvil
