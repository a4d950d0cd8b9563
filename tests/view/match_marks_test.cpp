/*
 * Checks the coloured marks that show which searches a line matched. The line refers to its
 * searches weakly, so match_marks skips those that are gone, and the tooltip joins the labels of
 * the marks it is given.
 */
#include "view/match_marks.h"

#include <gtest/gtest.h>

#include "view_test_util.h"

namespace quorvil {
namespace match_marks_test {

using testing::LineInit;
using testing::make_line;
using testing::make_search;

TEST(MatchMarks, LiveSearchesInTheLinesOrderWithTheirLabels) {
  const auto errors = make_search("err", "Errors", {233, 64, 64, 255});
  const auto warnings = make_search("warn", "Warnings", {255, 136, 68, 255});
  std::weak_ptr<ActiveSearch> removed;
  {
    auto gone = make_search("x", "gone", {1, 2, 3, 255});
    // A weak pointer does not keep the search alive, so it has expired once this block ends.
    removed = gone;
  }
  const LineRef line =
      make_line(LineInit{1, "err warn", std::nullopt, {warnings, removed, errors}});
  // Renaming after the line was made shows that labels are read from the search when marks are
  // built.
  warnings->set_name("Warn!");
  const auto marks = match_marks(*line);
  EXPECT_EQ(marks, (std::vector<MatchMark>{{U'\u23FA', {255, 136, 68, 255}, "Warn!"},
                                           {U'\u23FA', {233, 64, 64, 255}, "Errors"}}));
  EXPECT_EQ(match_marks_tooltip(marks), "Warn! / Errors");
  EXPECT_EQ(match_marks_tooltip(std::vector<MatchMark>{marks[1]}), "Errors");

  const LineRef only_removed = make_line(LineInit{2, "x", std::nullopt, {removed}});
  EXPECT_TRUE(match_marks(*only_removed).empty()) << "shown with the no-match marker";
  EXPECT_EQ(no_match_colour(true), (Rgba{49, 49, 53, 255}));
  EXPECT_EQ(no_match_colour(false), (Rgba{200, 200, 200, 255}));
}

}  // namespace match_marks_test
}  // namespace quorvil
