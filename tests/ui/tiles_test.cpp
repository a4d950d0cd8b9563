// Index: Fixture, Tabs, Dragging and splitters, Hidden tiles.
#include "ui/tiles.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <map>

#include "support/fake_log_service.h"
#include "support/log_capture.h"
#include "support/ui/fake_pane.h"
#include "support/ui/ui_driver.h"
#include "ui/content_pane_behavior.h"
#include "ui/imgui_guard.h"
#include "ui/log_pane_behavior.h"

namespace quorvil::ui {
namespace tiles_test {

using testing::FakeLogService;
using testing::FakePane;
using testing::LogCapture;
using testing::PaneJournal;
using testing::UiDriver;

// The host window covers the display, so NoBringToFrontOnFocus keeps a click on it from raising it
// over other windows, and NoSavedSettings keeps ImGui from storing or restoring its place between
// runs.
constexpr ImGuiWindowFlags kHostFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;

// [SECTION] Fixture

// A window over the whole display in which one tree is drawn, as a panel of the
// main window would.
class TreeTest : public ::testing::Test {
 protected:
  // The journal is shared with the panes that add_tab makes, so a test can still read what a pane
  // wrote after its tree has destroyed it.
  TreeTest()
      : ctx_(std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>()),
        journal_(std::make_shared<PaneJournal>()) {}

  // Appends a fake pane to the tab container at the root and returns its tile id. The tree takes
  // ownership, so the raw pointer is taken before the move; what stays in panes_ may be used only
  // while that tab is open. A second tab of the same title replaces the first one's entry.
  TileId add_tab(const std::string& title) {
    auto pane = std::make_unique<FakePane>(title, journal_);
    panes_[title] = pane.get();
    const TileId id = logs_.insert_pane(std::move(pane));
    // A fresh or cleared tree has no root, so the first tab creates the container that later tabs
    // join.
    if (!logs_.layout().root()) logs_.layout().set_root(logs_.layout().add_tabs({}));
    logs_.layout().append_child(*logs_.layout().root(), id, false);
    return id;
  }

  // Runs the body inside a borderless window with the display's corners as its area. The padding
  // has to be pushed before the window begins, because ImGui reads it there. The guards unwind in
  // reverse, so the window ends before the padding is popped.
  template <class F>
  void in_host_window(F&& body) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    WindowGuard w("host", nullptr, kHostFlags);
    body(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  }

  // One frame of the log tree. Drawing only notes what the user asked to close; the removals
  // follow once draw_tile_tree has returned, so the tree does not change while it is being walked.
  // The behavior is built anew for the frame, so a request is not carried into the next. A closed
  // tab was therefore still drawn in the frame that closed it, and tests run another frame before
  // they look.
  void draw_logs() {
    in_host_window([&](ImVec2 min, ImVec2 max) {
      LogPaneBehavior b(logs_, ctx_);
      draw_tile_tree(logs_, b, min, max);
      b.apply_menu_removals();
      if (b.close_request) remove_tiles(logs_, {*b.close_request}, ctx_);
    });
  }

  void use_logs_scene() {
    ui_.set_scene([&] { draw_logs(); });
  }

  // Declared first, so the driver is constructed before the members below and destroyed after
  // them.
  UiDriver ui_;
  AppContext ctx_;
  std::shared_ptr<PaneJournal> journal_;
  OwnedPaneTree logs_{"logs"};
  std::map<std::string, FakePane*> panes_;
};

// Looks for a vertex of exactly this packed colour, alpha included, within the rectangle, edges
// counted. Text is found too, since its glyph quads carry the text colour, but a shape whose
// corners all lie outside is not. A frame must have been rendered before, as the draw data is not
// checked for null.
bool has_vertex_colour(ImVec2 min, ImVec2 max, ImU32 colour) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == colour && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y &&
          v.pos.y <= max.y) {
        return true;
      }
    }
  }
  return false;
}

// [SECTION] Tabs

TEST_F(TreeTest, TabsShowTheActivePaneAndAClickSwitches) {
  add_tab("alpha");
  add_tab("beta");
  use_logs_scene();
  ui_.frames(2);
  // Tabs keep the order in which they were added, and the first stays active when a second is
  // appended.
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(ui_.find("alpha", "tab")->active);
  EXPECT_TRUE(ui_.shown("body of alpha"));
  EXPECT_FALSE(ui_.shown("body of beta"));
  ASSERT_TRUE(ui_.click("beta", "tab"));
  ui_.frame();
  EXPECT_TRUE(ui_.find("beta", "tab")->active);
  EXPECT_TRUE(ui_.shown("body of beta"));
  EXPECT_FALSE(ui_.shown("body of alpha"));
}

TEST_F(TreeTest, TheCloseGlyphShowsOnTheActiveTabAndUnderThePointer) {
  add_tab("alpha");
  add_tab("beta");
  use_logs_scene();
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("alpha", "tab_close_glyph"));
  EXPECT_FALSE(ui_.shown("beta", "tab_close_glyph"));
  // The close button is recorded for an inactive tab as well, although its glyph is not drawn, so
  // there is a place to point at.
  ui_.move_mouse(ui_.find("beta", "tab_close")->center());
  ui_.frame();
  EXPECT_TRUE(ui_.shown("beta", "tab_close_glyph"));
}

TEST_F(TreeTest, ClosingAnInactiveTabClosesThatTab) {
  add_tab("alpha");
  const TileId beta = add_tab("beta");
  use_logs_scene();
  ui_.frames(2);
  // Captured from here on, so the messages compared below are those of the close and not of the
  // setup.
  LogCapture log;
  ASSERT_TRUE(ui_.click("beta", "tab_close"));
  ui_.frame();
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"alpha"}));
  // The pane is told to close before it is destroyed.
  EXPECT_EQ(journal_->events, (std::vector<std::string>{"close:beta", "drop:beta"}));
  EXPECT_EQ(log.messages("quorvil::log_pane_behavior"),
            (std::vector<std::string>{"Close tab: " + tile_label(beta)}));
}

TEST_F(TreeTest, LongTitlesAreCutTo200Points) {
  add_tab(std::string(80, 'W'));
  add_tab("short");
  use_logs_scene();
  ui_.frames(2);
  const WidgetRecord* longest = ui_.find(std::string(80, 'W'), "tab");
  ASSERT_NE(longest, nullptr);
  // Both widths are the same sum, with the title's part capped at 200. At a font size of 13, s
  // would be 10, and with an item spacing of 8 the long tab would measure 200 + 16 + 10 + 8 + 8 =
  // 242.
  const float s = ImGui::GetFontSize() / 1.3f;
  EXPECT_NEAR(longest->max.x - longest->min.x, 200 + 16 + s + 8 + ImGui::GetStyle().ItemSpacing.x,
              0.01);
  const WidgetRecord* short_tab = ui_.find("short", "tab");
  // A title below the cap adds its own measured width, so short tabs are not padded out to 200.
  const float title = ImGui::CalcTextSize("short").x;
  EXPECT_NEAR(short_tab->max.x - short_tab->min.x,
              title + 16 + s + 8 + ImGui::GetStyle().ItemSpacing.x, 0.01);
}

TEST_F(TreeTest, TheActiveTabIsAlwaysInViewAndTheOverflowIsListed) {
  use_logs_scene();
  const float width = ImGui::GetIO().DisplaySize.x;
  std::vector<std::string> titles;
  // Each new tab is the active one, as a newly opened log is.
  for (int i = 1; i <= 16; ++i) {
    titles.push_back("default/web-frontend-" + std::to_string(i));
    const TileId id = add_tab(titles.back());
    logs_.layout().tabs(*logs_.layout().root())->active = id;
    ui_.frames(3);
    const WidgetRecord* tab = ui_.find(titles.back(), "tab");
    ASSERT_NE(tab, nullptr) << i;
    EXPECT_TRUE(tab->active) << i;
    // The list button exists only once the tabs overflow. Until then the strip may run to the
    // display's edge; afterwards the active tab has to end before the button.
    const WidgetRecord* list = ui_.find("All tabs", "button");
    const float strip_end = list != nullptr ? list->min.x : width;
    EXPECT_GE(tab->min.x, 0.0f) << i;
    EXPECT_LE(tab->max.x, strip_end + 0.5f) << i;
  }
  // Sixteen tabs do not fit: the list at the strip's end reaches every one.
  ASSERT_TRUE(ui_.click("All tabs", "button"));
  ui_.frames(1);
  EXPECT_EQ(ui_.labels("tab_list_entry"), titles);
  // Choosing the first entry must bring back the tab at the far end of the strip, as the sixteenth
  // was the active one until now.
  ASSERT_TRUE(ui_.click(titles.front(), "tab_list_entry"));
  ui_.frames(3);
  const WidgetRecord* first = ui_.find(titles.front(), "tab");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->active);
  EXPECT_GE(first->min.x, 0.0f);
  EXPECT_TRUE(ui_.shown("body of " + titles.front()));
}

TEST_F(TreeTest, TheTabMenuClosesOthersOrAll) {
  struct Case {
    std::vector<std::string> tabs;
    std::string on;
    std::string entry;
    std::vector<std::string> left;
    std::vector<std::string> events;
  };
  // In the first case a and c go in tab order, each closed and then dropped before the next. A
  // lone tab has no others, so its entry changes nothing and writes no event.
  const Case cases[] = {
      {{"a", "b", "c"}, "b", "Close others", {"b"}, {"close:a", "drop:a", "close:c", "drop:c"}},
      {{"a"}, "a", "Close others", {"a"}, {}},
      {{"a", "b"}, "a", "Close all", {}, {"close:a", "drop:a", "close:b", "drop:b"}},
  };
  for (const Case& c : cases) {
    // The tree is cleared before the journal, so that events from dropping a pane left by the
    // previous case do not count towards this one.
    logs_.clear();
    journal_->events.clear();
    for (const auto& t : c.tabs) add_tab(t);
    use_logs_scene();
    ui_.frames(2);
    ASSERT_TRUE(ui_.right_click(c.on, "tab")) << c.entry;
    ui_.frame();
    ASSERT_TRUE(ui_.click(c.entry, "button")) << c.entry;
    ui_.frames(2);
    EXPECT_EQ(ui_.labels("tab"), c.left) << c.entry;
    EXPECT_EQ(journal_->events, c.events) << c.entry;
    // The tab labels cannot tell whether a tile is left in the tree, so the layout itself is
    // asked.
    if (c.left.empty()) {
      EXPECT_TRUE(logs_.layout().empty());
    }
  }
}

TEST_F(TreeTest, InactiveTabTextFollowsTheTheme) {
  add_tab("alpha");
  add_tab("beta");
  use_logs_scene();
  ui_.frames(2);
  const WidgetRecord* beta = ui_.find("beta", "tab");
  EXPECT_TRUE(has_vertex_colour(beta->min, beta->max, IM_COL32(41, 41, 41, 255)));
  const WidgetRecord* alpha = ui_.find("alpha", "tab");
  EXPECT_TRUE(has_vertex_colour(alpha->min, alpha->max, IM_COL32_WHITE));
  EXPECT_TRUE(has_vertex_colour(alpha->min, alpha->max, kAccent));
  ui_.host().set_theme(QuorvilTheme::Dark);
  ui_.frames(2);
  // Looked up again, so that the rectangle is the one recorded under the new theme.
  beta = ui_.find("beta", "tab");
  EXPECT_TRUE(has_vertex_colour(beta->min, beta->max, IM_COL32_WHITE));
  EXPECT_FALSE(has_vertex_colour(beta->min, beta->max, IM_COL32(41, 41, 41, 255)));
}

TEST_F(TreeTest, HoverTextIsTheTabsTooltip) {
  add_tab("alpha");
  panes_["alpha"]->tooltip =
      RichText{RichLine{0, {TextRun{"pod web-1", FontRole::Body, 0, std::nullopt}}}};
  use_logs_scene();
  ui_.frames(2);
  ui_.move_mouse(ui_.find("alpha", "tab")->min + ImVec2(4, 4));
  ui_.frame();
  // ImGui keeps a window object after its first use, so finding the tooltip by name is not enough;
  // Active tells that it was submitted in this frame.
  EXPECT_TRUE(ImGui::FindWindowByName("##Tooltip_00") != nullptr &&
              ImGui::FindWindowByName("##Tooltip_00")->Active);
}

// [SECTION] Dragging and splitters

TEST_F(TreeTest, DraggingATabToTheRightSplitsTheArea) {
  add_tab("alpha");
  const TileId beta = add_tab("beta");
  use_logs_scene();
  ui_.frames(2);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // On a 1600 by 800 display the tab is dropped at (1580, 400), close to the right edge at half
  // height.
  ui_.drag(ui_.find("beta", "tab")->center(), {display.x - 20, display.y / 2}, 6);
  ui_.frames(2);
  // The root is read after the drop, because a linear container has taken the place of the tab
  // container there.
  const TileId root = *logs_.layout().root();
  ASSERT_NE(logs_.layout().linear(root), nullptr);
  EXPECT_EQ(logs_.layout().linear(root)->dir, LinearDir::Horizontal);
  // Beta's parent is the last child of the row, not the row itself: the dropped pane sits in a
  // container of its own.
  EXPECT_EQ(logs_.layout().parent_of(beta), logs_.layout().linear(root)->children.back());
  // Both panes are shown now, side by side.
  EXPECT_TRUE(ui_.shown("body of alpha"));
  EXPECT_TRUE(ui_.shown("body of beta"));
  EXPECT_LT(panes_["alpha"]->last_area.max.x, panes_["beta"]->last_area.min.x);
}

TEST_F(TreeTest, SidebarSplitterDragResizesWithinTheMinimum) {
  OwnedPaneTree side("sidebar");
  auto top = std::make_unique<FakePane>("top");
  auto bottom = std::make_unique<FakePane>("bottom");
  // The tree takes ownership below; this pointer stays good as long as the tree holds the pane.
  FakePane* t = top.get();
  const TileId a = side.insert_pane(std::move(top));
  const TileId b = side.insert_pane(std::move(bottom));
  const TileId column = side.layout().add_linear(LinearDir::Vertical, {a, b});
  side.layout().set_share(column, a, 0.5f);
  side.layout().set_root(column);
  ui_.set_scene([&] {
    in_host_window([&](ImVec2 min, ImVec2 max) {
      SidebarPaneBehavior behavior(side, ctx_);
      draw_tile_tree(side, behavior, min, max);
    });
  });
  ui_.frames(2);
  const float before = t->last_area.height();
  // Shares are relative: 0.5 against the default 1 gives the top a third. One point of the 800 is
  // the gap and a pane's area is 8 smaller than its tile, so 799 / 3 - 8 is about 258.3.
  EXPECT_NEAR(before, (800 - 1) / 3.0f - 8, 0.5f);
  // From the end of the pane's area, 4 points lead to the tile's edge and half a point more to the
  // middle of the gap, where the splitter can be gripped.
  const float gap_y = t->last_area.max.y + 4 + 0.5f;
  ui_.drag({400, gap_y}, {400, gap_y + 100}, 4);
  ui_.frame();
  EXPECT_NEAR(t->last_area.height(), before + 100, 1.0f);
  ui_.drag({400, t->last_area.max.y + 4.5f}, {400, 5000}, 4);
  ui_.frame();
  // The drag went far below the display, yet the split stops with 32 points left for the bottom
  // tile, so the top area ends up about 759 high.
  EXPECT_NEAR(800 - 1 - (t->last_area.height() + 8), 32, 1.0f);  // the other side keeps its minimum
}

// [SECTION] Hidden tiles

TEST_F(TreeTest, HiddenTilesTakeNoSpaceAndTreesOfOneNameStayApart) {
  // Both trees have the same name and are drawn in the same window and frame, so their state would
  // mix if it hung on the name alone.
  SharedPaneTree one("sidebar");
  SharedPaneTree two("sidebar");
  auto view = std::make_shared<FakePane>("view");
  auto facets = std::make_shared<FakePane>("facets");
  auto other = std::make_shared<FakePane>("other");
  const TileId v = one.insert_pane(view);
  const TileId f = one.insert_pane(facets);
  const TileId row = one.layout().add_linear(LinearDir::Horizontal, {v, f});
  one.layout().set_share(row, v, 3.0f);
  one.layout().set_root(row);
  two.layout().set_root(two.insert_pane(other));
  bool show_facets = true;
  ui_.set_scene([&] {
    in_host_window([&](ImVec2 min, ImVec2 max) {
      // Set before the tree is drawn, so a change of the flag counts from the very next frame.
      one.layout().set_visible(f, show_facets);
      ContentPaneBehavior b1(one, ctx_);
      draw_tile_tree(one, b1, min, {max.x, max.y / 2});
      ContentPaneBehavior b2(two, ctx_);
      draw_tile_tree(two, b2, {min.x, max.y / 2}, max);
    });
  });
  ui_.frames(2);
  // Shares 3 and 1 split the 1599 points beside the gap: 1199.25 for the tile, 1191.25 for its
  // area.
  EXPECT_NEAR(view->last_area.width(), (1600 - 1) * 0.75f - 8, 0.5f);
  EXPECT_EQ(facets->frames_drawn, 2);
  show_facets = false;
  ui_.frames(2);
  // With one visible child left the gap is gone too, so the full 1600 less 8 remains.
  EXPECT_NEAR(view->last_area.width(), 1600 - 8, 0.5f);
  EXPECT_EQ(facets->frames_drawn, 2);
  // Once per frame over all four frames: hiding a tile in one tree does not disturb the other.
  EXPECT_EQ(other->frames_drawn, 4);
  EXPECT_GE(other->last_area.min.y, 400);
}

}  // namespace tiles_test
}  // namespace quorvil::ui
