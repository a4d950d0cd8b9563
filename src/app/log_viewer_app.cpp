// Index: Download page, create, update, Menu panel, Side panel, Central panel, Windows,
// Tab operations, save.
#include "app/log_viewer_app.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "core/logging.h"
#include "model/utf8_repair.h"
#include "platform/web_browser.h"
#include "sources/update/update_check.h"
#include "ui/imgui_guard.h"
#include "ui/log_pane_behavior.h"
#include "ui/style.h"
#include "ui/toasts.h"
#include "ui/widgets.h"
#include "view/zoom.h"

namespace quorvil {
namespace {

constexpr const char* kLogMain = "quorvil::log_main_view";

bool valid_utf8(const std::string& s) {
  return !first_invalid_utf8_offset(s).has_value();
}

// The panels of the main window: fixed windows without title or frame that
// stay behind every floating window.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus;

}  // namespace

// [SECTION] Download page

std::string default_download_url() {
  if (update_service_base().empty()) return {};
  return web_api_url("download/");
}

void open_in_browser(const std::string& url, const BlockingWork& run) {
  if (auto opened = open_web_address(url, run); !opened) {
    QLOG_WARN(kLogMain, "The download page could not be opened: {}", opened.error().message());
  }
}

// [SECTION] create

Result<std::unique_ptr<LogViewerApp>> LogViewerApp::create(ui::UiHost& host, AppStartup startup) {
  std::unique_ptr<LogViewerApp> app(new LogViewerApp());
  app->parts_ = std::move(startup.parts);
  app->storage_ = startup.storage;
  app->download_url_ = std::move(startup.download_url);
  app->open_web_ = std::move(startup.open_web);

  // Settings, upgraded; an unreadable stored text is kept aside, not overwritten.
  LoadedAppConfig loaded = load_app_config(startup.storage, startup.ids);
  auto settings = std::make_shared<AppConfig>(std::move(loaded.config));

  // Fonts and styles are the host's; the theme and zoom apply from the first frame.
  host.set_theme(settings->theme);
  if (settings->zoom_factor) host.set_zoom(sane_zoom(*settings->zoom_factor));

  ensure_device_id(*settings, startup.ids);

  auto sources = startup.make_service ? startup.make_service(startup.demo)
                                      : Result<LogSources>(Error("no log source"));
  if (!sources) return Error("Could not create runtime", sources.error());

  app->app_context_ = std::make_unique<AppContext>(settings, std::move(sources->service),
                                                   host.clock(), host.repaint());
  app->file_opener_ = std::move(sources->files);
  app->update_checker_ = std::move(sources->updates);
  AppContext& ctx = *app->app_context_;
  ctx.file_opener = app->file_opener_.get();
  ctx.dialogs = std::move(startup.dialogs);
  if (!app->open_web_) {
    // The launch is waited for when the log source goes, after every pane.
    app->open_web_ = [&ctx](const std::string& url) {
      open_in_browser(url, ctx.service->blocking_work());
    };
  }
  app->subscription_ = ctx.subscribe();

  // The start-up update check; its reply asks for no frame.
  if (app->update_checker_) {
    app->update_notifier_.update_check =
        UpdateCheckResult(app->update_checker_->check_for_update([] {}, settings->device_id));
  }
  app->settings_view_.emplace(settings);

  // The side panel: the namespace list above the pod list, one third of the height.
  std::unique_ptr<Pane> namespaces =
      app->parts_.namespace_pane ? app->parts_.namespace_pane(ctx) : nullptr;
  std::unique_ptr<Pane> pods = app->parts_.pod_pane ? app->parts_.pod_pane(ctx) : nullptr;
  std::vector<TileId> side;
  std::optional<TileId> namespaces_tile;
  if (namespaces) {
    namespaces_tile = app->sidebar_tree_.insert_pane(std::move(namespaces));
    side.push_back(*namespaces_tile);
  }
  if (pods) side.push_back(app->sidebar_tree_.insert_pane(std::move(pods)));
  if (!side.empty()) {
    const TileId column = app->sidebar_tree_.layout().add_linear(LinearDir::Vertical, side);
    if (namespaces_tile) app->sidebar_tree_.layout().set_share(column, *namespaces_tile, 0.5f);
    app->sidebar_tree_.layout().set_root(column);
  }

  // The log tabs start as an empty tabs container.
  app->logs_tree_.layout().set_root(app->logs_tree_.layout().add_tabs({}));

  // The side panel always exists: without a usable kubeconfig its Context pane says
  // which file was read, why it could not be used and how to go on, where an empty
  // window would say nothing.
  app->nav_enabled_ = true;

  app->central_subscription_ = ctx.subscribe();

  // A file named on the command line opens on the first frame; further
  // arguments are ignored, and a path that is not valid text is skipped.
  if (!startup.args.empty() && valid_utf8(startup.args.front())) {
    ctx.publish(msg::OpenFile{startup.args.front()});
  }
  return app;
}

LogViewerApp::~LogViewerApp() {
  logs_tree_.clear();
  sidebar_tree_.clear();
  update_notifier_ = UpdateNotifier{};
  about_view_ = AboutView{};
  // A pending check ends with an error into the source's runtime, still running.
  update_checker_.reset();
  if (app_context_) app_context_->file_opener = nullptr;
  file_opener_.reset();
  app_context_.reset();
}

// [SECTION] update

void LogViewerApp::update(ui::UiHost& host) {
  AppContext& ctx = *app_context_;

  // 1. The zoom in use reaches the settings (a stored value that is not a number differs).
  const float zoom = host.zoom();
  if (!ctx.settings->zoom_factor || !(*ctx.settings->zoom_factor == zoom))
    ctx.settings->zoom_factor = zoom;

  // 2. The application's own message: Quit closes the window, the rest is dropped.
  if (auto m = ctx.try_recv(subscription_); m && std::holds_alternative<msg::Quit>(*m))
    host.close();

  // 4. Dropped files open as tabs.
  for (std::string& path : host.take_dropped_files()) {
    if (valid_utf8(path)) ctx.publish(msg::OpenFile{std::move(path)});
  }

  // 5. Shortcuts.
  handle_shortcuts();

  // 6-8. The panels.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float menu_height = ImGui::GetFontSize() + ui::pt(2) * 2 + ui::pt(6);
  draw_menu_panel(host, menu_height);
  host.set_floating_top(menu_height);
  const float nav_right = draw_nav_panel(host, menu_height);
  {
    ImGui::SetNextWindowPos({nav_right, menu_height});
    ImGui::SetNextWindowSize(
        {std::max(1.0f, display.x - nav_right), std::max(1.0f, display.y - menu_height)});
    ui::StyleVarGuard vars;
    vars.push(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(2), ui::pt(2)))
        .push(ImGuiStyleVar_WindowBorderSize, 0.0f)
        .push(ImGuiStyleVar_WindowRounding, 0.0f)
        .push(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ui::StyleColorGuard fill(ImGuiCol_WindowBg, ui::palette().panel_fill);
    ui::WindowGuard central("central_panel", nullptr, kPanelFlags);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    draw_central_panel(min, {min.x + avail.x, min.y + avail.y});
  }

  // The floating windows come after the panels, so that they are made above
  // them and a click on a panel, which never comes to the front, cannot hide them.
  draw_windows(host);

  // 9. Toasts, above everything.
  ui::draw_toasts(ctx.toasts);

  // Each subscriber takes one message per frame: while any waits, draw on.
  if (ctx.has_queued_messages()) host.request_frame();
}

void LogViewerApp::handle_shortcuts() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl) return;
  if (ImGui::IsKeyPressed(GLFW_KEY_1, false)) nav_open_ = !nav_open_;
  if (ImGui::IsKeyPressed(GLFW_KEY_O, false)) app_context_->publish(msg::Open{});
  if (ImGui::IsKeyPressed(GLFW_KEY_W, false)) close_active_tab();
}

// [SECTION] Menu panel

void LogViewerApp::draw_menu_panel(ui::UiHost& host, float height) {
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({ImGui::GetIO().DisplaySize.x, height});
  ui::StyleVarGuard vars;
  vars.push(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(8), ui::pt(2)))
      .push(ImGuiStyleVar_WindowBorderSize, 0.0f)
      .push(ImGuiStyleVar_WindowRounding, 0.0f)
      .push(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ui::StyleColorGuard colours;
  colours.push(ImGuiCol_WindowBg, ui::palette().panel_fill)
      .push(ImGuiCol_MenuBarBg, ui::palette().panel_fill);
  ui::WindowGuard menu("menu", nullptr, kPanelFlags | ImGuiWindowFlags_MenuBar);
  draw_menu_bar(host);
  // The separator under the menu spans the whole width, padding included.
  const ImVec2 pos = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowWidth();
  ui::ClipRectGuard whole(pos, {pos.x + width, pos.y + height}, false);
  ImGui::GetWindowDrawList()->AddLine({pos.x, pos.y + height - 1},
                                      {pos.x + width, pos.y + height - 1},
                                      ImGui::GetColorU32(ImGuiCol_Separator));
}

void LogViewerApp::draw_menu_bar(ui::UiHost& host) {
  ui::MenuBarGuard bar;
  if (!bar) return;
  ui::StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(ui::pt(5), ui::pt(5)));
  if (ui::Menu file("File"); file) {
    ImGui::Dummy({ui::pt(100), 0});
    if (ui::menu_item("Open file", "Ctrl+O")) app_context_->publish(msg::Open{});
    if (ui::menu_item("Close active tab", "Ctrl+W")) close_active_tab();
    // The window closes when the application takes Quit; the menu stays until then.
    if (ui::menu_item("Exit", nullptr, false, true, false)) app_context_->publish(msg::Quit{});
  }
  if (ui::Menu view("View"); view) {
    ImGui::Dummy({ui::pt(100), 0});
    if (nav_enabled_ && ui::menu_item("Sidebar", "Ctrl+1")) nav_open_ = !nav_open_;
    // The zoom entries leave the menu open, so that repeated clicks step on.
    if (ui::menu_item("Zoom in", "Ctrl+Plus", false, true, false)) {
      host.set_zoom(zoom_in(host.requested_zoom()));
    }
    if (ui::menu_item("Zoom out", "Ctrl+Minus", false, true, false)) {
      host.set_zoom(zoom_out(host.requested_zoom()));
    }
    if (ui::Menu theme("Theme"); theme) {
      ImGui::Dummy({ui::pt(100), 0});
      ui::StyleColorGuard accent(ImGuiCol_CheckMark, ui::kAccent);
      AppConfig& settings = *app_context_->settings;
      bool clicked = false;
      if (ui::radio_button("Dark", settings.theme == QuorvilTheme::Dark)) {
        settings.theme = QuorvilTheme::Dark;
        clicked = true;
      }
      if (ui::radio_button("Light", settings.theme == QuorvilTheme::Light)) {
        settings.theme = QuorvilTheme::Light;
        clicked = true;
      }
      if (clicked) {
        host.set_theme(settings.theme);
        ImGui::CloseCurrentPopup();
      }
    }
  }
  if (ui::Menu help("Help"); help) {
    ImGui::Dummy({ui::pt(100), 0});
    AppContext& ctx = *app_context_;
    if (ui::menu_item("About")) {
      about_view_.open_from_menu(update_checker_.get(), ctx.settings->device_id,
                                 ctx.repaint_callback());
    }
    if (ui::menu_item("Settings")) settings_view_->open_from_menu();
  }
}

// [SECTION] Side panel

float LogViewerApp::draw_nav_panel(ui::UiHost& host, float top) {
  if (!nav_enabled_) return 0.0f;
  const float progress = nav_slide_.update(nav_open_, host.now());
  if (nav_slide_.running()) host.request_frame();
  if (progress <= 0.0f) return 0.0f;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = std::min(display.x, ui::pt(nav_width_) * progress);
  ImGui::SetNextWindowPos({0, top});
  ImGui::SetNextWindowSize({std::max(1.0f, width), std::max(1.0f, display.y - top)});
  ui::StyleVarGuard vars;
  vars.push(ImGuiStyleVar_WindowPadding, ImVec2(0, 0))
      .push(ImGuiStyleVar_WindowBorderSize, 0.0f)
      .push(ImGuiStyleVar_WindowRounding, 0.0f)
      .push(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ui::StyleColorGuard fill(ImGuiCol_WindowBg, ui::palette().panel_fill);
  ui::WindowGuard nav("nav", nullptr, kPanelFlags);
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // The separator line at the panel's edge, which is also its resize handle.
  const float handle = ui::pt(4);
  const float edge = pos.x + size.x - 1;
  if (progress >= 1.0f) {
    AppContext& ctx = *app_context_;
    ui::SidebarPaneBehavior behavior(sidebar_tree_, ctx);
    ui::draw_tile_tree(sidebar_tree_, behavior, pos, {edge - handle, pos.y + size.y});
    ImGui::SetCursorScreenPos({edge + 1 - handle, pos.y});
    ImGui::InvisibleButton("nav_resize", {handle, size.y});
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemHovered() || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (active && ImGui::GetIO().MouseDelta.x != 0) {
      nav_width_ = std::clamp(nav_width_ + ImGui::GetIO().MouseDelta.x / ui::zoom_factor(),
                              kNavMinWidth, kNavMaxWidth);
    }
  }
  ImGui::GetWindowDrawList()->AddLine({edge, pos.y}, {edge, pos.y + size.y},
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  return pos.x + size.x;
}

// [SECTION] Central panel

void LogViewerApp::draw_central_panel(ImVec2 min, ImVec2 max) {
  AppContext& ctx = *app_context_;
  ui::LogPaneBehavior behavior(logs_tree_, ctx);
  if (logs_tree_.layout().empty()) {
    ui::centered_heading("No logs loaded", min, max);
  } else {
    ui::draw_tile_tree(logs_tree_, behavior, min, max);
  }
  // Closing happens after the tree pass, never while it is drawn.
  behavior.apply_menu_removals();
  if (behavior.close_request) ui::remove_tiles(logs_tree_, {*behavior.close_request}, ctx);

  poll_open_dialog();
  if (auto m = ctx.try_recv(central_subscription_)) handle_central_message(std::move(*m));
}

// The open dialog runs beside the frames; its answer is taken in the first frame after.
void LogViewerApp::poll_open_dialog() {
  if (!open_dialog_) return;
  auto polled = open_dialog_->poll();
  if (polled && !polled->has_value()) return;  // still open
  open_dialog_.reset();
  if (!polled || !**polled) return;  // cancelled
  AppContext& ctx = *app_context_;
  std::unique_ptr<LogTab> tab = parts_.new_log_tab ? parts_.new_log_tab(ctx) : nullptr;
  if (!tab) return;
  tab->open_file((**polled)->string(), default_searches(*ctx.settings), ctx);
  add_log_tab(std::move(tab));
}

void LogViewerApp::handle_central_message(AppMessage message) {
  AppContext& ctx = *app_context_;
  if (std::holds_alternative<msg::Open>(message)) {
    // Frames go on while the dialog is open; poll_open_dialog takes its answer.
    if (auto answer = ctx.files.ask(DialogKind::Open, {}, ctx.dialogs, ctx.toasts)) {
      open_dialog_ = std::move(answer);
    }
  } else if (auto* open = std::get_if<msg::OpenFile>(&message)) {
    std::unique_ptr<LogTab> tab = parts_.new_log_tab ? parts_.new_log_tab(ctx) : nullptr;
    const std::vector<SavedSearch> defaults = default_searches(*ctx.settings);
    QLOG_INFO(kLogMain, "Loading log from path: {}", open->path);
    if (!tab) return;
    tab->open_file(open->path, defaults, ctx);
    add_log_tab(std::move(tab));
  } else if (auto* load = std::get_if<msg::LoadSelectedPods>(&message)) {
    const std::vector<SavedSearch> defaults = default_searches(*ctx.settings);
    std::unique_ptr<LogTab> tab = parts_.new_log_tab ? parts_.new_log_tab(ctx) : nullptr;
    if (!tab) return;
    tab->open_pods(load->data, defaults, ctx);
    add_log_tab(std::move(tab));
  }
  // KubeContextSelected, NamespacesSelected and Quit are for the other subscribers.
}

// [SECTION] Windows

void LogViewerApp::draw_windows(ui::UiHost& host) {
  AppContext& ctx = *app_context_;
  ctx.files.frame(ctx.toasts);
  const auto download = [this] { open_download(); };
  about_view_.draw(kProgramVersion, download);
  settings_view_->draw(storage_, ctx.toasts);
  if (settings_view_->poll_write(storage_, ctx.toasts)) host.request_frame();
  draw_update_notice(update_notifier_, *ctx.settings, kProgramVersion, download);
}

void LogViewerApp::open_download() const {
  if (open_web_) open_web_(download_url_);
}

// [SECTION] Tab operations

void LogViewerApp::close_active_tab() {
  quorvil::close_active_tab(logs_tree_, *app_context_);
}

void LogViewerApp::add_log_tab(std::unique_ptr<Pane> pane) {
  quorvil::add_log_tab(logs_tree_, std::move(pane));
}

std::vector<SavedSearch> default_searches(const AppConfig& config) {
  std::vector<SavedSearch> out;
  for (const SavedSearch& s : config.saved_searches) {
    if (s.is_default) out.push_back(s);
  }
  return out;
}

void close_active_tab(ui::OwnedPaneTree& tree, AppContext& bus) {
  const std::vector<TileId> active = tree.layout().active_tiles();
  if (active.empty()) return;
  ui::remove_tiles(tree, {active.back()}, bus);
  const std::vector<TileId> left = tree.layout().ids();
  if (!left.empty()) tree.layout().make_active(left.back());
}

void add_log_tab(ui::OwnedPaneTree& tree, std::unique_ptr<Pane> pane) {
  TileLayout& layout = tree.layout();
  const TileId tile = tree.insert_pane(std::move(pane));
  const std::optional<TileId> root = layout.root();
  if (!root || !layout.contains(*root)) {
    layout.set_root(layout.add_tabs({tile}));
    return;
  }
  if (layout.tabs(*root) != nullptr) {
    layout.append_child(*root, tile, true);
  } else if (layout.linear(*root) != nullptr) {
    layout.append_child(*root, tile, false);
  } else {
    // The new tile stays unattached; the next clean-up drops it.
    QLOG_WARN(kLogMain, "Expected root tile to be a container");
  }
}

// [SECTION] save

void LogViewerApp::save(KeyValueStore& storage) {
  save_app_config(storage, *app_context_->settings);
}

}  // namespace quorvil
