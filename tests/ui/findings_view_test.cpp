// A search's findings window in a live tab, headless: the list under the pointer holds
// still while new matches arrive, so "Show in log" acts on the line drawn under the
// pointer; once the pointer leaves, the list follows its end again.
#include "ui/findings_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"

namespace quorvil::ui {
namespace findings_view_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

class FindingsViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.set_scene([this] { testing::draw_pane_in_host(view_, *ctx_); });
  }

  // The findings table's cell of this text (the window opens at the bottom right, x 690).
  const WidgetRecord* finding(const std::string& text) const {
    for (const WidgetRecord& r : ui_.records()) {
      if (r.kind == "cell" && r.label == text && r.min.x > 690) return &r;
    }
    return nullptr;
  }
  // The "Show in log" button on the row of `cell`.
  std::optional<ImVec2> show_in_log(const WidgetRecord& cell) const {
    for (const WidgetRecord& r : ui_.records()) {
      const float y = r.center().y;
      if (r.kind == "icon_button" && r.label == "Show in log" && y > cell.min.y && y < cell.max.y) {
        return r.center();
      }
    }
    return std::nullopt;
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab stream_;
  LogView view_{*ctx_};
};

TEST_F(FindingsViewTest, AListUnderThePointerHoldsStillAndAClickActsOnTheLineDrawnThere) {
  stream_.add_lines(3000);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < 2000; ++i) rows.push_back(i);
  const auto search = stream_.add_taken_search("Hits", "line", rows);
  view_.attach(stream_.make_stream());
  // Only the line number and the actions in the findings table, so its rows fit the window.
  std::vector<TableColumn> columns = view_.columns();
  for (TableColumn& c : columns) {
    c.is_visible =
        c.ty.kind() == LogColumn::Kind::Actions || c.ty.kind() == LogColumn::Kind::Content;
  }
  view_.set_columns(std::move(columns));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Hits: 2000", "search_entry"));
  ui_.frames(3);

  const WidgetRecord* last = finding("line 1999");
  ASSERT_NE(last, nullptr) << "the list follows its end";
  const std::optional<ImVec2> button = show_in_log(*last);
  ASSERT_TRUE(button.has_value());
  const float row_y = last->center().y;
  ui_.move_mouse(*button);

  // New matches while the pointer aims at the row.
  {
    const std::vector<LineRef> more = [&] {
      std::vector<LineRef> out;
      for (std::size_t i = 2000; i < 2010; ++i) out.push_back(stream_.line(i));
      return out;
    }();
    auto w = stream_.svc()->write();
    for (const LineRef& line : more) w->matches[search->id].push_back(line);
  }
  ui_.frames(3);
  const WidgetRecord* still = finding("line 1999");
  ASSERT_NE(still, nullptr) << "the row under the pointer stays";
  EXPECT_NEAR(still->center().y, row_y, 0.5f);
  EXPECT_EQ(finding("line 2009"), nullptr) << "the list does not follow under the pointer";

  ui_.click_at(*button);
  ui_.frames(2);
  ASSERT_TRUE(view_.table_state().marked_since.has_value()) << "the main table marks the line";
  EXPECT_EQ(view_.table_state().marked_row, 1999u) << "the line drawn under the pointer";

  // The pointer leaves: the list takes in the new matches and follows its end again.
  ui_.move_mouse({100, 100});
  ui_.frames(3);
  EXPECT_NE(finding("line 2009"), nullptr);
}

}  // namespace findings_view_test
}  // namespace quorvil::ui
