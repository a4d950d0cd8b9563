// Index: Pure helpers of the tab.
//
// The log tab drawn headless: what a view shows with and without lines, the
// navigation keys, bookmarks from line numbers, the details window, and two
// views side by side.
#include "ui/log_view.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "model/log_line.h"
#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/bookmarks_view.h"
#include "ui/log_details_view.h"
#include "ui/log_table.h"
#include "ui/log_view_wrapper.h"
#include "view/table_columns.h"

namespace quorvil::ui {
namespace log_view_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

// Runs frames of a headless scene and checks both the widgets those frames recorded and the state
// the views report. Lines go into a local stream, a view attaches to a stream made from it, and
// the drawn tests step frames between an input and its checks, because a view takes in lines and
// keys while it is drawn. The fixture declares its context before its view, since the view is
// built from it. The tests at the end call plain functions for titles, bookmarks and copied text
// and need no frame.
class LogViewTest : public ::testing::Test {
 protected:
  // Draws `view` into a window that spans [x, x + width] of the display.
  static void draw_in_window(const char* name, LogView& view, AppContext& ctx, float x,
                             float width) {
    testing::draw_pane_in_host(view, ctx, {width, 600}, name, {x, 0});
  }
  void show(LogView& view) {
    // The scene keeps a reference to `view`, not a copy, so the view must stay alive as long as
    // frames are run.
    ui_.set_scene([this, &view] { draw_in_window("host", view, *ctx_, 0, 800); });
  }
  // A view of `lines` lines that shows the top of the log.
  LogView& view_with_lines(std::size_t lines) {
    stream_.add_lines(lines);
    view_.attach(stream_.make_stream());
    // Following is off before the first frame; with it on, the table would open at the newest
    // lines and the checks that count from row 0 would fail.
    view_.set_follow_tail(false);
    show(view_);
    ui_.frames(3);
    return view_;
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab stream_;
  LogView view_{*ctx_};
};

TEST_F(LogViewTest, WithoutAStreamOnlyAskForAPod) {
  show(view_);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Please select a pod"));
  EXPECT_FALSE(ui_.shown("Loading lines", "spinner"));
}

TEST_F(LogViewTest, AStreamWithoutLinesShowsTheSpinner) {
  view_.attach(stream_.make_stream());
  show(view_);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Please select a pod"));
  EXPECT_TRUE(ui_.shown("Loading lines", "spinner"));
  EXPECT_TRUE(ui_.labels("cell").empty());

  // These lines arrive after the attach and without a second one, so they show only if the view
  // reads on from the stream it already holds.
  stream_.add_lines(3);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Loading lines", "spinner"));
  EXPECT_TRUE(ui_.shown("line 0", "cell"));
}

TEST_F(LogViewTest, FollowingTheTailShowsTheNewestLines) {
  stream_.add_lines(500);
  view_.attach(stream_.make_stream());
  show(view_);
  ui_.frames(4);
  EXPECT_TRUE(ui_.shown("line 499", "cell"));
  EXPECT_FALSE(ui_.shown("line 0", "cell"));
  stream_.add_lines(10);
  ui_.frames(3);
  EXPECT_TRUE(ui_.shown("line 509", "cell"));
}

TEST_F(LogViewTest, NavigationKeysMoveTheTableOnlyUnderThePointer) {
  LogView& view = view_with_lines(500);
  const VisibleRows before = view.visible();
  ASSERT_EQ(before.first, 0u);
  ASSERT_GT(before.last, 5u);

  // Outside the view nothing moves.
  ui_.move_mouse({1200, 300});
  ui_.press(GLFW_KEY_PAGE_DOWN);
  ui_.frames(2);
  EXPECT_EQ(view.visible().first, 0u);

  struct Case {
    int key;
    std::size_t expected_first;
  };
  ui_.move_mouse({400, 300});
  ui_.press(GLFW_KEY_PAGE_DOWN);
  ui_.frames(2);
  const std::size_t page_first = view.visible().first;
  // `last` is one past the final row in view: with rows 0 to 24 showing it is 25, and Page Down
  // makes row 25 the first.
  EXPECT_EQ(page_first, before.last);
  EXPECT_FALSE(view.follow_tail());
  const std::size_t page = view.visible().last - view.visible().first;
  // The cases build on each other and must keep this order. With a page of 25 rows and page_first
  // at 25, Down gives 26, Up returns to 25 and Page Up gives 0. The comparison keeps the unsigned
  // subtraction from wrapping when a page is longer than the way back to the top.
  for (const Case& c : {Case{GLFW_KEY_DOWN, page_first + 1}, Case{GLFW_KEY_UP, page_first},
                        Case{GLFW_KEY_PAGE_UP, page_first >= page ? page_first - page : 0}}) {
    ui_.press(c.key);
    ui_.frames(2);
    EXPECT_EQ(view.visible().first, c.expected_first) << "key " << c.key;
  }
}

TEST_F(LogViewTest, TypingInATextFieldDoesNotScroll) {
  stream_.add_lines(500);
  view_.attach(stream_.make_stream());
  view_.set_follow_tail(false);
  std::string field;
  // InputText edits the string's own buffer, so the string gets its 64 bytes first; the size
  // passed below includes the closing zero, which leaves 63 for text.
  field.resize(64);
  ui_.set_scene([&] {
    draw_in_window("host", view_, *ctx_, 0, 800);
    ImGui::SetNextWindowPos({900, 0});
    ImGui::SetNextWindowSize({300, 100});
    ImGui::Begin("field window");
    ImGui::InputText("##field", field.data(), field.size());
    ImGui::End();
  });
  ui_.frames(3);
  ui_.click_at({1000, 40});
  ui_.frames(1);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // The pointer goes back over the view so that the focused text field is the one thing left to
  // hold the table still; outside the view the keys would do nothing anyway.
  ui_.move_mouse({400, 300});
  ui_.press(GLFW_KEY_PAGE_DOWN);
  ui_.press(GLFW_KEY_DOWN);
  ui_.frames(2);
  EXPECT_EQ(view_.visible().first, 0u);
}

TEST_F(LogViewTest, ClickingALineNumberTogglesItsBookmark) {
  LogView& view = view_with_lines(20);
  // Positions count from 0 and the line numbers shown count from 1, so position 2 is the row
  // labelled "3".
  const LineRef third = stream_.line(2);
  ASSERT_TRUE(ui_.click("3", "line_number"));
  ui_.frames(1);
  // A bookmark lives in two places, the id set and the line list, and a toggle has to change both;
  // the second click must empty both again.
  EXPECT_TRUE(view.bookmarks().ids.contains(third->line_id()));
  ASSERT_EQ(view.bookmarks().lines.size(), 1u);
  ASSERT_TRUE(ui_.click("3", "line_number"));
  ui_.frames(1);
  EXPECT_TRUE(view.bookmarks().ids.empty());
  EXPECT_TRUE(view.bookmarks().lines.empty());
}

TEST_F(LogViewTest, ClickingALineOpensItsDetails) {
  LogView& view = view_with_lines(300);
  ASSERT_TRUE(ui_.click("line 4", "cell"));
  ui_.frames(2);
  EXPECT_TRUE(view.details_open());
  ASSERT_TRUE(view.details().has_value());
  ASSERT_EQ(view.details()->lines.size(), 100u);
  EXPECT_EQ(view.details()->lines.front()->raw(), "line 4");
  EXPECT_TRUE(view.details()->text.starts_with("line 4\n"));
  // Escape closes the window; the block stays.
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_FALSE(view.details_open());
  EXPECT_TRUE(view.details().has_value());
}

TEST_F(LogViewTest, TwoViewsSideBySideKeepTheirOwnScrolling) {
  LocalTab other_stream;
  other_stream.add_lines(500);
  stream_.add_lines(500);
  LogView left(*ctx_);
  LogView right(*ctx_);
  for (LogView* v : {&left, &right}) {
    // Both views must start at row 0, or a right view resting at its tail would fail the check for
    // 0 below.
    v->set_follow_tail(false);
  }
  left.attach(stream_.make_stream());
  right.attach(other_stream.make_stream());
  ui_.set_scene([&] {
    draw_in_window("left", left, *ctx_, 0, 780);
    draw_in_window("right", right, *ctx_, 800, 780);
  });
  ui_.frames(3);
  // The windows span x from 0 to 780 and from 800 to 1580, so this point lies in the left one and
  // the key belongs to that view.
  ui_.move_mouse({400, 300});
  ui_.press(GLFW_KEY_PAGE_DOWN);
  ui_.frames(2);
  EXPECT_GT(left.visible().first, 0u);
  EXPECT_EQ(right.visible().first, 0u);
  EXPECT_NE(left.view_id(), right.view_id());
}

TEST_F(LogViewTest, ColumnCountsOutsideTheTableLimitGiveAHint) {
  struct Case {
    std::size_t custom_columns;
    bool hide_all;
    std::string_view hint;
  };
  const Case cases[] = {{0, true, kNoVisibleColumnsHint}, {70, false, kTooManyColumnsHint}};
  stream_.add_lines(5);
  view_.attach(stream_.make_stream());
  show(view_);
  for (const Case& c : cases) {
    std::vector<TableColumn> columns = default_table_columns(true);
    for (std::size_t i = 0; i < c.custom_columns; ++i) {
      columns.push_back(TableColumn::create("c" + std::to_string(i),
                                            LogColumn::custom("c" + std::to_string(i)),
                                            ColumnWidth{}, true, false, false));
    }
    // This can hide a column but not show one, so default columns that start hidden stay so in the
    // case with 70 extra columns.
    for (TableColumn& column : columns) column.is_visible = column.is_visible && !c.hide_all;
    view_.set_columns(std::move(columns));
    ui_.frames(2);
    EXPECT_TRUE(ui_.shown(c.hint, "text")) << c.hint;
  }
}

// [SECTION] Pure helpers of the tab

TEST(LogTabTitle, PodNamesGiveShortTitles) {
  struct Case {
    std::vector<std::string> pods;
    std::string title;
  };
  // With three or more dash-separated parts, the last goes in brackets and the one before it is
  // dropped, even when it is empty as in "a--b". With two parts, as in "redis-0", the name stays
  // whole. Several pods are joined by a slash, and no pods give an empty title.
  const Case cases[] = {
      {{"web-api-5d8f7c9b4-x2kqp"}, "web-api (x2kqp)"},
      {{"redis-0"}, "redis-0"},
      {{"a-b-c"}, "a (c)"},
      {{"a--b"}, "a (b)"},
      {{"web-7c9b4-abcde", "db-0"}, "web (abcde) / db-0"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<PodData> pods;
    for (const std::string& name : c.pods) {
      PodData pod;
      pod.name = name;
      pods.push_back(pod);
    }
    EXPECT_EQ(pod_tab_title(pods), c.title);
  }
}

TEST(LogTabTitle, FilePathsGiveTheirFileName) {
  EXPECT_EQ(file_tab_title("/var/log/app.log"), "app.log");
  // A path that ends in a slash has no file name, so the general title stands in.
  EXPECT_EQ(file_tab_title("/var/log/"), "File");
  // The byte 0xff cannot occur in UTF-8 text, so the name is not used as a title. The escape ends
  // at the dot, which is no hex digit.
  EXPECT_EQ(file_tab_title(std::string("/tmp/bad\xff.log")), "File");
}

TEST(BookmarksWindow, ListsBookmarksInLogOrderFromOneSnapshot) {
  LocalTab stream;
  stream.add_lines(40);
  Bookmarks bookmarks;
  // The positions are toggled out of order, so a list kept in order of insertion would fail the
  // checks.
  for (std::size_t pos : {30u, 10u, 20u}) toggle_bookmark(bookmarks, stream.line(pos));
  BookmarksSnapshot snapshot;
  const std::vector<LineRef>& sorted = sorted_bookmarks(snapshot, bookmarks);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0]->raw(), "line 10");
  EXPECT_EQ(sorted[1]->raw(), "line 20");
  EXPECT_EQ(sorted[2]->raw(), "line 30");
  // A change of the bookmarks makes a new snapshot.
  toggle_bookmark(bookmarks, stream.line(20));
  // The same snapshot is passed again, so the function has to notice that the bookmarks changed;
  // toggling position 20 a second time removed it, which leaves 10 and 30.
  EXPECT_EQ(sorted_bookmarks(snapshot, bookmarks).size(), 2u);
}

TEST(DetailsText, CopiesTheSelectedLinesOrAll) {
  DetailsViewState view;
  view.texts = {"a", "b", "c"};
  // The lines keep their default values and match `texts` in number; the copied text comes from
  // `texts`, with a newline after the last entry too.
  view.lines.resize(3);
  EXPECT_EQ(details_copy_text(view), "a\nb\nc\n");
  // The selection runs upwards, with its anchor below the cursor. Both ends count, so 2 and 1
  // cover "b" and "c", copied in list order.
  view.anchor = 2;
  view.cursor = 1;
  EXPECT_EQ(details_copy_text(view), "b\nc\n");
}

}  // namespace log_view_test
}  // namespace quorvil::ui
