// The application object the window drives: built once when the window exists
// (create), laid out every frame (update), and saved every 30 seconds and at
// exit (save).
//
// Index: Start-up, LogViewerApp, State, Tab operations (File menu and shortcuts).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/about_view.h"
#include "app/app_parts.h"
#include "app/log_source.h"
#include "app/settings_view.h"
#include "app/update_notice.h"
#include "core/blocking_work.h"
#include "core/key_value_store.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "core/uuid.h"
#include "model/config.h"
#include "sources/update/update_check_response.h"
#include "ui/app_context.h"
#include "ui/tiles.h"
#include "ui/ui_host.h"
#include "view/slide_animation.h"

namespace quorvil {

// [SECTION] Start-up

// The maker's download page ("download/" under the update service's address);
// empty when the build names no service.
std::string default_download_url();

// Opens a web address in the user's browser (only an https address), started
// through `run`: the log source's pool for blocking calls.
void open_in_browser(const std::string& url, const BlockingWork& run);

// What the program hands the application at start; tests fill it with fakes.
struct AppStartup {
  KeyValueStore* storage = nullptr;  // the settings storage, may be absent
  std::vector<std::string> args;     // the command-line arguments after the program's path
  bool demo = false;                 // QUORVIL_DEMO holds a valid text
  // Builds the log source (the demo one or the Kubernetes one), the file
  // opener and the update checker.
  std::function<Result<LogSources>(bool demo)> make_service;
  std::shared_ptr<FileDialogs> dialogs;
  UuidSource ids = new_uuid_v4;
  AppParts parts;
  // Where the update notice's and the About window's link lead, and how a
  // page is opened (none: open_in_browser on the log source's pool). Never an
  // address taken from a reply.
  std::string download_url = default_download_url();
  std::function<void(const std::string&)> open_web;
};

inline constexpr float kNavDefaultWidth = 400.0f;
inline constexpr float kNavMinWidth = 300.0f;
inline constexpr float kNavMaxWidth = 600.0f;

// [SECTION] LogViewerApp

class LogViewerApp {
 public:
  // Fails only when the log source's runtime cannot be built ("Could not
  // create runtime"), on which the program stops.
  static Result<std::unique_ptr<LogViewerApp>> create(ui::UiHost& host, AppStartup startup);
  // Log tabs and their streams go first, then the side panes, then the file
  // opener and the update checker, then the log source with its runtime.
  ~LogViewerApp();
  LogViewerApp(const LogViewerApp&) = delete;
  LogViewerApp& operator=(const LogViewerApp&) = delete;

  // Lays out one frame; call between ImGui::NewFrame and ImGui::Render.
  void update(ui::UiHost& host);
  // Stores the settings under "config"; an encoding failure keeps the old text.
  void save(KeyValueStore& storage);

  // [SECTION] State

  AppContext& app_context() { return *app_context_; }
  AppConfig& settings() { return *app_context_->settings; }
  ui::OwnedPaneTree& logs_tree() { return logs_tree_; }
  ui::OwnedPaneTree& sidebar_tree() { return sidebar_tree_; }
  bool nav_open() const { return nav_open_; }
  bool nav_enabled() const { return nav_enabled_; }
  float nav_width() const { return nav_width_; }
  UpdateNotifier& update_notifier() { return update_notifier_; }
  AboutView& about_view() { return about_view_; }
  SettingsView& settings_view() { return *settings_view_; }
  const Subscription& subscription() const { return subscription_; }
  const Subscription& central_subscription() const { return central_subscription_; }

  // [SECTION] Tab operations (File menu and shortcuts)

  void close_active_tab();
  void add_log_tab(std::unique_ptr<Pane> pane);

 private:
  LogViewerApp() = default;

  void handle_shortcuts();
  void draw_menu_panel(ui::UiHost& host, float height);
  void draw_menu_bar(ui::UiHost& host);
  float draw_nav_panel(ui::UiHost& host, float top);
  void draw_central_panel(ImVec2 min, ImVec2 max);
  void draw_windows(ui::UiHost& host);
  void poll_open_dialog();
  void open_download() const;
  void handle_central_message(AppMessage message);

  std::unique_ptr<AppContext> app_context_;
  // Beside the log source, which the bus owns; they run on its runtime.
  std::unique_ptr<FileOpener> file_opener_;
  std::unique_ptr<UpdateCheckService> update_checker_;
  Subscription subscription_;
  Subscription central_subscription_;
  std::optional<ui::DialogAnswer> open_dialog_;  // the open dialog's answer while it is open
  UpdateNotifier update_notifier_;
  AboutView about_view_;
  std::optional<SettingsView> settings_view_;
  KeyValueStore* storage_ = nullptr;
  std::string download_url_;
  std::function<void(const std::string&)> open_web_;
  ui::OwnedPaneTree sidebar_tree_{"sidebar"};
  ui::OwnedPaneTree logs_tree_{"logs"};
  bool nav_open_ = true;
  bool nav_enabled_ = false;
  float nav_width_ = kNavDefaultWidth;  // points, the panel's last full width
  SlideAnimation nav_slide_{true};
  AppParts parts_;
};

// The saved searches marked as default, in settings order.
std::vector<SavedSearch> default_searches(const AppConfig& config);

// Closes the tab shown: the last of the tree's active tiles. Afterwards some
// remaining tile becomes the active one.
void close_active_tab(ui::OwnedPaneTree& tree, AppContext& bus);
// Appends a pane as a new tab of the tree's root (made active), or makes a new
// tabs root for it.
void add_log_tab(ui::OwnedPaneTree& tree, std::unique_ptr<Pane> pane);

}  // namespace quorvil
