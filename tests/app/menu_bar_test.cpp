// The menu bar's entries at their edges: zoom at its limits, the theme already
// chosen, the side panel entry, and closing with and without tabs.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/log_viewer_app.h"
#include "support/fake_log_sources.h"
#include "support/ui/fake_pane.h"
#include "support/ui/ui_driver.h"

namespace quorvil {
namespace menu_bar_test {

using testing::fake_log_sources;
using testing::FakeLogTab;
using testing::FakePane;
using testing::PaneJournal;
using testing::UiDriver;

class MenuBar : public ::testing::Test {
 protected:
  LogViewerApp& start() {
    AppStartup s;
    s.storage = &store_;
    s.make_service = [](bool) -> Result<LogSources> { return fake_log_sources(); };
    s.parts.namespace_pane = [this](AppContext&) {
      return std::make_unique<FakePane>("Context", journal_);
    };
    s.parts.new_log_tab = [this](AppContext&) { return std::make_unique<FakeLogTab>(journal_); };
    auto created = LogViewerApp::create(ui_.host(), std::move(s));
    EXPECT_TRUE(created.ok());
    app_ = std::move(created).value();
    ui_.set_scene([this] { app_->update(ui_.host()); });
    ui_.frames(2);
    return *app_;
  }

  UiDriver ui_;
  MemoryKeyValueStore store_;
  std::shared_ptr<PaneJournal> journal_ = std::make_shared<PaneJournal>();
  std::unique_ptr<LogViewerApp> app_;
};

TEST_F(MenuBar, FileAndViewComeFirstInThatOrder) {
  start();
  const std::vector<std::string> menus = ui_.labels("menu");
  ASSERT_GE(menus.size(), 2u);
  EXPECT_EQ(menus[0], "File");
  EXPECT_EQ(menus[1], "View");
  ASSERT_TRUE(ui_.click("File", "menu"));
  EXPECT_EQ(ui_.labels("menu_item"),
            (std::vector<std::string>{"Open file", "Close active tab", "Exit"}));
  ASSERT_TRUE(ui_.click("View", "menu"));
  EXPECT_EQ(ui_.labels("menu_item"), (std::vector<std::string>{"Sidebar", "Zoom in", "Zoom out"}));
  EXPECT_TRUE(ui_.shown("Theme", "menu"));
}

TEST_F(MenuBar, ZoomStepsStopAtTheirLimits) {
  struct Case {
    float from;
    const char* entry;
    int clicks;
    float want;
  };
  const Case cases[] = {
      {5.0f, "Zoom in", 1, 5.0f},  {0.2f, "Zoom out", 1, 0.2f}, {4.9f, "Zoom in", 3, 5.0f},
      {0.3f, "Zoom out", 2, 0.2f}, {1.0f, "Zoom out", 3, 0.7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " from " + std::to_string(c.from));
    start();
    ui_.host().set_zoom(c.from);
    ui_.frames(2);
    ASSERT_TRUE(ui_.click("View", "menu"));
    for (int i = 0; i < c.clicks; ++i) {
      ASSERT_TRUE(ui_.click(c.entry, "menu_item"));
      ui_.frame();  // the entry moves with the new zoom
    }
    ui_.frame();
    EXPECT_FLOAT_EQ(ui_.host().zoom(), c.want);
    EXPECT_FLOAT_EQ(*app_->settings().zoom_factor, c.want);
    ui_.click_at({1000, 500});  // closes the menu, which the next case opens again
    app_.reset();
  }
}

TEST_F(MenuBar, TheThemeAlreadyChosenOnlyClosesTheMenu) {
  LogViewerApp& app = start();
  app.settings().theme = QuorvilTheme::Dark;
  ui_.host().set_theme(QuorvilTheme::Dark);
  ui_.frame();
  ASSERT_TRUE(ui_.click("View", "menu"));
  ASSERT_TRUE(ui_.click("Theme", "menu"));
  EXPECT_TRUE(ui_.find("Dark", "radio")->active);
  EXPECT_FALSE(ui_.find("Light", "radio")->active);
  ASSERT_TRUE(ui_.click("Dark", "radio"));
  ui_.frame();
  EXPECT_EQ(app.settings().theme, QuorvilTheme::Dark);
  EXPECT_EQ(ui_.host().theme(), QuorvilTheme::Dark);
  EXPECT_FALSE(ui_.shown("Dark", "radio"));
  EXPECT_FALSE(ui_.shown("Zoom in", "menu_item")) << "the whole menu closed";

  ASSERT_TRUE(ui_.click("View", "menu"));
  ASSERT_TRUE(ui_.click("Theme", "menu"));
  ASSERT_TRUE(ui_.click("Light", "radio"));
  ui_.frame();
  EXPECT_EQ(app.settings().theme, QuorvilTheme::Light);
  EXPECT_EQ(ui_.host().theme(), QuorvilTheme::Light);
}

TEST_F(MenuBar, SidebarFlipsTheSidePanel) {
  LogViewerApp& app = start();
  ASSERT_TRUE(app.nav_open());
  ASSERT_TRUE(ui_.click("View", "menu"));
  ASSERT_TRUE(ui_.click("Sidebar", "menu_item"));
  ui_.frame();
  EXPECT_FALSE(app.nav_open());
  EXPECT_FALSE(ui_.shown("Zoom in", "menu_item")) << "the menu closed";
  ui_.frames(10);
  EXPECT_FALSE(ui_.shown("body of Context"));
  ASSERT_TRUE(ui_.click("View", "menu"));
  ASSERT_TRUE(ui_.click("Sidebar", "menu_item"));
  EXPECT_TRUE(app.nav_open());
  ui_.frames(10);
  EXPECT_TRUE(ui_.shown("body of Context"));
}

TEST_F(MenuBar, CloseActiveTabClosesTheShownOneAndWithoutTabsNothing) {
  LogViewerApp& app = start();
  ASSERT_TRUE(ui_.click("File", "menu"));
  ASSERT_TRUE(ui_.click("Close active tab", "menu_item"));
  ui_.frame();
  EXPECT_TRUE(journal_->events.empty());
  EXPECT_TRUE(ui_.shown("No logs loaded"));

  app.app_context().publish(msg::OpenFile{"a"});
  ui_.frame();
  app.app_context().publish(msg::OpenFile{"b"});
  ui_.frames(2);
  journal_->events.clear();
  ASSERT_TRUE(ui_.click("File", "menu"));
  ASSERT_TRUE(ui_.click("Close active tab", "menu_item"));
  ui_.frame();
  EXPECT_EQ(journal_->events, (std::vector<std::string>{"close:file:b", "drop:file:b"}));
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"file:a"}));
  ui_.frame();
  EXPECT_FALSE(ui_.shown("Exit", "menu_item")) << "the menu closed";
}

}  // namespace menu_bar_test
}  // namespace quorvil
