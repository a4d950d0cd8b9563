// Index: Update notice, About window, Settings window, Placement and Escape.
//
// The update notice, the About window and the Settings window, driven through
// the whole application on the headless driver.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <set>
#include <string>
#include <vector>

#include "app/log_viewer_app.h"
#include "support/fake_log_sources.h"
#include "support/log_capture.h"
#include "support/ui/fake_pane.h"
#include "support/ui/ui_driver.h"

namespace quorvil {
namespace app_windows_test {

using testing::fake_log_sources;
using testing::FakeLogServiceState;
using testing::LogCapture;
using testing::UiDriver;

constexpr const char* kDownloadPage = "https://quorvil.test/download/";

// A settings storage whose writes end as the test says.
class ScriptedStore final : public KeyValueStore {
 public:
  std::optional<std::string> get_string(std::string_view key) const override {
    return entries.get_string(key);
  }
  void set_string(std::string_view key, std::string value) override {
    entries.set_string(key, std::move(value));
  }
  void remove(std::string_view key) override { entries.remove(key); }
  std::uint64_t flush() override {
    flushed.push_back(entries.get_string(kConfigKey).value_or(""));
    return flushed.size();
  }
  StoreWrite write_state(std::uint64_t ticket) const override {
    return ticket == 0 ? StoreWrite::Written : outcome;
  }

  MemoryKeyValueStore entries;
  StoreWrite outcome = StoreWrite::Written;
  std::vector<std::string> flushed;  // the stored settings text at each flush
};

UpdateCheckResponse reply(std::string current, std::optional<std::string> msg = std::nullopt) {
  return UpdateCheckResponse{std::move(current), std::move(msg)};
}

class AppWindowsTest : public ::testing::Test {
 protected:
  LogViewerApp& start() {
    app_.reset();
    AppStartup s;
    s.storage = &store_;
    s.make_service = [state = service_](bool) -> Result<LogSources> {
      return fake_log_sources(state);
    };
    s.download_url = kDownloadPage;
    s.open_web = [this](const std::string& url) { opened_.push_back(url); };
    auto created = LogViewerApp::create(ui_.host(), std::move(s));
    EXPECT_TRUE(created.ok());
    app_ = std::move(created).value();
    ui_.set_scene([this] { app_->update(ui_.host()); });
    return *app_;
  }

  // The start-up check's answer (the first check of the newest start).
  void answer_startup(Result<UpdateCheckResponse> answer) {
    ASSERT_FALSE(service_->update_senders.empty());
    service_->update_senders[first_sender_].send(std::move(answer));
  }
  // Starts the application afresh; its start-up check is the next sender.
  LogViewerApp& restart() {
    first_sender_ = service_->update_senders.size();
    return start();
  }

  bool notice_shown() const { return ui_.shown("Skip this version", "button"); }

  void open_help(const char* entry) {
    ASSERT_TRUE(ui_.click("Help", "menu"));
    ASSERT_TRUE(ui_.click(entry, "menu_item"));
    ui_.frames(2);
  }

  // The name of the top window under the point, as the next frame sees it.
  std::string window_at(ImVec2 pos) {
    ui_.move_mouse(pos);
    ui_.frame();
    ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    return hovered != nullptr ? hovered->RootWindow->Name : "";
  }
  ImVec2 window_center(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    EXPECT_NE(w, nullptr) << name;
    if (w == nullptr) return {0, 0};
    return {w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2};
  }

  UiDriver ui_;
  ScriptedStore store_;
  std::shared_ptr<FakeLogServiceState> service_ = std::make_shared<FakeLogServiceState>();
  std::vector<std::string> opened_;
  std::size_t first_sender_ = 0;
  std::unique_ptr<LogViewerApp> app_;
};

// [SECTION] Update notice

TEST_F(AppWindowsTest, NoticeIsShownOnlyForANewerVersionNotSkipped) {
  struct Case {
    const char* name;
    std::optional<std::string> current;  // none: the check failed
    bool skipped;
    bool shown;
  };
  const Case cases[] = {
      {"newer", "1.7.0", false, true},
      {"newer by number, not by text", "1.10.0", false, true},
      {"equal", "1.6.0", false, false},
      {"older", "1.5.9", false, false},
      {"pre-release of the own version", "1.6.0-beta", false, false},
      {"unparsable", "latest", false, true},
      {"skipped", "1.7.0", true, false},
      {"error", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    if (c.skipped) {
      AppConfig stored = default_app_config();
      stored.suppress_version_check = std::set<std::string>{*c.current};
      store_.set_string(kConfigKey, serialize_app_config(stored).value());
    } else {
      store_.remove(kConfigKey);
    }
    restart();
    ui_.frames(2);
    EXPECT_FALSE(notice_shown()) << c.name << ": before the reply";
    if (c.current) {
      answer_startup(reply(*c.current));
    } else {
      answer_startup(Error("no network"));
    }
    ui_.frames(2);
    EXPECT_EQ(notice_shown(), c.shown) << c.name;
    if (c.shown) {
      EXPECT_TRUE(ui_.shown("Download version: " + *c.current, "link")) << c.name;
      EXPECT_TRUE(ui_.shown("(Your current version is: 1.6.0)", "text")) << c.name;
      EXPECT_TRUE(ui_.shown("Remind me later", "button")) << c.name;
    }
  }
}

TEST_F(AppWindowsTest, NoticeShowsTheMessageAboveTheLinkAndTheButtonsRightToLeft) {
  start();
  answer_startup(reply("1.7.0", "Faster tabs"));
  ui_.frames(2);
  const auto* message = ui_.find("Faster tabs", "text");
  const auto* link = ui_.find("Download version: 1.7.0", "link");
  ASSERT_NE(message, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_LT(message->max.y, link->min.y + 1);
  const auto* skip = ui_.find("Skip this version", "button");
  const auto* later = ui_.find("Remind me later", "button");
  ASSERT_NE(skip, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_LT(later->max.x, skip->min.x);
  EXPECT_FLOAT_EQ(later->center().y, skip->center().y);
  // Without a message the link is the first line under the strip.
  restart();
  answer_startup(reply("1.7.0"));
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Faster tabs"));
  ASSERT_NE(ui_.find("Download version: 1.7.0", "link"), nullptr);
}

TEST_F(AppWindowsTest, SkipThisVersionKeepsItSkippedAcrossStarts) {
  LogViewerApp& app = start();
  ASSERT_FALSE(app.settings().suppress_version_check.has_value());
  answer_startup(reply("1.7.0"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Skip this version", "button"));
  ui_.frames(2);
  EXPECT_FALSE(notice_shown());
  EXPECT_EQ(app.settings().suppress_version_check, (std::set<std::string>{"1.7.0"}));
  EXPECT_FALSE(app.update_notifier().open);
  app.save(store_);

  restart();
  answer_startup(reply("1.7.0"));
  ui_.frames(3);
  EXPECT_FALSE(notice_shown());
  // A still newer version is offered again.
  restart();
  answer_startup(reply("1.8.0"));
  ui_.frames(2);
  EXPECT_TRUE(notice_shown());
}

TEST_F(AppWindowsTest, RemindMeLaterClosesForThisRunOnly) {
  LogViewerApp& app = start();
  answer_startup(reply("1.7.0"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Remind me later", "button"));
  ui_.frames(3);
  EXPECT_FALSE(notice_shown());
  EXPECT_FALSE(app.settings().suppress_version_check.has_value());
  app.save(store_);

  restart();
  answer_startup(reply("1.7.0"));
  ui_.frames(2);
  EXPECT_TRUE(notice_shown());
}

TEST_F(AppWindowsTest, LinkOpensTheConfiguredPageNeverOneFromTheReply) {
  start();
  // Texts of the reply are shown as they are, never as a format string.
  answer_startup(reply("https://elsewhere.test/%s%n", "Get it at https://elsewhere.test %d%n"));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Get it at https://elsewhere.test %d%n", "text"));
  ASSERT_TRUE(ui_.click("Download version: https://elsewhere.test/%s%n", "link"));
  EXPECT_EQ(opened_, std::vector<std::string>{kDownloadPage});
}

TEST_F(AppWindowsTest, LongReplyTextsAreShownCut) {
  start();
  const std::string version = "1.7.0-" + std::string(200, 'a');
  answer_startup(reply(version, std::string(5000, 'm')));
  ui_.frames(2);
  const std::vector<std::string> links = ui_.labels("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], "Download version: " + version.substr(0, 64) + "\u2026");
  EXPECT_TRUE(ui_.shown(std::string(300, 'm') + "\u2026", "text"));
}

TEST_F(AppWindowsTest, NoticeAndAboutStayAboveTheCentralPanel) {
  start();
  answer_startup(reply("1.7.0"));
  ui_.frames(2);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // A click on the central panel, away from the windows in the middle.
  const ImVec2 panel{display.x - 40, display.y - 40};
  ui_.click_at(panel);
  ui_.frames(2);
  EXPECT_EQ(window_at(window_center("New version available")), "New version available");
  ASSERT_TRUE(ui_.click("Remind me later", "button"));
  ui_.frames(2);

  open_help("About");
  ui_.click_at(panel);
  ui_.frames(2);
  EXPECT_EQ(window_at(window_center("About")), "About");
  ASSERT_TRUE(ui_.shown("Version: 1.6.0", "text"));

  app_->about_view().open = false;
  open_help("Settings");
  ui_.click_at(panel);
  ui_.frames(2);
  EXPECT_EQ(window_at(window_center("Settings")), "Settings");
  EXPECT_TRUE(ui_.shown("Proxy configuration", "heading"));
}

// [SECTION] About window

TEST_F(AppWindowsTest, AboutShowsTheResultOfItsOwnCheck) {
  struct Case {
    const char* current;
    const char* line;  // the result line
    bool link;
  };
  const Case cases[] = {
      {"1.7.0", "Download version: 1.7.0", true},   {"1.6.0", "Quorvil is up to date", false},
      {"1.5.9", "Quorvil is up to date", false},    {"1.6.0-beta", "Quorvil is up to date", false},
      {"latest", "Download version: latest", true},
  };
  for (const Case& c : cases) {
    restart();
    ui_.frames(2);
    open_help("About");
    // The start-up check and the About window's own.
    ASSERT_EQ(service_->update_senders.size(), first_sender_ + 2) << c.current;
    EXPECT_TRUE(ui_.shown("Quorvil", "heading"));
    EXPECT_TRUE(ui_.shown("Version: 1.6.0", "text"));
    EXPECT_TRUE(ui_.shown(std::string(kLegalNotice), "text"));
    // While the check runs there is no result line.
    EXPECT_TRUE(ui_.labels("link").empty());
    EXPECT_FALSE(ui_.shown("Quorvil is up to date"));
    service_->update_senders.back().send(reply(c.current));
    ui_.frames(2);
    EXPECT_TRUE(ui_.shown(c.line, c.link ? "link" : "text")) << c.current;
  }
  // The About link opens the configured page as well.
  restart();
  ui_.frames(2);
  open_help("About");
  service_->update_senders.back().send(reply("1.7.0"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Download version: 1.7.0", "link"));
  EXPECT_EQ(opened_, std::vector<std::string>{kDownloadPage});
}

TEST_F(AppWindowsTest, AboutChecksOncePerRunAndShowsNothingForAFailedCheck) {
  LogViewerApp& app = start();
  ui_.frames(2);
  EXPECT_FALSE(app.about_view().window_pos.has_value());
  open_help("About");
  EXPECT_EQ(service_->update_checks, 2);
  EXPECT_EQ(service_->update_device_id, app.settings().device_id);
  service_->update_senders.back().send(Error("no network"));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Version: 1.6.0", "text"));
  EXPECT_TRUE(ui_.labels("link").empty());
  EXPECT_FALSE(ui_.shown("Quorvil is up to date"));
  // Closed and opened again: no second check.
  app.about_view().open = false;
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Version: 1.6.0"));
  EXPECT_TRUE(app.about_view().window_pos.has_value());
  open_help("About");
  EXPECT_EQ(service_->update_checks, 2);
  EXPECT_TRUE(ui_.shown("Version: 1.6.0", "text"));
}

// [SECTION] Settings window

TEST_F(AppWindowsTest, SettingsOpenWithTheDefaultsOnAFirstRun) {
  LogViewerApp& app = start();
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Proxy configuration"));
  open_help("Settings");
  EXPECT_TRUE(ui_.shown("Proxy configuration", "heading"));
  EXPECT_TRUE(ui_.shown("Save file configuration", "heading"));
  EXPECT_TRUE(ui_.shown("Proxy URL", "text_field"));
  const auto* use_proxy = ui_.find("Use proxy", "checkbox");
  ASSERT_NE(use_proxy, nullptr);
  EXPECT_FALSE(use_proxy->active);
  EXPECT_TRUE(ui_.shown("Separator", "combo"));
  EXPECT_TRUE(ui_.shown("Separator count", "drag"));
  EXPECT_EQ(app.settings_view().edit, (SettingsEdit{"", false, SeparatorType::Space, 4}));
  // "Close" at the left, "Save" at the right.
  const auto* close = ui_.find("Close", "button");
  const auto* save = ui_.find("Save", "button");
  ASSERT_NE(close, nullptr);
  ASSERT_NE(save, nullptr);
  EXPECT_LT(close->max.x, save->min.x);
}

TEST_F(AppWindowsTest, SaveWritesAtOnceAndToastsOnlyAfterTheWrite) {
  struct Case {
    const char* name;
    std::vector<StoreWrite> outcomes;  // what the store answers, frame after frame
    const char* toast_kind;
    const char* toast;
  };
  const Case cases[] = {
      {"written", {StoreWrite::Written}, "toast_success", "Settings saved"},
      {"written later",
       {StoreWrite::Pending, StoreWrite::Pending, StoreWrite::Written},
       "toast_success",
       "Settings saved"},
      {"failed", {StoreWrite::Failed}, "toast_error", "Settings could not be saved"},
      {"failed later",
       {StoreWrite::Pending, StoreWrite::Failed},
       "toast_error",
       "Settings could not be saved"},
  };
  for (const Case& c : cases) {
    store_.flushed.clear();
    store_.remove(kConfigKey);
    LogViewerApp& app = restart();
    ui_.frames(2);
    open_help("Settings");
    app.settings_view().edit = SettingsEdit{"http://proxy.test:3128", true, SeparatorType::Pipe, 3};
    store_.outcome = c.outcomes.front();
    ASSERT_TRUE(ui_.click("Save", "button"));
    // Saved into the settings and handed to the storage in the same frame.
    EXPECT_EQ(app.settings().proxy_config, (ProxyConfig{true, "http://proxy.test:3128"})) << c.name;
    EXPECT_EQ(app.settings().column_separator, (ColumnSeparatorConfig{SeparatorType::Pipe, 3}));
    ASSERT_EQ(store_.flushed.size(), 1u) << c.name;
    const auto stored = deserialize_app_config(store_.flushed[0]);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->proxy_config, app.settings().proxy_config);
    EXPECT_EQ(stored->column_separator, app.settings().column_separator);
    EXPECT_FALSE(app.settings_view().open);
    for (std::size_t i = 1; i < c.outcomes.size(); ++i) {
      EXPECT_TRUE(ui_.labels("toast_success").empty()) << c.name << " frame " << i;
      EXPECT_TRUE(ui_.labels("toast_error").empty()) << c.name << " frame " << i;
      store_.outcome = c.outcomes[i];
      ui_.frame();
    }
    ui_.frame();
    EXPECT_EQ(ui_.labels(c.toast_kind), std::vector<std::string>{c.toast}) << c.name;
    const char* other =
        std::string(c.toast_kind) == "toast_success" ? "toast_error" : "toast_success";
    EXPECT_TRUE(ui_.labels(other).empty()) << c.name;
  }
}

TEST_F(AppWindowsTest, SaveWithoutAStorageIsAnError) {
  AppStartup s;
  s.make_service = [state = service_](bool) -> Result<LogSources> {
    return fake_log_sources(state);
  };
  auto created = LogViewerApp::create(ui_.host(), std::move(s));
  ASSERT_TRUE(created.ok());
  app_ = std::move(created).value();
  ui_.set_scene([this] { app_->update(ui_.host()); });
  ui_.frames(2);
  open_help("Settings");
  ASSERT_TRUE(ui_.click("Save", "button"));
  ui_.frame();
  EXPECT_EQ(ui_.labels("toast_error"), std::vector<std::string>{"Settings could not be saved"});
  EXPECT_TRUE(ui_.labels("toast_success").empty());
}

TEST_F(AppWindowsTest, CloseReloadsAndTheTitleBarKeepsTheEdits) {
  struct Case {
    const char* name;
    std::optional<ProxyConfig> stored_proxy;
    std::optional<ColumnSeparatorConfig> stored_separator;
    SettingsEdit after_close;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, {"", false, SeparatorType::Space, 4}},
      {"stored",
       ProxyConfig{true, "http://stored:1"},
       ColumnSeparatorConfig{SeparatorType::Comma, 2},
       {"http://stored:1", true, SeparatorType::Comma, 2}},
  };
  for (const Case& c : cases) {
    AppConfig stored = default_app_config();
    stored.proxy_config = c.stored_proxy;
    stored.column_separator = c.stored_separator;
    store_.set_string(kConfigKey, serialize_app_config(stored).value());
    LogViewerApp& app = restart();
    ui_.frames(2);
    open_help("Settings");
    EXPECT_EQ(app.settings_view().edit, c.after_close) << c.name;
    const SettingsEdit edits{"http://edited:2", !c.after_close.use_proxy, SeparatorType::Tab, 9};

    // The title bar's close button only closes: reopened, the edits are there.
    app.settings_view().edit = edits;
    app.settings_view().open = false;
    ui_.frames(2);
    EXPECT_FALSE(ui_.shown("Proxy configuration"));
    open_help("Settings");
    EXPECT_EQ(app.settings_view().edit, edits) << c.name;

    // "Close" drops them and stores nothing.
    const std::size_t flushes = store_.flushed.size();
    ASSERT_TRUE(ui_.click("Close", "button"));
    ui_.frames(2);
    EXPECT_FALSE(app.settings_view().open);
    EXPECT_EQ(app.settings_view().edit, c.after_close) << c.name;
    EXPECT_EQ(app.settings().proxy_config, c.stored_proxy) << c.name;
    EXPECT_EQ(store_.flushed.size(), flushes);
    EXPECT_TRUE(ui_.labels("toast_success").empty());
  }
}

TEST_F(AppWindowsTest, TypedProxyIsSavedButNeverLogged) {
  LogCapture log;
  LogViewerApp& app = start();
  ui_.frames(2);
  open_help("Settings");
  ASSERT_TRUE(ui_.click("Proxy URL", "text_field"));
  ui_.type("http://user:s3cret@proxy.test:3128");
  ASSERT_TRUE(ui_.click("Use proxy", "checkbox"));
  ASSERT_TRUE(ui_.click("Save", "button"));
  ui_.frames(2);
  EXPECT_EQ(app.settings().proxy_config, (ProxyConfig{true, "http://user:s3cret@proxy.test:3128"}));
  EXPECT_EQ(ui_.labels("toast_success"), std::vector<std::string>{"Settings saved"});
  EXPECT_FALSE(log.has("s3cret"));
  for (const std::string& label : ui_.labels("toast_success"))
    EXPECT_EQ(label.find("s3cret"), std::string::npos);
}

// "Save" refuses a proxy address that every Kubernetes call would then fail
// on, with a toast that names the fault and keeps the window open, and never
// repeats the address: it may hold a password.
TEST_F(AppWindowsTest, SaveRefusesAProxyAddressTheClientCannotUse) {
  const struct {
    const char* typed;
    const char* toast;  // the error toast; empty when saved
  } cases[] = {
      {"http://bob:s3cret@[::garbage",
       "Settings not saved: the proxy URL is not valid: Bad IPv6 address"},
      {"bob:s3cret@proxy.test:3128",
       "Settings not saved: the proxy URL has no scheme: write it as http://<server>:<port>"},
      {"socks5://bob:s3cret@proxy.test:1080",
       "Settings not saved: the proxy URL must start with http://: other kinds of proxy are not "
       "supported"},
      {"http://bob:s3cret@proxy.test:3128", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    LogCapture log;
    store_.flushed.clear();
    store_.remove(kConfigKey);
    LogViewerApp& app = restart();
    ui_.frames(2);
    open_help("Settings");
    ASSERT_TRUE(ui_.click("Proxy URL", "text_field"));
    ui_.type(c.typed);
    ASSERT_TRUE(ui_.click("Use proxy", "checkbox"));
    ASSERT_TRUE(ui_.click("Save", "button"));
    ui_.frames(2);
    if (*c.toast == '\0') {
      EXPECT_EQ(app.settings().proxy_config, (ProxyConfig{true, c.typed}));
      EXPECT_EQ(ui_.labels("toast_success"), std::vector<std::string>{"Settings saved"});
      EXPECT_TRUE(ui_.labels("toast_error").empty());
      EXPECT_FALSE(app.settings_view().open);
    } else {
      EXPECT_EQ(ui_.labels("toast_error"), std::vector<std::string>{c.toast});
      EXPECT_TRUE(ui_.labels("toast_success").empty());
      EXPECT_EQ(app.settings().proxy_config, std::nullopt);  // nothing stored
      EXPECT_TRUE(store_.flushed.empty());
      EXPECT_TRUE(app.settings_view().open);  // to mend the address
      EXPECT_EQ(app.settings_view().edit.proxy_url, c.typed);
    }
    EXPECT_FALSE(log.has("s3cret"));
  }
}

TEST_F(AppWindowsTest, StoredCountOutOfRangeIsWrittenBackInRange) {
  for (const auto& [stored_count, saved] : {std::pair<int, int>{0, 1}, {12, 10}}) {
    AppConfig stored = default_app_config();
    stored.column_separator =
        ColumnSeparatorConfig{SeparatorType::Semicolon, static_cast<std::uint8_t>(stored_count)};
    store_.set_string(kConfigKey, serialize_app_config(stored).value());
    LogViewerApp& app = restart();
    ui_.frames(2);
    open_help("Settings");
    ASSERT_TRUE(ui_.click("Save", "button"));
    ui_.frame();
    EXPECT_EQ(app.settings().column_separator,
              (ColumnSeparatorConfig{SeparatorType::Semicolon, static_cast<std::uint8_t>(saved)}))
        << stored_count;
  }
}

// [SECTION] Placement and Escape

TEST_F(AppWindowsTest, TitleBarsStayInsideTheMainWindowWhenItShrinks) {
  start();
  ui_.frames(2);
  for (const char* name : {"About", "Settings"}) {
    ui_.set_display({1600, 800});
    ui_.frames(1);
    open_help(name);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    ASSERT_NE(window, nullptr);
    // The user drags it to the bottom-right corner of the large window.
    ImGui::SetWindowPos(name, {1400, 700});
    ui_.frames(1);
    ui_.set_display({800, 600});
    ui_.frames(2);
    const ui::WidgetRecord* menu = ui_.find("Help", "menu");
    ASSERT_NE(menu, nullptr);
    const float title = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    EXPECT_GE(window->Pos.x, 0.0f) << name;
    EXPECT_LE(window->Pos.x + window->Size.x, 800.0f) << name;
    EXPECT_GE(window->Pos.y, menu->max.y) << name;  // never over the menu bar
    EXPECT_LE(window->Pos.y + title, 600.0f) << name;
    // Its close button is in view: a click on it closes the window.
    const ImVec2 close{window->Pos.x + window->Size.x - title / 2, window->Pos.y + title / 2};
    ui_.click_at(close);
    ui_.frames(1);
    EXPECT_FALSE(window->Active) << name;
  }
}

TEST_F(AppWindowsTest, EscapeClosesAboutAndSettings) {
  start();
  ui_.frames(2);
  open_help("About");
  ASSERT_TRUE(app_->about_view().open);
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_FALSE(app_->about_view().open);

  open_help("Settings");
  ASSERT_TRUE(ui_.shown("Proxy configuration", "heading"));
  // In the proxy field Escape first leaves the field, then closes the window.
  ASSERT_TRUE(ui_.click("Proxy URL", "text_field"));
  ui_.type("http://proxy:3128");
  ui_.press(GLFW_KEY_ENTER);
  ASSERT_TRUE(ui_.click("Proxy URL", "text_field"));
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_TRUE(ui_.shown("Proxy configuration", "heading"));
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_FALSE(ui_.shown("Proxy configuration", "heading"));
  // As with the title bar's button, the edit waits for the next opening.
  open_help("Settings");
  EXPECT_EQ(app_->settings_view().edit.proxy_url, "http://proxy:3128");
}

}  // namespace app_windows_test
}  // namespace quorvil
