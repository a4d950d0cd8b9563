// Index: Fixture, Column widths, Following the tail.
//
// The log view's main table drawn headless: column widths against what the cells draw
// (the line numbers, shown and added columns, Content), a width the user dragged, and
// where the last row sits while the table follows the tail.
#include "ui/log_table.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/fonts.h"
#include "ui/log_view.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace log_table_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

// [SECTION] Fixture

class LogTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.set_scene([this] {
      testing::draw_pane_in_host(view_, *ctx_);
      row_pitch_ = pt(18) + ImGui::GetStyle().ItemSpacing.y;
      cell_padding_ = ImGui::GetStyle().CellPadding.x;
      if (!measure_.empty()) {
        // A clickable line number: the "phosphor" family at 12 points.
        ImFont* icons = detail::font(FontRole::Icon);
        measured_ = icons->CalcTextSizeA(pt(12), FLT_MAX, 0, measure_.c_str()).x;
      }
    });
  }

  void attach() { view_.attach(stream_.make_stream()); }

  const WidgetRecord& column(const std::string& name) const {
    const WidgetRecord* r = ui_.find(name, "table_column");
    EXPECT_NE(r, nullptr) << "no column " << name;
    static const WidgetRecord none{};
    return r != nullptr ? *r : none;
  }
  float width(const std::string& name) const {
    const WidgetRecord& c = column(name);
    return c.max.x - c.min.x;
  }
  // The widest value the column drew in the last frame.
  float widest(const std::string& name) const {
    float out = 0;
    for (const WidgetRecord& r : ui_.records()) {
      if (r.kind == "cell_extent" && r.label == name) out = std::max(out, r.max.x - r.min.x);
    }
    return out;
  }
  // Every value the column drew in the last frame lies inside it.
  void expect_nothing_cut(const std::string& name, const std::string& when) const {
    const WidgetRecord& c = column(name);
    int cells = 0;
    for (const WidgetRecord& r : ui_.records()) {
      if (r.kind != "cell_extent" || r.label != name) continue;
      ++cells;
      EXPECT_LE(r.max.x, c.max.x + 0.5f)
          << when << ": a value of " << name << " is cut (" << r.max.x - r.min.x << " wide in "
          << c.max.x - c.min.x << ")";
    }
    EXPECT_GT(cells, 0) << when << ": nothing drawn in " << name;
  }
  float text_width(const std::string& t) {
    measure_ = t;
    ui_.frames(1);
    measure_.clear();
    return measured_;
  }
  std::size_t line_count() const { return stream_.all()->read().size(); }
  std::size_t index_of(LogColumn::Kind kind) const {
    for (std::size_t i = 0; i < view_.columns().size(); ++i) {
      if (view_.columns()[i].ty.kind() == kind) return i;
    }
    return view_.columns().size();
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab stream_;
  LogView view_{*ctx_};
  float row_pitch_ = 0;
  float cell_padding_ = 0;
  std::string measure_;
  float measured_ = 0;
};

// [SECTION] Column widths

TEST_F(LogTableTest, TheLineColumnFitsTheLargestNumberAsLinesArrive) {
  stream_.add_lines(998);
  attach();
  ui_.frames(4);
  expect_nothing_cut("Line", "998 lines");
  // From three digits to four while following: the new numbers are never cut.
  for (const std::size_t total : {999u, 1000u, 1001u, 10'000u}) {
    stream_.add_lines(total - line_count());
    ui_.frames(1);
    expect_nothing_cut("Line", std::to_string(total) + " lines, first frame");
    ui_.frames(2);
    expect_nothing_cut("Line", std::to_string(total) + " lines");
    EXPECT_GE(width("Line"), text_width(std::to_string(total))) << total << " lines";
  }
}

TEST_F(LogTableTest, TheLineColumnFitsNumbersOutOfViewAndTheBookmarkGlyph) {
  stream_.add_lines(1000);
  attach();
  view_.set_follow_tail(false);
  ui_.frames(3);
  ASSERT_TRUE(ui_.shown("line 0", "cell")) << "the top of the log is shown";
  EXPECT_GE(width("Line"), text_width("1000")) << "the largest number is out of view";

  ASSERT_TRUE(ui_.click("3", "line_number"));
  ui_.frames(2);
  ASSERT_EQ(view_.bookmarks().lines.size(), 1u);
  expect_nothing_cut("Line", "with a bookmark glyph");
}

TEST_F(LogTableTest, ContentFitsItsLongestLineAlsoOneAppendedLater) {
  stream_.add_lines(20, "short ");
  attach();
  ui_.frames(3);
  EXPECT_GE(width("Content"), 200) << "Content is at least 200 points wide";
  expect_nothing_cut("Content", "short lines");

  stream_.add_line("LONG " + std::string(300, 'w') + " END");
  ui_.frames(3);
  ASSERT_TRUE(ui_.shown("LONG " + std::string(300, 'w') + " END", "cell"));
  expect_nothing_cut("Content", "a long line appended");
  EXPECT_GT(width("Content"), 1000) << "the long line widens the column";
}

TEST_F(LogTableTest, ShownColumnsFitTheirValuesInView) {
  for (int i = 0; i < 30; ++i) {
    stream_.add_line("line " + std::to_string(i), datetime_from_secs(1'714'557'600 + i));
  }
  attach();
  ui_.frames(3);

  // Ticking Timestamp and Pod, as the column chooser does.
  std::vector<TableColumn> columns = view_.columns();
  columns[index_of(LogColumn::Kind::Timestamp)].is_visible = true;
  for (TableColumn& c : columns) {
    if (c.name == "Pod") c.is_visible = true;
  }
  view_.set_columns(columns);
  ui_.frames(3);
  expect_nothing_cut("Timestamp", "Timestamp shown");
  EXPECT_LT(width("Timestamp"), widest("Timestamp") + 2) << "no wider than its values";
  EXPECT_LT(width("Pod"), 100) << "an empty column is as wide as its header";
  expect_nothing_cut("Content", "Timestamp shown");
  const WidgetRecord& content = column("Content");
  EXPECT_LT(content.min.x, 800) << "Content stays on screen";

  // Every column hidden, then Content ticked again: its policy holds.
  for (TableColumn& c : columns) c.is_visible = false;
  view_.set_columns(columns);
  ui_.frames(2);
  columns[index_of(LogColumn::Kind::Content)].is_visible = true;
  view_.set_columns(columns);
  ui_.frames(3);
  EXPECT_GE(width("Content"), 200);
}

// Header labels are drawn in the heading font, larger than the cells' text: a column
// as narrow as its values would cut its own name ("Matc...").
TEST_F(LogTableTest, EveryHeaderFitsItsLabelInTheHeadingFont) {
  stream_.add_lines(3);
  attach();
  ui_.frames(3);
  const ImFont* heading = detail::font(FontRole::Heading);
  ASSERT_NE(heading, nullptr);
  int checked = 0;
  for (const TableColumn& c : view_.columns()) {
    // Columns this table leaves out (Actions belongs to the findings lists) draw no header.
    if (!c.is_visible || ui_.find(c.name, "table_column") == nullptr) continue;
    ++checked;
    const float label = heading->CalcTextSizeA(heading->FontSize, FLT_MAX, 0, c.name.c_str()).x;
    EXPECT_GE(width(c.name), label) << c.name;
  }
  EXPECT_GE(checked, 2);
}

TEST_F(LogTableTest, AddedColumnsFitTheirValues) {
  stream_.add_lines(30, "2024-05-01 DEBUG [scheduler] job ");
  attach();
  ui_.frames(3);
  // Columns that stand in for the whole line where it has no field of theirs.
  std::vector<TableColumn> columns{TableColumn::line(true)};
  for (const char* name : {"Date", "Level", "Msg"}) {
    columns.push_back(TableColumn::create(name, LogColumn::custom(name), {80, 0, FLT_MAX, false},
                                          true, true, false));
  }
  view_.set_columns(columns);
  ui_.frames(3);
  for (const char* name : {"Date", "Level", "Msg"}) {
    expect_nothing_cut(name, std::string("column ") + name + " added");
    EXPECT_LT(width(name), widest(name) + 2) << name;
  }
}

TEST_F(LogTableTest, AWidthTheUserDraggedStaysUntilTheColumnsChange) {
  stream_.add_lines(30);
  attach();
  ui_.frames(3);
  const float before = width("Line");
  const WidgetRecord line = column("Line");
  // The border between Line and the next column, in the header row.
  const ImVec2 border{line.max.x + cell_padding_, line.min.y + 8};
  ui_.drag(border, {border.x + 120, border.y});
  ui_.frames(2);
  const float dragged = width("Line");
  EXPECT_GT(dragged, before + 100) << "the drag widened the column";
  stream_.add_lines(2000);
  ui_.frames(4);
  EXPECT_NEAR(width("Line"), dragged, 0.5f) << "new lines keep the dragged width";

  view_.set_columns(view_.columns());
  ui_.frames(3);
  EXPECT_LT(width("Line"), before + 50) << "changed columns start again from their content";
}

// [SECTION] Following the tail

TEST_F(LogTableTest, FollowingTheTailPutsTheLastRowAtTheBottom) {
  stream_.add_lines(500);
  attach();
  ui_.frames(4);
  for (const std::size_t total : {500u, 550u, 2000u}) {
    stream_.add_lines(total - line_count());
    ui_.frames(3);
    const std::string last = "line " + std::to_string(total - 1);
    const WidgetRecord* cell = ui_.find(last, "cell");
    ASSERT_NE(cell, nullptr) << last << " is shown";
    const WidgetRecord* body = ui_.find("", "table_body");
    ASSERT_NE(body, nullptr);
    EXPECT_LT(body->max.y - cell->max.y, row_pitch_)
        << "no empty row below the last line at " << total << " lines";
    EXPECT_LE(cell->max.y, body->max.y) << "the last line is whole";
  }
}

}  // namespace log_table_test
}  // namespace quorvil::ui
