/*
 * Checks how the log table decides where to scroll. Keys and the visible range become a row
 * request, the follow-tail setting becomes the table's stick and jump flags, and a remembered line
 * or a clicked minute is looked up in the rows shown at that moment. Rows shift as lines arrive or
 * filters change, so a remembered line is found by its id and its stored index is no more than a
 * hint. The same lookup has to work on the full store, a filtered store and a plain vector.
 */
#include "view/log_scroll.h"

#include <gtest/gtest.h>

#include "view_test_util.h"

namespace quorvil {
namespace log_scroll_test {

using testing::at;
using testing::LineInit;
using testing::make_line;

// Page down aims at the last visible row. Page up goes back by last - first, stopping at 0: from
// {50, 80} that is 50 - 30 = 20, and from {10, 40} it is 0. A target equal to the present first
// row gives no request, which is why a single visible row {7, 7} cannot page up.
TEST(NavigationRequest, KeysMoveByPageOrRowAndStopAtTheEnds) {
  // The flags stand in the order page down, page up, arrow down, arrow up.
  const NavKeys page_down{true, false, false, false};
  const NavKeys page_up{false, true, false, false};
  const NavKeys arrow_down{false, false, true, false};
  const NavKeys arrow_up{false, false, false, true};
  const std::optional<ScrollRequest> none;
  struct Case {
    const char* name;
    NavKeys keys;
    VisibleRows visible;
    std::size_t rows;
    std::optional<ScrollRequest> want;
  } cases[] = {
      {"page down puts the last visible row at the top",
       page_down,
       {40, 70},
       500,
       ScrollRequest{70, false}},
      {"page down at the end", page_down, {470, 499}, 500, none},
      {"page down with one row left", page_down, {470, 498}, 500, ScrollRequest{498, false}},
      {"page down without rows", page_down, {0, 0}, 0, none},
      {"page up near the top goes to row 0", page_up, {10, 40}, 500, ScrollRequest{0, false}},
      {"page up by one page", page_up, {50, 80}, 500, ScrollRequest{20, false}},
      {"page up exactly one page from the top", page_up, {30, 60}, 500, ScrollRequest{0, false}},
      {"page up with a single visible row", page_up, {7, 7}, 500, none},
      {"arrow down", arrow_down, {40, 70}, 500, ScrollRequest{41, false}},
      {"arrow down at the end", arrow_down, {470, 499}, 500, none},
      {"arrow up", arrow_up, {40, 70}, 500, ScrollRequest{39, false}},
      {"arrow up at the top", arrow_up, {0, 30}, 500, none},
      {"no key", {}, {40, 70}, 500, none},
      {"a later key replaces an earlier one",
       {true, false, false, true},
       {40, 70},
       500,
       ScrollRequest{39, false}},
      {"a key that cannot move keeps the earlier one",
       {true, false, false, true},
       {0, 30},
       500,
       ScrollRequest{30, false}},
  };
  // The last two cases press page down and arrow up together. From {40, 70} the arrow's 39
  // replaces the page's 70; from {0, 30} the arrow has nowhere to go, so the page's 30 stays.
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_request(c.keys, c.visible, c.rows), c.want) << c.name;
  }
}

// The table should stick when following is on or a scroll to the bottom was asked for. A jump is
// added when that turns sticking from off to on, so a table already at the tail is not sent there
// again. Turning following off clears sticking but leaves a pending jump for the table to use up.
TEST(FollowTailToTable, SticksWhileFollowingAndJumpsOnceWhenTurnedOn) {
  struct Case {
    const char* name;
    bool follow_tail;
    bool request;
    bool stick_before;
    bool jump_before;
    bool stick_after;
    bool jump_after;
  } cases[] = {
      {"following, already sticking", true, false, true, false, true, false},
      {"following just turned on", true, false, false, false, true, true},
      {"not following", false, false, true, false, false, false},
      {"not following, not sticking", false, false, false, false, false, false},
      {"a pending jump is not withdrawn", false, false, false, true, false, true},
      {"scroll-to-bottom while not following", false, true, false, false, true, true},
      {"scroll-to-bottom while sticking", false, true, true, false, true, false},
  };
  for (const auto& c : cases) {
    LogTableState table;
    table.stick_to_bottom = c.stick_before;
    table.jump_to_bottom = c.jump_before;
    follow_tail_to_table(c.follow_tail, c.request, table);
    EXPECT_EQ(table.stick_to_bottom, c.stick_after) << c.name;
    EXPECT_EQ(table.jump_to_bottom, c.jump_after) << c.name;
  }
}

TEST(ResolveScrollTarget, FindsTheLineByIdentityWhereverItMoved) {
  auto store = AllLinesStore::make();
  const DateTime base = at("2024-03-05T10:00:00Z");
  auto timed = [&](std::uint64_t id, int second) {
    return make_line(LineInit{id, "l", DateTime{base.seconds + second, 0}, {}});
  };
  // Line n is stamped 100 + n seconds after the base, so it stands at row n - 1 and there is free
  // time before the first line.
  for (std::uint64_t id = 1; id <= 50; ++id)
    insert_line(*store, timed(id, 100 + static_cast<int>(id)));
  const ScrollTarget target =
      ScrollTarget::for_line(*store->read()[AllPos(20)], ScrollAction::Scroll);
  ASSERT_EQ(target.index, AllPos(20));
  ASSERT_EQ(target.line_id, LineId(21));

  // Three earlier lines arrive: the line now stands three rows further down.
  for (std::uint64_t id = 101; id <= 103; ++id)
    insert_line(*store, timed(id, static_cast<int>(id) - 100));
  {
    // The new lines are stamped 1 to 3 seconds after the base and sort first, so 20 + 3 = 23 while
    // the target still says 20.
    auto rows = store->read();
    EXPECT_EQ(resolve_scroll_target(target, rows).value(), 23u);
  }

  // The same line in a filtered list of a few rows, and a row hint beyond its end: as
  // a plain list and as the filtered store the table shows while the facet filter is on.
  std::vector<LineRef> filtered;
  {
    auto rows = store->read();
    // Row 23 is the wanted line, now second of three, so the lookup must give 1 even though the
    // hint of 20 is past the end.
    filtered = {rows[AllPos(0)], rows[AllPos(23)], rows[AllPos(40)]};
  }
  EXPECT_EQ(resolve_scroll_target(target, filtered).value(), 1u);
  auto filtered_store = FilteredStore::make();
  for (const LineRef& line : filtered) filtered_store->write().push_back(line);
  EXPECT_EQ(resolve_scroll_target(target, filtered_store->read()).value(), 1u);

  // Not shown at all: the warning toast's text.
  const std::vector<LineRef> other = {filtered[0], filtered[2]};
  const auto missing = resolve_scroll_target(target, other);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), kLineNotShownToast);
  EXPECT_FALSE(resolve_scroll_target(target, std::vector<LineRef>{}).ok());
}

// Both times are compared by their whole minute, date included. A click at 10:01:45 finds the line
// at 10:01:00 in row 2, not the closer one at 10:01:30. Row 0 has no time and is passed over.
TEST(FirstRowInMinute, FirstLineOfTheClickedMinuteInRowOrder) {
  const std::vector<LineRef> rows = {
      make_line(LineInit{1, "no time", std::nullopt, {}}),
      make_line(LineInit{2, "a", at("2024-03-05T10:00:59.900Z"), {}}),
      make_line(LineInit{3, "b", at("2024-03-05T10:01:00Z"), {}}),
      make_line(LineInit{4, "c", at("2024-03-05T10:01:30Z"), {}}),
      make_line(LineInit{5, "d", at("2024-03-05T10:03:00Z"), {}}),
  };
  // 10:02 has no lines and gives nothing, even though 10:01 and 10:03 do; the last case has a
  // matching time of day on another date.
  const std::pair<const char*, std::optional<std::size_t>> cases[] = {
      {"2024-03-05T10:01:45Z", 2},
      {"2024-03-05T10:00:00Z", 1},
      {"2024-03-05T10:03:59.999Z", 4},
      {"2024-03-05T10:02:00Z", std::nullopt},
      {"2024-03-06T10:01:00Z", std::nullopt},
  };
  for (const auto& [clicked, want] : cases) {
    EXPECT_EQ(first_row_in_minute(rows, at(clicked)), want) << clicked;
  }
}

}  // namespace log_scroll_test
}  // namespace quorvil
