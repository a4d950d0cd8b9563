// Index: The pane in its log tab.
//
// The facets pane drawn headless: its tables and titles, the filter box, the sort cycle,
// the include and exclude buttons with what they send the processor, and a log tab that
// shows the pane beside its view only while "Facet view" is on.
#include "ui/facets_pane.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/log_capture.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view_wrapper.h"

namespace quorvil::ui {
namespace facets_pane_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

class FacetsPaneTest : public ::testing::Test {
 protected:
  FacetsPaneTest() {
    auto [tx, rx] = make_channel<CustomColumnConfig>(16);
    column_tx_ = std::move(tx);
    pane_ = std::make_unique<FacetsPane>(std::move(rx));
    show(400);
  }

  // Draws the pane into a window `width` pixels wide.
  void show(float width) {
    ui_.set_scene([this, width] {
      testing::draw_pane_in_host(*pane_, *ctx_, {width, 700}, "facets_host");
    });
  }

  void attach(const FacetCounts& counts) {
    tab_.set_facets(counts);
    pane_->set_search_svc(tab_.svc());
    ui_.frames(2);
  }

  // The values listed, top to bottom, among `known`.
  std::vector<std::string> listed(const std::vector<std::string>& known) const {
    std::vector<std::string> out;
    for (const std::string& t : ui_.labels("text")) {
      if (std::find(known.begin(), known.end(), t) != known.end()) out.push_back(t);
    }
    return out;
  }

  // Clicks a value's Include or Exclude button: the one on the value's row.
  bool click_value_button(std::string_view value, std::string_view button) {
    const WidgetRecord* label = ui_.find(value, "text");
    if (label == nullptr) return false;
    const float row = label->center().y;
    for (const WidgetRecord& r : ui_.records()) {
      if (r.kind == "icon_button" && r.label == button && r.min.y <= row && row <= r.max.y) {
        ui_.click_at(r.center());
        return true;
      }
    }
    return false;
  }

  // The "Clear active filters" buttons shown, in drawing order.
  std::vector<WidgetRecord> clear_buttons() const {
    std::vector<WidgetRecord> out;
    for (const WidgetRecord& r : ui_.records()) {
      if (r.kind == "icon_button" && r.label == "Clear active filters") out.push_back(r);
    }
    return out;
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab tab_;
  ChannelSender<CustomColumnConfig> column_tx_;
  std::unique_ptr<FacetsPane> pane_;
};

TEST_F(FacetsPaneTest, WithoutAStreamOnlyTheHeading) {
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Facets", "heading"));
  EXPECT_FALSE(ui_.shown("Count", "button"));
  EXPECT_TRUE(ui_.labels("text").empty());
}

TEST_F(FacetsPaneTest, OneTablePerColumnInKeyOrderWithoutZeroCounts) {
  attach({{"Pod", {{"web-1", 5}, {"api-server", 3}, {"idle", 0}}}, {"Container", {{"main", 8}}}});
  EXPECT_EQ(ui_.labels("button"), (std::vector<std::string>{"Container", "Count", "Pod", "Count"}));
  EXPECT_EQ(ui_.labels("text"),
            (std::vector<std::string>{"main", "8", "api-server", "3", "web-1", "5"}));
  EXPECT_FALSE(ui_.shown("idle", "text"));

  // New counts show once the processor has written them.
  tab_.set_facets({{"Pod", {{"web-1", 6}, {"idle", 2}}}});
  ui_.frames(2);
  EXPECT_EQ(ui_.labels("text"), (std::vector<std::string>{"idle", "2", "web-1", "6"}));
}

TEST_F(FacetsPaneTest, ATableOfFewRowsShowsEveryRowWhole) {
  attach({{"Pod", {{"web-1", 5}, {"api-server", 3}, {"db-0", 1}}}});
  const WidgetRecord* first = ui_.find("api-server", "text");
  const WidgetRecord* last = ui_.find("web-1", "text");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  // Records are clipped to what shows: a cut row is lower than a whole one.
  EXPECT_FLOAT_EQ(last->max.y - last->min.y, first->max.y - first->min.y);
}

TEST_F(FacetsPaneTest, AColumnSetNamesItsFacetTables) {
  attach({{"level", {{"info", 2}}}});
  EXPECT_TRUE(ui_.shown("level", "button"));

  CustomColumnConfig set = new_column_set();
  CustomColumnData level;
  level.ty = LogColumn::custom("level");
  level.name = "Level";
  level.facet = true;
  set.column_data.push_back(level);
  ASSERT_TRUE(column_tx_.send_control(set));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Level", "button"));
  EXPECT_FALSE(ui_.shown("level", "button"));

  // The channel gone: the titles stay as they are.
  column_tx_ = {};
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Level", "button"));
}

TEST_F(FacetsPaneTest, TheFilterBoxIgnoresCase) {
  attach({{"Pod", {{"api-server", 3}, {"web", 5}, {"ÄPFEL-Worker", 1}}}});
  struct Case {
    const char* typed;
    std::vector<std::string> listed;
  } cases[] = {
      {"API", {"api-server"}},
      {"äpfel", {"ÄPFEL-Worker"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ui_.click("Filter", "text_field"));
    // Replace what the box holds.
    ui_.press(GLFW_KEY_A, testing::kCtrl);
    ui_.press(GLFW_KEY_BACKSPACE);
    ui_.type(c.typed);
    ui_.frames(2);
    EXPECT_EQ(listed({"api-server", "web", "ÄPFEL-Worker"}), c.listed) << c.typed;
  }
}

TEST_F(FacetsPaneTest, SortCycleKeepsTiesInValueOrder) {
  attach({{"Pod", {{"a", 2}, {"b", 5}, {"c", 2}, {"d", 1}}}});
  const std::vector<std::string> values{"a", "b", "c", "d"};
  struct Step {
    const char* click;  // nothing for the default sort
    std::vector<std::string> order;
  } steps[] = {
      {nullptr, {"a", "b", "c", "d"}},
      {"Count", {"b", "a", "c", "d"}},  // a new column starts descending
      {"Count", {"d", "a", "c", "b"}},
      {"Pod", {"d", "c", "b", "a"}},
      {"Pod", {"a", "b", "c", "d"}},
  };
  for (const auto& step : steps) {
    if (step.click != nullptr) {
      ASSERT_TRUE(ui_.click(step.click, "button"));
    }
    ui_.frames(2);
    EXPECT_EQ(listed(values), step.order) << (step.click ? step.click : "default");
  }
}

TEST_F(FacetsPaneTest, IncludeAndExcludeSendTheWholeFilterEachTime) {
  attach({{"Pod", {{"api", 3}, {"web", 5}}}});
  struct Step {
    const char* button;
    FacetValueState state;
    uint16_t active_count;
  } steps[] = {
      {"Include", FacetValueState::Include, 1}, {"Exclude", FacetValueState::Exclude, 1},
      {"Exclude", FacetValueState::None, 0},    {"Exclude", FacetValueState::Exclude, 1},
      {"Include", FacetValueState::Include, 1}, {"Include", FacetValueState::None, 0},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(click_value_button("web", step.button)) << step.button;
    ui_.frames(1);
    EXPECT_EQ(pane_->state().state("Pod", "web"), step.state) << step.button;
    EXPECT_EQ(pane_->state().state("Pod", "api"), FacetValueState::None);
    EXPECT_EQ(pane_->state().filter().active_count(), step.active_count);
    const std::vector<FacetFilter> sent = tab_.take_sent_filters();
    ASSERT_EQ(sent.size(), 1u) << step.button;
    EXPECT_EQ(sent[0], pane_->state().filter());
    // The clear button is offered while the column has an active value.
    EXPECT_EQ(clear_buttons().size(), step.active_count != 0 ? 1u : 0u);
  }
}

TEST_F(FacetsPaneTest, ValuesAndColumnsThatLookAlikeToImGuiKeepTheirOwnButtons) {
  // ImGui reads "###" in an id as the start of the id: these would share their widgets.
  attach({{"a###col", {{"x###same", 1}, {"y###same", 2}}}, {"b###col", {{"x###same", 4}}}});
  // (The registry keeps labels up to their "##", as ImGui shows them.)
  ASSERT_TRUE(click_value_button("y", "Include"));
  ui_.frames(1);
  EXPECT_EQ(pane_->state().state("a###col", "y###same"), FacetValueState::Include);
  EXPECT_EQ(pane_->state().state("a###col", "x###same"), FacetValueState::None);
  EXPECT_EQ(pane_->state().state("b###col", "x###same"), FacetValueState::None);
  EXPECT_EQ(tab_.take_sent_filters().size(), 1u);
}

TEST_F(FacetsPaneTest, ClearingAColumnLeavesTheOthersAndSendsOnce) {
  attach({{"Container", {{"main", 8}, {"sidecar", 2}}}, {"Pod", {{"api", 3}, {"web", 5}}}});
  ASSERT_TRUE(click_value_button("sidecar", "Exclude"));
  ASSERT_TRUE(click_value_button("web", "Include"));
  ASSERT_TRUE(click_value_button("api", "Include"));
  ui_.frames(1);
  ASSERT_EQ(tab_.take_sent_filters().size(), 3u);
  ASSERT_EQ(clear_buttons().size(), 2u);

  ui_.click_at(clear_buttons()[1].center());  // the Pod table's
  ui_.frames(1);
  const std::vector<FacetFilter> sent = tab_.take_sent_filters();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], pane_->state().filter());
  EXPECT_EQ(pane_->state().filter().active_count(), 1);
  EXPECT_EQ(pane_->state().state("Pod", "web"), FacetValueState::None);
  EXPECT_EQ(pane_->state().state("Container", "sidecar"), FacetValueState::Exclude);
  EXPECT_EQ(clear_buttons().size(), 1u);
}

TEST_F(FacetsPaneTest, AValueHiddenByAZeroCountKeepsItsStateUntilCleared) {
  attach({{"Pod", {{"api", 3}, {"web", 5}}}});
  ASSERT_TRUE(click_value_button("web", "Exclude"));
  tab_.set_facets({{"Pod", {{"api", 3}, {"web", 0}}}});
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("web", "text"));
  ASSERT_EQ(clear_buttons().size(), 1u);
  ui_.click_at(clear_buttons()[0].center());
  ui_.frames(1);
  EXPECT_EQ(pane_->state().filter(), FacetFilter{});
}

TEST_F(FacetsPaneTest, AnEndedProcessorIsLoggedAndThePaneKeepsTheChange) {
  attach({{"Pod", {{"api", 3}, {"web", 5}}}});
  tab_.end_processor();
  testing::LogCapture log;
  ASSERT_TRUE(click_value_button("web", "Include"));
  ui_.frames(1);
  EXPECT_EQ(
      log.messages("quorvil::kube_svc"),
      (std::vector<std::string>{"Failed to apply facet filters: sending on a closed channel"}));
  EXPECT_EQ(pane_->state().state("Pod", "web"), FacetValueState::Include);
  EXPECT_EQ(clear_buttons().size(), 1u);
}

TEST_F(FacetsPaneTest, AValueColumnIsAsWideAsItsWidestValueUpToThePane) {
  const std::vector<std::string> values{"ERROR", "INFO", "api-server-7d9f8b6c5-x2x9q"};
  attach({{"level", {{values[0], 4}, {values[1], 9}, {values[2], 1}}}});
  // A facets pane in a split view: a few letters wider than the count column.
  for (const float width : {150.0f, 260.0f}) {
    show(width);
    ui_.frames(3);
    for (const std::string& v : values) {
      const WidgetRecord* label = ui_.find(v, "text");
      ASSERT_NE(label, nullptr) << v;
      // Records are clipped to what shows: a cut value is narrower than its text.
      const float whole = ImGui::CalcTextSize(v.c_str()).x;
      const float shown = label->max.x - label->min.x;
      float pane_right = width;  // the pane's content edge, inside its margin
      for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->WasActive &&
            std::string_view(w->Name).find("facets_frame") != std::string_view::npos)
          pane_right = w->InnerClipRect.Max.x;
      }
      // Less the cell's own padding at the right.
      const float room = pane_right - label->min.x - ImGui::GetStyle().CellPadding.x * 2 -
                         ImGui::GetStyle().ScrollbarSize;
      EXPECT_GE(shown + 0.5f, std::min(whole, room)) << v << " in " << width;
    }
  }
}

TEST_F(FacetsPaneTest, NarrowPanesStillDraw) {
  attach({{"Pod", {{"api", 3}}}});
  // Narrower than the count column, down to a pane with no width at all.
  for (float width : {60.0f, 20.0f, 1.0f}) {
    show(width);
    ui_.frames(2);
    EXPECT_TRUE(ui_.shown("Facets", "heading")) << width;
  }
  show(400);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("api", "text"));
}

// [SECTION] The pane in its log tab

class FacetsInTabTest : public ::testing::Test {
 protected:
  FacetsInTabTest() {
    service_state_->make_stream = [this] { return Result<LogStream>(tab_.make_stream()); };
    ui_.set_scene([this] { testing::draw_pane_in_host(wrapper_, *ctx_, {1200, 700}, "tab_host"); });
  }

  std::shared_ptr<testing::FakeLogServiceState> service_state_ =
      std::make_shared<testing::FakeLogServiceState>();
  LocalTab tab_;
  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ =
      std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                   std::make_unique<FakeLogService>(service_state_));
  LogViewWrapper wrapper_{*ctx_};
};

TEST_F(FacetsInTabTest, ShownBesideTheViewOnlyWhileFacetViewIsOn) {
  tab_.set_facets({{"Pod", {{"api", 3}}}});
  tab_.add_line("hello");
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Facets", "heading"));  // no stream yet

  LoadPodsData pods;
  pods.kube_context = "ctx";
  wrapper_.open_pods(pods, {}, *ctx_);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Facets", "heading"));
  EXPECT_EQ(wrapper_.facets().search_svc(), tab_.svc());

  wrapper_.log_view().set_show_facets(true);
  ui_.frames(2);
  const WidgetRecord* heading = ui_.find("Facets", "heading");
  ASSERT_NE(heading, nullptr);
  // The facets pane takes the right quarter of the tab.
  EXPECT_GT(heading->min.x, 1200 * 0.7f);
  EXPECT_TRUE(ui_.shown("api", "text"));
  EXPECT_TRUE(ui_.shown("hello", "cell"));

  wrapper_.log_view().set_show_facets(false);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Facets", "heading"));
  EXPECT_TRUE(ui_.shown("hello", "cell"));

  // The toolbar's "Facet view" turns it on again.
  ASSERT_TRUE(ui_.click("Facet view", "icon_button"));
  ui_.frames(2);
  EXPECT_TRUE(wrapper_.log_view().show_facets());
  EXPECT_TRUE(ui_.shown("Facets", "heading"));
}

TEST_F(FacetsInTabTest, AColumnSetAppliedInTheViewNamesTheFacetTables) {
  tab_.set_facets({{"level", {{"info", 3}}}});
  wrapper_.log_view().set_show_facets(true);
  tab_.add_line("info hello");
  LoadPodsData pods;
  wrapper_.open_pods(pods, {}, *ctx_);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("level", "button"));

  CustomColumnConfig set = new_column_set();
  set.regex = "(?P<level>\\w+)";
  CustomColumnData level;
  level.ty = LogColumn::custom("level");
  level.name = "Level";
  level.facet = true;
  set.column_data.push_back(level);
  ASSERT_TRUE(wrapper_.log_view().apply_custom_column_config(set));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Level", "button"));
  EXPECT_FALSE(ui_.shown("level", "button"));
}

}  // namespace facets_pane_test
}  // namespace quorvil::ui
