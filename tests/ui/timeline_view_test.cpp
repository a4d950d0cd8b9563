// Index: Fixture, Empty states, Clicks and hovers, Legend, Zoom and ranges, Theme.
//
// The timeline of a log view drawn headless: its empty state, a click on a bar that
// jumps the table to the bar's minute, hover texts, the legend, zooming an axis and the
// double click back, and ranges that must not hang the frame.
#include "ui/timeline_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"

namespace quorvil::ui {
namespace timeline_view_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

constexpr Rgba kErrorsRed{220, 40, 40, 255};
constexpr Rgba kWarningsBlue{40, 80, 220, 255};

// [SECTION] Fixture

MinuteKey at_utc(const char* rfc3339) {
  return parse_rfc3339(rfc3339)->seconds;
}

const MinuteKey kFirstMinute = at_utc("2024-05-01T14:00:00Z");
const double kFirstSecond = static_cast<double>(kFirstMinute);

class TimelineViewTest : public ::testing::Test {
 protected:
  TimelineViewTest() {
    view_.set_show_timeline(true);
    ui_.set_scene([this] {
      testing::draw_pane_in_host(view_, *ctx_, {1200, 700}, "timeline_host");
    });
  }

  // Ten minutes from 14:00 with 40 lines each ("m3 line 0" is the first line of 14:03).
  void add_ten_minutes() {
    for (int m = 0; m < 10; ++m) {
      for (int i = 0; i < 40; ++i) {
        tab_.add_line("m" + std::to_string(m) + " line " + std::to_string(i),
                      datetime_from_secs(kFirstMinute + m * 60 + i));
      }
    }
  }
  // Errors hit m + 1 times in minute m, Warnings (stacked on them) twice in every other
  // minute.
  void add_searches() {
    std::vector<std::pair<MinuteKey, uint32_t>> errors, warnings;
    for (int m = 0; m < 10; ++m) {
      errors.push_back({kFirstMinute + m * 60, static_cast<uint32_t>(m + 1)});
      if (m % 2 == 0) warnings.push_back({kFirstMinute + m * 60, 2});
    }
    tab_.add_search("Errors", kErrorsRed, errors);
    tab_.add_search("Warnings", kWarningsBlue, warnings);
  }
  void open() {
    view_.attach(tab_.make_stream());
    ui_.frames(3);
  }

  const PlotMemory::Frame& plot_frame() const { return *view_.timeline().plot.last_frame; }
  // The pixel of a time (seconds) and of a count on the last frame's plot.
  float x_of(double seconds) const {
    const PlotMemory::Frame& f = plot_frame();
    return static_cast<float>(AxisMap{f.x, f.min_x, f.max_x, false}.to_pixel(seconds));
  }
  float y_of(double count) const {
    const PlotMemory::Frame& f = plot_frame();
    return static_cast<float>(AxisMap{f.y, f.min_y, f.max_y, true}.to_pixel(count));
  }
  std::string tooltip() const {
    const WidgetRecord* r = nullptr;
    for (const WidgetRecord& w : ui_.records()) {
      if (w.kind == "plot_tooltip") r = &w;
    }
    return r != nullptr ? r->label : std::string();
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab tab_;
  LogView view_{*ctx_};
};

// [SECTION] Empty states

TEST_F(TimelineViewTest, WithoutSearchesTheEmptyState) {
  add_ten_minutes();
  open();
  EXPECT_TRUE(ui_.shown("No data to display.", "heading"));
  EXPECT_TRUE(ui_.shown("Search results will be displayed here.", "text"));
  EXPECT_FALSE(ui_.shown("Timeline", "plot"));

  view_.set_show_timeline(false);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("No data to display.", "heading"));
  EXPECT_TRUE(ui_.shown("m9 line 39", "cell"));
}

TEST_F(TimelineViewTest, SearchesWithoutCountedMinutesDrawAnEmptyPlot) {
  add_ten_minutes();
  tab_.add_search("Errors", kErrorsRed, {});
  open();
  EXPECT_TRUE(ui_.shown("Timeline", "plot"));
  EXPECT_TRUE(ui_.labels("legend_entry").empty());
  EXPECT_FALSE(ui_.shown("No data to display.", "heading"));
}

// [SECTION] Clicks and hovers

TEST_F(TimelineViewTest, AClickOnABarJumpsTheTableToItsMinute) {
  add_ten_minutes();
  add_searches();
  // A minute with hits but without lines in the store.
  tab_.add_search("Late", kErrorsRed, {{kFirstMinute + 20 * 60, 4}});
  open();
  ASSERT_TRUE(view_.follow_tail());
  ASSERT_TRUE(ui_.shown("m9 line 39", "cell"));

  struct Case {
    double seconds;         // where the click lands
    const char* first_row;  // the line then at the top of the table; none: nothing moves
  } cases[] = {
      {kFirstSecond + 20 * 60 + 5, nullptr},
      {kFirstSecond + 3 * 60 + 5, "m3 line 0"},
      {kFirstSecond + 6 * 60 - 10, "m5 line 0"},  // the left half of 14:06's bar
      {kFirstSecond + 9 * 60 + 15, "m9 line 0"},
  };
  for (const auto& c : cases) {
    ui_.click_at({x_of(c.seconds), y_of(0.5)});
    ui_.frames(2);
    if (c.first_row == nullptr) {
      EXPECT_TRUE(view_.follow_tail());
      EXPECT_TRUE(ui_.shown("m9 line 39", "cell"));
      continue;
    }
    EXPECT_FALSE(view_.follow_tail());
    const std::vector<std::string> cells = ui_.labels("cell");
    ASSERT_FALSE(cells.empty());
    EXPECT_NE(std::find(cells.begin(), cells.end(), c.first_row), cells.end()) << c.first_row;
    EXPECT_EQ(view_.visible().first % 40, 0u) << c.first_row;
  }
}

TEST_F(TimelineViewTest, HoverTextsForBarsAndTheBackground) {
  add_ten_minutes();
  add_searches();
  open();
  const double minute5 = kFirstSecond + 5 * 60;
  struct Case {
    double seconds, count;
    const char* text;
  } cases[] = {
      {minute5 + 1, 6, "Warnings: 0 (14:05 UTC)"},  // no hits: height 0, on top of the stack
      {minute5 + 1, 3, "Errors: 6 (14:05 UTC)"},
      {kFirstSecond + 4 * 60 + 1, 1, "Errors: 5 (14:04 UTC)"},
      {kFirstSecond + 4 * 60 + 1, 6, "Warnings: 2 (14:04 UTC)"},  // stacked on the 5
      {minute5 + 33.5, 10.5, "14:05:33 UTC"},                     // above every bar
  };
  for (const auto& c : cases) {
    ui_.move_mouse({x_of(c.seconds), y_of(c.count)});
    ui_.frames(1);
    EXPECT_EQ(tooltip(), c.text) << c.seconds << " " << c.count;
  }
}

// [SECTION] Legend

TEST_F(TimelineViewTest, TheLegendHidesAndShowsSeriesByName) {
  add_ten_minutes();
  add_searches();
  open();
  EXPECT_EQ(ui_.labels("legend_entry"), (std::vector<std::string>{"Errors", "Warnings"}));
  ASSERT_TRUE(ui_.click("Errors", "legend_entry"));
  ui_.frames(1);
  EXPECT_EQ(view_.timeline().plot.hidden, (std::set<std::string, std::less<>>{"Errors"}));
  EXPECT_FALSE(ui_.find("Errors", "legend_entry")->active);
  EXPECT_TRUE(view_.follow_tail());  // a legend click is no click on the chart

  // A hidden series is not hovered: the pointer over its bar finds the background.
  ui_.move_mouse({x_of(kFirstSecond + 5 * 60 + 1.5), y_of(3)});
  ui_.frames(1);
  EXPECT_EQ(tooltip(), "14:05:01 UTC");

  ASSERT_TRUE(ui_.click("Errors", "legend_entry"));
  ui_.frames(1);
  EXPECT_TRUE(view_.timeline().plot.hidden.empty());
}

TEST_F(TimelineViewTest, TheLegendStaysOutOfTheBarsAndShowsALongNameOnHover) {
  add_ten_minutes();
  const std::string long_name =
      "A search with a very long name that a user typed to tell it apart from the others";
  tab_.add_search(long_name, kErrorsRed, {{kFirstMinute + 5 * 60, 6}});
  tab_.add_search("Warnings", kWarningsBlue, {{kFirstMinute + 4 * 60, 2}});
  open();
  const WidgetRecord* plot = ui_.find("Timeline", "plot");
  ASSERT_NE(plot, nullptr);
  const std::vector<std::string> names{long_name, "Warnings"};
  ASSERT_EQ(ui_.labels("legend_entry"), names);
  for (const std::string& name : names) {
    const WidgetRecord* entry = ui_.find(name, "legend_entry");
    ASSERT_NE(entry, nullptr);
    // Beside the plot area, not over it, and within the chart's width.
    EXPECT_GE(entry->min.x, plot->max.x) << name;
    EXPECT_LE(entry->max.x, ImGui::GetIO().DisplaySize.x) << name;
  }
  // The long name is cut; hovering its entry shows it whole.
  ui_.move_mouse(ui_.find(long_name, "legend_entry")->center());
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown(long_name, "legend_tooltip"));
  ui_.move_mouse(ui_.find("Warnings", "legend_entry")->center());
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Warnings", "legend_tooltip"));  // shown whole already
}

// [SECTION] Zoom and ranges

TEST_F(TimelineViewTest, DraggingTheTimeAxisZoomsAndADoubleClickRestores) {
  add_ten_minutes();
  add_searches();
  open();
  const PlotMemory::Frame before = plot_frame();
  ASSERT_FALSE(view_.timeline().plot.x);
  const float strip_y = before.max_y + 6;
  const float middle = (before.min_x + before.max_x) / 2;
  ui_.drag({middle, strip_y}, {middle + 100, strip_y});
  ui_.frames(1);
  ASSERT_TRUE(view_.timeline().plot.x);
  EXPECT_NEAR(plot_frame().x.span(), before.x.span() / 2, before.x.span() * 0.01);
  EXPECT_FALSE(view_.timeline().plot.y);  // the other axis stays automatic
  EXPECT_TRUE(view_.follow_tail());       // dragging an axis is no click on the chart

  const ImVec2 empty_spot{middle, before.min_y + 4};
  ui_.click_at(empty_spot);
  ui_.click_at(empty_spot);
  ui_.frames(1);
  EXPECT_FALSE(view_.timeline().plot.x);
  EXPECT_EQ(plot_frame().x, before.x);
}

TEST_F(TimelineViewTest, FarApartMinutesAndEmptyRangesDrawBoundedMarks) {
  tab_.add_line("one line", datetime_from_secs(kFirstMinute));
  struct Case {
    std::vector<std::pair<MinuteKey, uint32_t>> hits;
  } cases[] = {
      {{{60, 1}, {kFirstMinute, 3}}},  // a line of 1970 beside lines of today
      {{{kFirstMinute, 0}}},           // a single minute without hits: no height
  };
  for (const auto& c : cases) {
    // A tab of its own per case: the timeline keeps its plot memory while its tab lives.
    LogView view(*ctx_);
    view.set_show_timeline(true);
    ui_.set_scene([&] { testing::draw_pane_in_host(view, *ctx_, {1200, 700}, "timeline_host"); });
    *tab_.svc()->write() = SearchSvc::State{};
    tab_.add_search("Errors", kErrorsRed, c.hits);
    view.attach(tab_.make_stream());
    ui_.frames(3);
    ASSERT_TRUE(ui_.shown("Timeline", "plot"));
    ASSERT_TRUE(view.timeline().plot.last_frame);
    const PlotMemory::Frame& f = *view.timeline().plot.last_frame;
    EXPECT_GT(f.x.span(), 0);
    EXPECT_GT(f.y.span(), 0);
    EXPECT_LT(ui_.labels("x_tick").size(), 100u);
    EXPECT_LT(ui_.labels("y_tick").size(), 100u);
    ui_.set_scene([] {});
  }
}

// [SECTION] Theme

// Whether the last frame filled a rectangle with its top-left corner at `corner` in
// `colour` (the plot's background is the first thing drawn in its area).
bool filled_at(const ImDrawData* data, ImVec2 corner, ImU32 colour) {
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col == colour && std::abs(v.pos.x - corner.x) < 0.5f &&
          std::abs(v.pos.y - corner.y) < 0.5f) {
        return true;
      }
    }
  }
  return false;
}

TEST(TimelineTheme, ThePlotBackgroundIsBlackInTheDarkThemeAndWhiteInTheLight) {
  struct Case {
    QuorvilTheme theme;
    ImU32 background;
  } cases[] = {
      {QuorvilTheme::Dark, IM_COL32(0, 0, 0, 255)},
      {QuorvilTheme::Light, IM_COL32(255, 255, 255, 255)},
  };
  for (const auto& c : cases) {
    UiDriver::Options options;
    options.theme = c.theme;
    UiDriver ui(options);
    AppContext ctx(std::make_shared<AppConfig>(default_app_config()),
                   std::make_unique<FakeLogService>());
    LocalTab tab;
    tab.add_line("one", datetime_from_secs(kFirstMinute));
    tab.add_search("Errors", kErrorsRed, {{kFirstMinute, 1}});
    LogView view(ctx);
    view.attach(tab.make_stream());
    view.set_show_timeline(true);
    ui.set_scene([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({800, 600});
      ImGui::Begin("theme_host", nullptr, ImGuiWindowFlags_NoDecoration);
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      view.ui({min, {min.x + avail.x, min.y + avail.y}}, ctx);
      ImGui::End();
    });
    ui.frames(3);
    ASSERT_TRUE(view.timeline().plot.last_frame);
    const PlotMemory::Frame& f = *view.timeline().plot.last_frame;
    EXPECT_TRUE(filled_at(ui.draw_data(), {f.min_x, f.min_y}, c.background))
        << static_cast<int>(c.theme);
  }
}

}  // namespace timeline_view_test
}  // namespace quorvil::ui
