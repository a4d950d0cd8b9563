/*
 * Checks how bookmarks are toggled by hand and how saved ones are restored while a log is still
 * loading. Both ways end in the same Bookmarks value, whose lines keep the order of bookmarking,
 * with a set of ids beside them and a version that grows. Saved bookmarks are positions in the
 * store; a restore takes those that already have a row and leaves the rest pending for a later
 * call.
 */
#include "view/bookmarks.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "view_test_util.h"

namespace quorvil {
namespace bookmarks_test {

using testing::make_line;

// Ids in the order the lines were bookmarked, which the comparisons rely on.
std::vector<std::uint64_t> ids_of(const Bookmarks& b) {
  std::vector<std::uint64_t> out;
  for (const auto& l : b.lines) out.push_back(l->line_id().value());
  return out;
}

std::unordered_set<LineId> id_set(const std::vector<std::uint64_t>& ids) {
  std::unordered_set<LineId> out;
  for (const std::uint64_t id : ids) out.insert(LineId(id));
  return out;
}

std::vector<AllPos> positions(std::initializer_list<std::size_t> values) {
  std::vector<AllPos> out;
  for (const std::size_t v : values) out.push_back(AllPos(v));
  return out;
}

TEST(ToggleBookmark, AddsRemovesAndKeepsIdsInStep) {
  const LineRef a = make_line(1), b = make_line(2), c = make_line(3);
  Bookmarks bookmarks;
  const struct {
    LineRef line;
    std::vector<std::uint64_t> want;
  } steps[] = {
      {a, {1}},       {b, {1, 2}}, {c, {1, 2, 3}},      {b, {1, 3}},
      {b, {1, 3, 2}}, {a, {3, 2}}, {make_line(3), {2}},  // another record with the same id is the
                                                         // same line
  };
  std::uint64_t version = bookmarks.version;
  for (const auto& step : steps) {
    toggle_bookmark(bookmarks, step.line);
    EXPECT_EQ(ids_of(bookmarks), step.want);
    EXPECT_EQ(bookmarks.ids, id_set(step.want));
    // The version has to grow on a removal as well as on an addition.
    EXPECT_GT(bookmarks.version, version);
    version = bookmarks.version;
  }
}

TEST(RestorePendingBookmarks, WaitsForRowsAndSkipsLinesAlreadyBookmarked) {
  testing::LogCapture log;
  auto store = testing::store_with_lines(5);
  Bookmarks bookmarks;
  // Position 3 holds the line with id 4, as ids start at 1 and positions at 0.
  toggle_bookmark(bookmarks, store->read()[AllPos(3)]);
  std::optional<std::vector<AllPos>> pending = positions({1, 3, 7, 9});

  {
    // The block ends the read before insert_line changes the store.
    auto rows = store->read();
    const auto first = restore_pending_bookmarks(pending, rows, bookmarks);
    // With five rows, position 1 restores id 2, position 3 is dropped as already bookmarked, and 7
    // and 9 have no row yet.
    EXPECT_EQ(first.restored, 1u);
    EXPECT_EQ(first.remaining, 2u);
  }
  EXPECT_EQ(pending, positions({7, 9}));
  EXPECT_EQ(ids_of(bookmarks), (std::vector<std::uint64_t>{4, 2}));
  EXPECT_EQ(log.messages("quorvil::log_view"),
            std::vector<std::string>{"Restored 1 bookmarks (2 remaining, log has 5 lines)"});

  // Three more lines make eight rows, so position 7 now exists and gives id 8, while 9 still
  // waits.
  for (std::uint64_t id = 6; id <= 8; ++id) insert_line(*store, make_line(id));
  {
    auto rows = store->read();
    const auto second = restore_pending_bookmarks(pending, rows, bookmarks);
    EXPECT_EQ(second.restored, 1u);
    EXPECT_EQ(second.remaining, 1u);
  }
  for (std::uint64_t id = 9; id <= 10; ++id) insert_line(*store, make_line(id));
  {
    auto rows = store->read();
    restore_pending_bookmarks(pending, rows, bookmarks);
  }
  // When the last position is settled, pending becomes empty as an optional, not a vector without
  // elements.
  EXPECT_EQ(pending, std::nullopt);
  EXPECT_EQ(ids_of(bookmarks), (std::vector<std::uint64_t>{4, 2, 8, 10}));
  EXPECT_EQ(log.messages("quorvil::log_view").back(),
            "Restored 1 bookmarks (0 remaining, log has 10 lines)");
}

TEST(RestorePendingBookmarks, NothingWhileTheStoreIsEmptyAndNoRecordWithoutARestore) {
  testing::LogCapture log;
  Bookmarks bookmarks;
  std::optional<std::vector<AllPos>> pending = positions({0});
  auto store = AllLinesStore::make();
  EXPECT_EQ(restore_pending_bookmarks(pending, store->read(), bookmarks).restored, 0u);
  // An empty store must not use up the saved positions.
  EXPECT_EQ(pending, positions({0}));

  insert_line(*store, make_line(1));
  // Bookmarks the very line that position 0 stands for, so the restore below finds nothing to add
  // and writes no message.
  toggle_bookmark(bookmarks, store->read()[AllPos(0)]);
  restore_pending_bookmarks(pending, store->read(), bookmarks);
  EXPECT_EQ(pending, std::nullopt) << "an already bookmarked line is dropped silently";
  EXPECT_TRUE(log.messages("quorvil::log_view").empty());
}

}  // namespace bookmarks_test
}  // namespace quorvil
