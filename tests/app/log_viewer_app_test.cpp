// Index: Fixture, Settings, Side panel, Opening files, Tabs and messages, Menus,
// Shutdown and the log.
#include "app/log_viewer_app.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/log_source.h"
#include "support/eventually.h"
#include "support/fake_log_sources.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui/fake_pane.h"
#include "support/ui/gated_dialogs.h"
#include "support/ui/ui_driver.h"

namespace quorvil {
namespace log_viewer_app_test {

using testing::eventually;
using testing::fake_log_sources;
using testing::FakeLogServiceState;
using testing::FakeLogTab;
using testing::FakePane;
using testing::GatedDialogs;
using testing::kCtrl;
using testing::LogCapture;
using testing::PaneJournal;
using testing::UiDriver;

// [SECTION] Fixture

// Fixed ids, so that runs compare.
UuidSource counting_ids() {
  auto n = std::make_shared<unsigned>(0);
  return [n] {
    Uuid id{};
    id.data[15] = static_cast<std::uint8_t>(++*n);
    return id;
  };
}

class AppTest : public ::testing::Test {
 protected:
  AppStartup startup() {
    AppStartup s;
    s.storage = &store_;
    s.make_service = [state = service_](bool demo) -> Result<LogSources> {
      state->destroyed = false;
      demo_asked_ = demo;
      return fake_log_sources(state);
    };
    s.dialogs = dialogs_;
    s.ids = counting_ids();
    s.parts.namespace_pane = [this](AppContext& ctx) {
      namespace_subscription_ = ctx.subscribe().id();
      return std::make_unique<FakePane>("Context", journal_);
    };
    s.parts.pod_pane = [this](AppContext& ctx) {
      pod_subscription_ = ctx.subscribe().id();
      return std::make_unique<FakePane>("Pods", journal_);
    };
    s.parts.new_log_tab = [this](AppContext&) { return std::make_unique<FakeLogTab>(journal_); };
    return s;
  }

  LogViewerApp& start(AppStartup s) {
    auto created = LogViewerApp::create(ui_.host(), std::move(s));
    EXPECT_TRUE(created.ok());
    app_ = std::move(created).value();
    ui_.set_scene([this] { app_->update(ui_.host()); });
    return *app_;
  }
  LogViewerApp& start() { return start(startup()); }

  std::vector<std::string> tab_titles() { return ui_.labels("tab"); }

  UiDriver ui_;
  MemoryKeyValueStore store_;
  std::shared_ptr<FakeLogServiceState> service_ = std::make_shared<FakeLogServiceState>();
  std::shared_ptr<GatedDialogs> dialogs_ = std::make_shared<GatedDialogs>();
  std::shared_ptr<PaneJournal> journal_ = std::make_shared<PaneJournal>();
  static inline bool demo_asked_ = false;
  std::uint64_t namespace_subscription_ = 0, pod_subscription_ = 0;
  std::unique_ptr<LogViewerApp> app_;
};

// [SECTION] Settings

TEST_F(AppTest, FirstStartUsesTheDefaultsAndStartsTheUpdateCheck) {
  LogViewerApp& app = start();
  const AppConfig& c = app.settings();
  EXPECT_EQ(c.version, 4);
  EXPECT_EQ(c.theme, QuorvilTheme::Light);
  ASSERT_EQ(c.saved_searches.size(), 2u);
  EXPECT_EQ(c.saved_searches[0].name, "Errors");
  EXPECT_EQ(c.column_separator, (ColumnSeparatorConfig{SeparatorType::Space, 4}));
  ASSERT_TRUE(c.device_id.has_value());
  EXPECT_EQ(service_->update_checks, 1);
  EXPECT_EQ(service_->update_device_id, c.device_id);
  // Subscriptions in the order of construction: the application, the two side panes, the central
  // panel.
  EXPECT_EQ(app.subscription().id(), 1u);
  EXPECT_EQ(namespace_subscription_, 2u);
  EXPECT_EQ(pod_subscription_, 3u);
  EXPECT_EQ(app.central_subscription().id(), 4u);
  EXPECT_TRUE(app.nav_open());
  EXPECT_FALSE(demo_asked_);
}

TEST_F(AppTest, StoredSettingsAreUpgradedAndAppliedToTheWindow) {
  AppConfig stored = default_app_config(counting_ids());
  stored.version = 0;
  stored.saved_searches[0].color = Rgba{1, 2, 3, 255};
  stored.theme = QuorvilTheme::Dark;
  stored.zoom_factor = 1.5f;
  store_.set_string("config", serialize_app_config(stored).value());
  LogViewerApp& app = start();
  EXPECT_EQ(app.settings().version, 4);
  EXPECT_EQ(app.settings().saved_searches[0].color, (Rgba{233, 64, 64, 255}));
  ui_.frame();
  EXPECT_FLOAT_EQ(ui_.host().zoom(), 1.5f);
  EXPECT_EQ(ui_.host().theme(), QuorvilTheme::Dark);
  EXPECT_FLOAT_EQ(*app.settings().zoom_factor, 1.5f);
}

TEST_F(AppTest, UnreadableStoredSettingsAreKeptAsideNotOverwritten) {
  store_.set_string("config", "(version: 4, this is not readable");
  LogViewerApp& app = start();
  EXPECT_EQ(app.settings().saved_searches.size(), 2u);
  app.save(store_);
  int kept = 0;
  for (const auto& [key, value] : store_.entries()) {
    if (key.rfind("config.unreadable-", 0) == 0) {
      ++kept;
      EXPECT_EQ(value, "(version: 4, this is not readable");
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(deserialize_app_config(*store_.get_string("config")).ok());
}

TEST_F(AppTest, TheZoomInUseReachesTheSettingsAndTheSave) {
  LogViewerApp& app = start();
  EXPECT_FALSE(app.settings().zoom_factor.has_value());
  ui_.frame();
  EXPECT_FLOAT_EQ(*app.settings().zoom_factor, 1.0f);
  ui_.press(GLFW_KEY_EQUAL, kCtrl);
  ui_.frame();
  EXPECT_FLOAT_EQ(*app.settings().zoom_factor, 1.1f);
  app.save(store_);
  EXPECT_FLOAT_EQ(*deserialize_app_config(*store_.get_string("config"))->zoom_factor, 1.1f);
}

// [SECTION] Side panel

TEST_F(AppTest, TheSidePanelExistsInDemoModeAndOutsideIt) {
  // Without a usable kubeconfig the panel stays: its Context pane says why.
  for (const bool demo : {true, false}) {
    SCOPED_TRACE(demo);
    AppStartup s = startup();
    s.demo = demo;
    LogViewerApp& app = start(std::move(s));
    EXPECT_EQ(demo_asked_, demo);
    EXPECT_TRUE(app.nav_enabled());
    ui_.frames(2);
    EXPECT_TRUE(ui_.shown("body of Context"));
    ASSERT_TRUE(ui_.click("View", "menu"));
    EXPECT_TRUE(ui_.shown("Sidebar", "menu_item"));
    ui_.click_at({1000, 500});  // closes the menu
    app_.reset();
  }
}

TEST_F(AppTest, CtrlOneSlidesTheSidePanelOutAndIn) {
  LogViewerApp& app = start();
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("body of Context"));
  ImGuiWindow* nav = ImGui::FindWindowByName("nav");
  ASSERT_NE(nav, nullptr);
  EXPECT_FLOAT_EQ(nav->Size.x, 400);
  ui_.press(GLFW_KEY_1, kCtrl);
  EXPECT_FALSE(app.nav_open());
  // Sliding: an empty panel, narrower each frame, then none.
  ui_.frame();
  EXPECT_FALSE(ui_.shown("body of Context"));
  EXPECT_LT(ImGui::FindWindowByName("nav")->Size.x, 400);
  EXPECT_TRUE(ui_.host().needs().continuous);
  ui_.frames(6);
  EXPECT_FALSE(ImGui::FindWindowByName("nav")->Active);
  ui_.press(GLFW_KEY_1, kCtrl);
  ui_.frames(8);
  EXPECT_TRUE(ui_.shown("body of Context"));
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("nav")->Size.x, 400);
}

TEST_F(AppTest, TheSidePanelKeepsItsWidthBetween300And600) {
  LogViewerApp& app = start();
  ui_.frames(2);
  const float edge = 400 - 2;
  ui_.drag({edge, 300}, {edge + 500, 300});
  EXPECT_FLOAT_EQ(app.nav_width(), 600);
  ui_.frame();
  ui_.drag({600 - 2, 300}, {20, 300});
  EXPECT_FLOAT_EQ(app.nav_width(), 300);
}

// [SECTION] Opening files

TEST_F(AppTest, NoLogsLoadedFromTheSecondFrame) {
  start();
  ui_.frame();
  EXPECT_FALSE(ui_.shown("No logs loaded"));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("No logs loaded", "heading"));
}

TEST_F(AppTest, OnlyTheFirstCommandLineArgumentOpens) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {
      {{"/tmp/first.log", "/tmp/second.log"}, {"file:/tmp/first.log"}},
      {{}, {}},
      {{"/tmp/\xff.log", "/tmp/second.log"}, {}},  // not valid text: skipped
  };
  for (const Case& c : cases) {
    AppStartup s = startup();
    s.args = c.args;
    start(std::move(s));
    LogCapture log;
    ui_.frames(3);
    EXPECT_EQ(tab_titles(), c.tabs);
    std::vector<std::string> loading;
    for (const auto& t : c.tabs) loading.push_back("Loading log from path: " + t.substr(5));
    EXPECT_EQ(log.messages("quorvil::log_main_view"), loading);
    app_.reset();
  }
}

TEST(DemoSwitch, AnyValidTextTurnsDemoModeOn) {
  struct Case {
    const char* value;
    bool demo;
  };
  const Case cases[] = {{nullptr, false}, {"", true}, {"1", true}, {"no", true}, {"\xff", false}};
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      setenv("QUORVIL_DEMO", c.value, 1);
    } else {
      unsetenv("QUORVIL_DEMO");
    }
    EXPECT_EQ(demo_requested(), c.demo) << (c.value ? c.value : "(unset)");
  }
  unsetenv("QUORVIL_DEMO");
}

TEST_F(AppTest, DroppedFilesOpenOneTabPerFrameWithTheDefaultSearches) {
  LogViewerApp& app = start();
  ui_.frames(2);
  ui_.host().add_dropped_file("/logs/a.log");
  ui_.host().add_dropped_file("/logs/\xfe.log");  // not valid text: skipped
  ui_.host().add_dropped_file("/logs/b.log");
  ui_.frame();
  EXPECT_EQ(app.logs_tree().pane_count(), 1u);
  ui_.frame();
  EXPECT_EQ(app.logs_tree().pane_count(), 2u);
  ui_.frame();
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"file:/logs/a.log", "file:/logs/b.log"}));
  auto* tab = dynamic_cast<FakeLogTab*>(
      app.logs_tree().pane(app.logs_tree().layout().pane_ids().front())->get());
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->default_searches.size(), 1u);  // "Errors" is the default one
  EXPECT_EQ(tab->default_searches[0].name, "Errors");
}

TEST_F(AppTest, OpenShowsTheDialogAndACancelOpensNothing) {
  LogViewerApp& app = start();
  ui_.frames(2);
  ui_.press(GLFW_KEY_O, kCtrl);
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  EXPECT_EQ(dialogs_->last_kind(), DialogKind::Open);
  EXPECT_TRUE(dialogs_->last_filters().empty());
  dialogs_->answer(std::nullopt);
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return !app.app_context().files.dialog_open();
  }));
  ui_.frames(2);
  EXPECT_EQ(app.logs_tree().pane_count(), 0u);

  ASSERT_TRUE(ui_.click("File", "menu"));
  ASSERT_TRUE(ui_.click("Open file", "menu_item"));
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return dialogs_->open();
  }));
  EXPECT_EQ(dialogs_->shown(), 2);
  dialogs_->answer("/logs/chosen.log");
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return app.logs_tree().pane_count() == 1;
  }));
  ui_.frames(2);
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"file:/logs/chosen.log"}));
}

// The open dialog waits on a thread of its own: the window draws on meanwhile, toasts
// come and go, and a second Ctrl+O is refused instead of stacking a second dialog.
TEST_F(AppTest, TheWindowDrawsOnWhileTheOpenDialogIsOpen) {
  LogViewerApp& app = start();
  ui_.frames(2);
  ui_.press(GLFW_KEY_O, kCtrl);
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  app.app_context().toasts.info("Still drawing");
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Still drawing", "toast_info"));
  ui_.press(GLFW_KEY_O, kCtrl);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("A file dialog is open already", "toast_info"));
  EXPECT_EQ(dialogs_->shown(), 1);

  dialogs_->answer("/logs/a.log");
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return app.logs_tree().pane_count() == 1;
  }));
}

TEST_F(AppTest, TheProgramsEndClosesAnOpenHelperDialog) {
  start();
  ui_.frames(2);
  ui_.press(GLFW_KEY_O, kCtrl);
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  app_.reset();  // joins the dialog's thread, which the cancel lets go
  EXPECT_TRUE(dialogs_->cancelled());
  EXPECT_FALSE(dialogs_->open());
}

TEST_F(AppTest, WithoutAHelperTheWindowsOwnDialogOpensAFile) {
  testing::TempDir no_tools;
  testing::TempDir logs;
  const std::string path = logs.write("app.log", "hello\n");
  AppStartup s = startup();
  s.dialogs = std::make_shared<NativeFileDialogs>(no_tools.path().string());
  LogViewerApp& app = start(std::move(s));
  ui_.frames(2);
  ui_.press(GLFW_KEY_O, kCtrl);
  ui_.frames(3);
  ASSERT_TRUE(ui_.shown("File name", "text_field"));
  ui_.type(logs.path().string());
  ui_.press(GLFW_KEY_ENTER);
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("app.log", "selectable"));
  ASSERT_TRUE(ui_.click("Open", "button"));
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("File name", "text_field"));
  ASSERT_EQ(app.logs_tree().pane_count(), 1u);
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"file:" + path}));
}

// [SECTION] Tabs and messages

TEST_F(AppTest, CtrlWClosesTheShownTab) {
  LogViewerApp& app = start();
  ui_.press(GLFW_KEY_W, kCtrl);  // nothing open: nothing happens
  EXPECT_TRUE(journal_->events.empty());
  app.app_context().publish(msg::OpenFile{"a"});
  ui_.frame();
  app.app_context().publish(msg::OpenFile{"b"});
  ui_.frames(2);
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"file:a", "file:b"}));
  EXPECT_TRUE(ui_.find("file:b", "tab")->active);
  journal_->events.clear();
  ui_.press(GLFW_KEY_W, kCtrl);
  ui_.frame();
  EXPECT_EQ(journal_->events, (std::vector<std::string>{"close:file:b", "drop:file:b"}));
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"file:a"}));
  EXPECT_TRUE(ui_.find("file:a", "tab")->active);
  EXPECT_TRUE(ui_.shown("tab file:a"));
}

TEST_F(AppTest, LoadSelectedPodsOpensALiveTab) {
  LogViewerApp& app = start();
  PodData p;
  p.name = "web-1";
  app.app_context().publish(msg::LoadSelectedPods{LoadPodsData{{p}, 1800, "dev", false}});
  ui_.frames(2);
  EXPECT_EQ(tab_titles(), (std::vector<std::string>{"pods:web-1,"}));
}

TEST_F(AppTest, QuitClosesTheWindowAndOtherMessagesAreDropped) {
  LogViewerApp& app = start();
  app.app_context().publish(msg::NamespacesSelected{});
  app.app_context().publish(msg::Quit{});
  ui_.frame();
  EXPECT_FALSE(ui_.host().close_requested());
  EXPECT_TRUE(ui_.host().needs().continuous);  // a message still waits
  ui_.frame();
  EXPECT_TRUE(ui_.host().close_requested());
}

TEST_F(AppTest, FileExitPublishesQuit) {
  start();
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("File", "menu"));
  ASSERT_TRUE(ui_.click("Exit", "menu_item"));
  ui_.frame();
  EXPECT_TRUE(ui_.host().close_requested());
}

// [SECTION] Menus

TEST_F(AppTest, ThemeMenuSwitchesAndStores) {
  LogViewerApp& app = start();
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("View", "menu"));
  ASSERT_TRUE(ui_.click("Theme", "menu"));
  ASSERT_TRUE(ui_.click("Dark", "radio"));
  ui_.frame();
  EXPECT_EQ(app.settings().theme, QuorvilTheme::Dark);
  EXPECT_EQ(ui_.host().theme(), QuorvilTheme::Dark);
  EXPECT_FALSE(ui_.shown("Dark", "radio"));  // the menu closed
}

TEST_F(AppTest, ZoomEntriesStepAndKeepTheMenuOpen) {
  start();
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("View", "menu"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui_.click("Zoom in", "menu_item"));
  ui_.frame();
  EXPECT_FLOAT_EQ(ui_.host().zoom(), 1.3f);
}

// [SECTION] Shutdown and the log

TEST_F(AppTest, TabsAndStreamsGoBeforeTheLogSource) {
  service_->on_destroy = [journal = journal_] { journal->events.push_back("drop:service"); };
  LogViewerApp& app = start();
  app.app_context().publish(msg::OpenFile{"a"});
  ui_.frames(2);
  journal_->events.clear();
  app_.reset();
  EXPECT_EQ(journal_->events,
            (std::vector<std::string>{"drop:file:a", "drop:Pods", "drop:Context", "drop:service"}));
}

TEST_F(AppTest, TheSettingsTextAndProxyNeverReachTheLog) {
  AppConfig stored = default_app_config(counting_ids());
  stored.proxy_config = ProxyConfig{true, "http://user:secret@proxy:3128"};
  store_.set_string("config", serialize_app_config(stored).value());
  logging::set_filter(*logging::LevelFilter::parse("trace"));
  LogCapture log;
  LogViewerApp& app = start();
  ui_.frames(3);
  app.save(store_);
  app_.reset();
  EXPECT_FALSE(log.has("secret"));
  EXPECT_FALSE(log.has("proxy:3128"));
}

}  // namespace log_viewer_app_test
}  // namespace quorvil
