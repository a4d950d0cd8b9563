/*
 * Checks the state a log table carries from one frame to the next. begin_table_frame runs first:
 * it reads the row range drawn in the previous frame, turns a scroll request, a pending jump or
 * sticking into a scroll offset, updates the row mark, and empties the range. note_row_drawn then
 * fills the range again as rows are drawn. The scroll request belongs to the caller, who has to
 * clear it after the frame.
 */
#include "view/log_table_state.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace log_table_state_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

const MonoTime kStart = MonoTime{} + seconds(1000);

// Offsets are row times row height, so row 90 at 20 points gives 1800, and the end of 500 rows is
// 10000. A scroll request goes before a jump, and the jump stays pending for a later frame.
TEST(BeginTableFrame, ScrollRequestsAndJumpsToTheEnd) {
  struct Case {
    const char* name;
    std::optional<ScrollRequest> request;
    bool jump_to_bottom;
    std::optional<std::size_t> first;  // drawn in the previous frame
    std::size_t last;
    std::optional<double> offset;
    bool jump_after;
    bool marked;
    bool was_at_end = false;
  } cases[] = {
      {"a marking request for a row on screen marks without scrolling", ScrollRequest{45, true},
       false, 40, 70, std::nullopt, false, true},
      {"a marking request below the screen scrolls", ScrollRequest{90, true}, false, 40, 70,
       90 * 20.0, false, true},
      {"a marking request above the screen scrolls", ScrollRequest{39, true}, false, 40, 70,
       39 * 20.0, false, true},
      {"range ends count as on screen", ScrollRequest{70, true}, false, 40, 70, std::nullopt, false,
       true},
      {"no rows drawn before: row 0 is on screen", ScrollRequest{0, true}, false, std::nullopt, 0,
       std::nullopt, false, true},
      {"a plain request always scrolls", ScrollRequest{45, false}, false, 40, 70, 45 * 20.0, false,
       false},
      {"a jump waits behind a scroll request", ScrollRequest{45, false}, true, 40, 70, 45 * 20.0,
       true, false},
      {"a jump goes to the end once", std::nullopt, true, 40, 70, 500 * 20.0, false, false},
      {"nothing asked", std::nullopt, false, 40, 70, std::nullopt, false, false},
      {"sticking at the end stays there as rows arrive", std::nullopt, false, 470, 499, 500 * 20.0,
       false, false, true},
      {"a scroll request ends sticking", ScrollRequest{45, false}, false, 470, 499, 45 * 20.0,
       false, false, true},
  };
  for (const auto& c : cases) {
    LogTableState state;
    state.scroll_request = c.request;
    state.jump_to_bottom = c.jump_to_bottom;
    state.first_visible_row = c.first;
    state.last_visible_row = c.last;
    // No case sets this flag, so the cases run with its default. Sticking alone moves nothing: an
    // offset is given when the previous frame was also at the end.
    const bool stick_before = state.stick_to_bottom;
    const auto offset = begin_table_frame(state, {kStart, 500, 20.0, c.was_at_end});
    EXPECT_EQ(offset, c.offset) << c.name;
    EXPECT_EQ(state.jump_to_bottom, c.jump_after) << c.name;
    // Even a request that finds its row on screen and does not scroll ends sticking; otherwise
    // arriving rows would carry the marked row away.
    EXPECT_EQ(state.stick_to_bottom, c.request ? false : stick_before) << c.name;
    EXPECT_EQ(state.marked_since.has_value(), c.marked) << c.name;
    if (c.marked) {
      EXPECT_EQ(state.marked_row, c.request->row) << c.name;
    }
    EXPECT_EQ(state.scroll_request, c.request) << c.name << ": the owner clears it";
    // The old range is needed for the on-screen check above, so it may be emptied no earlier than
    // that.
    EXPECT_EQ(state.first_visible_row, std::nullopt) << c.name;
    EXPECT_EQ(state.last_visible_row, 0u) << c.name;
  }
}

// Being at the end is not enough either: with sticking off, new rows must not pull the view along.
TEST(BeginTableFrame, NotStickingLeavesTheScrollAlone) {
  LogTableState state;
  state.stick_to_bottom = false;
  EXPECT_EQ(begin_table_frame(state, {kStart, 500, 20.0, true}), std::nullopt);
}

// The mark belongs to a row position and ends when six full seconds have passed: at 5.999 s it
// still shows, at 6 s it is gone.
TEST(BeginTableFrame, TheMarkLastsSixWholeSecondsOnItsPosition) {
  LogTableState state;
  state.scroll_request = ScrollRequest{12, true};
  begin_table_frame(state, {kStart, 100, 20.0});
  // The caller's part: a request left in place would be seen again by the next frames and set the
  // mark anew.
  state.scroll_request.reset();
  ASSERT_TRUE(row_is_marked(state, 12));
  EXPECT_FALSE(row_is_marked(state, 13));

  const std::pair<MonoTime, bool> frames[] = {
      {kStart + seconds(1), true},
      {kStart + seconds(6) - milliseconds(1), true},
      {kStart + seconds(6), false},
      {kStart + seconds(7), false},
  };
  for (const auto& [now, marked] : frames) {
    begin_table_frame(state, {now, 100, 20.0});
    EXPECT_EQ(row_is_marked(state, 12), marked) << (now - kStart).count();
  }
}

// There is one mark at a time. Row 8 takes it over at 5 s, so at 10 s it is five seconds old and
// still shown, and at 11 s it ends.
TEST(BeginTableFrame, ANewMarkRestartsTheClock) {
  LogTableState state;
  state.scroll_request = ScrollRequest{3, true};
  begin_table_frame(state, {kStart, 100, 20.0});
  state.scroll_request = ScrollRequest{8, true};
  begin_table_frame(state, {kStart + seconds(5), 100, 20.0});
  state.scroll_request.reset();
  begin_table_frame(state, {kStart + seconds(10), 100, 20.0});
  EXPECT_TRUE(row_is_marked(state, 8));
  EXPECT_FALSE(row_is_marked(state, 3));
  begin_table_frame(state, {kStart + seconds(11), 100, 20.0});
  EXPECT_FALSE(row_is_marked(state, 8));
}

// The first call fixes the first visible row and later calls leave it alone, while the last
// visible row grows with the largest row seen.
TEST(NoteRowDrawn, FirstDrawnAndLargestRow) {
  LogTableState state;
  for (std::size_t row : {7u, 8u, 9u, 10u}) note_row_drawn(state, row);
  EXPECT_EQ(state.first_visible_row, 7u);
  EXPECT_EQ(state.last_visible_row, 10u);
}

}  // namespace log_table_state_test
}  // namespace quorvil
