// Index: Geometry text, Environment switches, create, Callbacks, run, Geometry and screenshot.
#include "app/app_window.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/logging.h"
#include "model/utf8_repair.h"
#include "ui/key_input.h"

namespace quorvil {
namespace {

constexpr const char* kLog = "quorvil";
// The longest stretch between two periodic saves that run() aims for; it saves once more when its
// loop ends.
constexpr auto kSavePeriod = std::chrono::seconds(30);

void glfw_error(int code, const char* text) {
  QLOG_WARN(kLog, "GLFW error {}: {}", code, text != nullptr ? text : "");
}

// A stored position is used only while its title bar lands on a screen: the
// screens may have changed since the last run.
bool on_some_monitor(const WindowGeometry& g) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
    // The point tested is 10 below the top and at most 50 in from the left. A window 800 wide at x
    // = -30 gives px = 20, which is on a screen starting at 0; at x = -60 it gives -10, which is
    // not. With no monitors the loop is skipped and the answer is false.
    const int px = g.x + std::min(g.width / 2, 50);
    const int py = g.y + 10;
    if (px >= x && px < x + w && py >= y && py < y + h) return true;
  }
  return false;
}

}  // namespace

// [SECTION] Geometry text

std::optional<WindowGeometry> parse_window_geometry(const std::string& text) {
  std::istringstream in(text);
  WindowGeometry g;
  std::string rest;
  // Exactly four integers: "10 20 1280 800" is read, while a missing number, one too large for an
  // int or trailing text, as in "10 20 1280 800 x", is refused.
  if (!(in >> g.x >> g.y >> g.width >> g.height) || (in >> rest)) return std::nullopt;
  // Only the size is limited. The position may be negative, as a screen can lie left of or above
  // the main one.
  const auto usable = [](int v) { return v >= 100 && v <= 16384; };
  if (!usable(g.width) || !usable(g.height)) return std::nullopt;
  return g;
}

// Writes the fields in the order parse_window_geometry reads them; the two must change together.
std::string window_geometry_text(const WindowGeometry& g) {
  return std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.width) + " " +
         std::to_string(g.height);
}

// [SECTION] Environment switches

void options_from_environment(WindowOptions& options) {
  // An unset or empty variable leaves the caller's option as it was.
  if (const char* path = std::getenv("QUORVIL_SCREENSHOT"); path != nullptr && *path != '\0') {
    options.screenshot_path = path;
  }
  if (const char* frames = std::getenv("QUORVIL_EXIT_AFTER_FRAMES"); frames != nullptr) {
    int n = 0;
    const char* end = frames + std::char_traits<char>::length(frames);
    // The whole text must be a positive number: "12" is taken, while "12x", "0" and an empty value
    // change nothing.
    if (auto [p, ec] = std::from_chars(frames, end, n); ec == std::errc() && p == end && n > 0) {
      options.exit_after_frames = n;
    }
  }
  if (const char* script = std::getenv("QUORVIL_UI_SCRIPT"); script != nullptr && *script != '\0') {
    options.ui_script_path = script;
  }
}

// [SECTION] create

Result<std::unique_ptr<AppWindow>> AppWindow::create(const WindowOptions& options) {
  // Owned from the start, so every early return below runs the destructor, which undoes just the
  // steps that were reached. The script is parsed before GLFW starts, so a bad one fails without a
  // window.
  std::unique_ptr<AppWindow> w(new AppWindow());
  w->options_ = options;
  if (options.ui_script_path) {
    std::ifstream in(*options.ui_script_path, std::ios::binary);
    if (!in) return Error("the UI script " + *options.ui_script_path + " could not be read");
    std::ostringstream text;
    text << in.rdbuf();
    auto steps = parse_ui_script(text.str());
    if (!steps) return steps.error();
    w->script_.emplace(std::move(steps).value());
    w->host_.registry().set_enabled(true);
  }
  glfwSetErrorCallback(glfw_error);
  if (!glfwInit()) return Error("the window system could not be started");
  w->glfw_ready_ = true;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // Hidden until glfwShowWindow at the end, so the position, icon and fonts are settled before the
  // window appears.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  // A restored size is used even when the restored position is rejected below.
  const int width = options.restore ? options.restore->width : options.width;
  const int height = options.restore ? options.restore->height : options.height;
  w->window_ = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (w->window_ == nullptr) return Error("the window could not be opened (OpenGL 3.3 is needed)");
  // The static callbacks find their object through this pointer, so it is set before they are
  // installed. Moving the unique_ptr out to the caller does not move the object.
  glfwSetWindowUserPointer(w->window_, w.get());
  if (options.restore && on_some_monitor(*options.restore)) {
    glfwSetWindowPos(w->window_, options.restore->x, options.restore->y);
  }
  if (!options.icon.rgba.empty()) {
    // GLFW's struct wants a non-const pointer, but the pixels are only read, and copied before
    // glfwSetWindowIcon returns.
    GLFWimage image{options.icon.width, options.icon.height,
                    const_cast<unsigned char*>(options.icon.rgba.data())};
    glfwSetWindowIcon(w->window_, 1, &image);
  }
  glfwMakeContextCurrent(w->window_);
  // The pacer limits frames to the refresh; swapping need not wait for it too.
  glfwSwapInterval(0);

  // Our callbacks go in first: ImGui's own ones call them after taking the event.
  glfwSetCursorPosCallback(w->window_, [](GLFWwindow* win, double, double) { on_input(win); });
  glfwSetMouseButtonCallback(w->window_, [](GLFWwindow* win, int, int, int) { on_input(win); });
  glfwSetScrollCallback(w->window_, [](GLFWwindow* win, double, double) { on_input(win); });
  glfwSetWindowFocusCallback(w->window_, [](GLFWwindow* win, int) { on_input(win); });
  glfwSetCursorEnterCallback(w->window_, [](GLFWwindow* win, int) { on_input(win); });
  glfwSetWindowSizeCallback(w->window_, [](GLFWwindow* win, int, int) { on_input(win); });
  glfwSetWindowRefreshCallback(w->window_, [](GLFWwindow* win) { on_input(win); });
  glfwSetDropCallback(w->window_, &AppWindow::on_drop);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  w->imgui_ready_ = true;
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit keeps no memory of its own between runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (!ImGui_ImplGlfw_InitForOpenGL(w->window_, true) ||
      !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return Error("the user interface could not be bound to the window");
  }
  // Draw commands may carry a vertex offset, so a draw list with 16-bit indices can go past 65,536
  // vertices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // Keys and characters replace ImGui's own callbacks, which would write them
  // into the toolkit at once and out of order: they wait in our queue instead.
  glfwSetKeyCallback(w->window_, &AppWindow::on_key);
  glfwSetCharCallback(w->window_, &AppWindow::on_char);
  if (!w->host_.attach(1.0f, QuorvilTheme::Light)) return Error("the fonts could not be built");
  // The renderer's shaders and font texture now, so that a zoom applied before
  // the first frame makes the texture once, not twice.
  ImGui_ImplOpenGL3_NewFrame();
  // Posting an empty event is allowed from any thread and ends the wait in run(), so a repaint
  // request is noticed at once.
  w->host_.repaint()->attach([] { glfwPostEmptyEvent(); });
  glfwShowWindow(w->window_);
  return w;
}

AppWindow::~AppWindow() {
  // No wake-up may reach a window that is gone.
  host_.repaint()->detach();
  if (imgui_ready_) {
    host_.detach();
    // create() can fail after the context exists but before a backend is bound, so each is shut
    // down only if it was set up. Both need the ImGui context, and the renderer needs the window's
    // OpenGL context, so those go later.
    if (ImGui::GetIO().BackendRendererUserData != nullptr) ImGui_ImplOpenGL3_Shutdown();
    if (ImGui::GetIO().BackendPlatformUserData != nullptr) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  if (window_ != nullptr) glfwDestroyWindow(window_);
  if (glfw_ready_) glfwTerminate();
}

// [SECTION] Callbacks

void AppWindow::on_input(GLFWwindow* win) {
  if (auto* self = static_cast<AppWindow*>(glfwGetWindowUserPointer(win))) self->pacer_.on_input();
}

void AppWindow::on_key(GLFWwindow* win, int key, int, int action, int mods) {
  auto* self = static_cast<AppWindow*>(glfwGetWindowUserPointer(win));
  if (self == nullptr) return;
  self->pacer_.on_input();
  const KeyAction kind = action == GLFW_PRESS    ? KeyAction::Press
                         : action == GLFW_REPEAT ? KeyAction::Repeat
                                                 : KeyAction::Release;
  // Only queued here; draw_frame hands the queue to ImGui just before the next frame begins.
  self->keys_.push_key(key, kind, mods);
}

void AppWindow::on_char(GLFWwindow* win, unsigned int codepoint) {
  auto* self = static_cast<AppWindow*>(glfwGetWindowUserPointer(win));
  if (self == nullptr) return;
  self->pacer_.on_input();
  self->keys_.push_char(codepoint);
}

void AppWindow::on_drop(GLFWwindow* win, int count, const char** paths) {
  auto* self = static_cast<AppWindow*>(glfwGetWindowUserPointer(win));
  if (self == nullptr) return;
  self->pacer_.on_input();
  for (int i = 0; i < count; ++i) {
    if (paths[i] == nullptr) continue;
    std::string path(paths[i]);
    // A path that is not valid text is skipped without a message.
    if (!first_invalid_utf8_offset(path)) self->host_.add_dropped_file(std::move(path));
  }
}

// [SECTION] run

void AppWindow::run(const std::function<void(ui::UiHost&)>& update,
                    const std::function<void()>& save) {
  // Each turn saves if that is due, then either draws a frame or sleeps.
  IntervalSchedule saves(host_.now(), kSavePeriod);
  while (!glfwWindowShouldClose(window_)) {
    const UiTime now = host_.now();
    if (saves.due(now)) {
      save();
      saves.done(now);
    }
    const FrameWait wait = pacer_.next(now, host_.repaint()->pending());
    // With a frame limit or a script the loop never sleeps, so frames keep advancing without any
    // input.
    if (wait.draw_now || options_.exit_after_frames || script_) {
      draw_frame(update);
      glfwPollEvents();
      continue;
    }
    // Sleep until an event, the frame's time, or the next save, whichever comes first.
    UiDuration timeout = saves.next() - now;
    // With a save due in 12 s and a frame wanted in 0.5 s the sleep is 0.5 s; with no frame wanted
    // it is 12 s.
    if (wait.timeout) timeout = std::min(timeout, *wait.timeout);
    // GLFW accepts no negative timeout, hence the floor at zero.
    glfwWaitEventsTimeout(std::max(0.0, std::chrono::duration<double>(timeout).count()));
  }
  save();
}

bool AppWindow::draw_frame(const std::function<void(ui::UiHost&)>& update) {
  // Taken before drawing, so that a request made during update() counts towards a later frame.
  const bool repainted = host_.repaint()->take();
  // The font texture can only be replaced between frames, before ImGui::NewFrame starts using the
  // atlas.
  if (host_.apply_requests()) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  // Queued keys, the script and the script_input hook all feed the IO before ImGui::NewFrame,
  // which is what turns waiting events into this frame's input state.
  ui::feed_queued_keys(keys_, ImGui::GetIO());
  if (script_) script_->before_frame(ImGui::GetIO(), host_.registry());
  if (options_.script_input) options_.script_input(ImGui::GetIO());
  ImGui::NewFrame();
  host_.begin_frame();
  host_.keyboard_zoom();
  update(host_);
  ImGui::Render();
  host_.end_frame();
  int fb_w = 0, fb_h = 0;
  // The size in pixels, which differs from the window size on high-density screens.
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  glViewport(0, 0, fb_w, fb_h);
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  ++frames_;
  const bool script_done = script_ && script_->done();
  // frames_ already counts this frame, so a limit of 1 ends after the first one.
  const bool last =
      script_done || (options_.exit_after_frames && frames_ >= *options_.exit_after_frames);
  // The frame limit came before the script's end: the log names the step it was waiting on.
  if (last && script_ && !script_done) {
    const UiScriptStep& step = *script_->current();
    QLOG_WARN(kLog, "UI script stopped at line {}: {} {}", step.line, step.kind, step.label);
  } else if (script_done && frames_ > 0 && !script_reported_) {
    QLOG_INFO(kLog, "UI script done");
    script_reported_ = true;
  }
  // Must come before the swap: the picture is read from the back buffer, whose content is
  // undefined afterwards.
  if (last && options_.screenshot_path) take_screenshot(*options_.screenshot_path);
  glfwSwapBuffers(window_);
  pacer_.on_frame_drawn(host_.now(), host_.needs(), repainted);
  // Input still waiting counts as fresh input: frames go on until it is all
  // applied, and a few more after, as after any input.
  if (!keys_.empty()) pacer_.on_input();
  // This only sets a flag. run() sees it at its next loop test and still makes its final save.
  if (host_.close_requested() || last) glfwSetWindowShouldClose(window_, GLFW_TRUE);
  return true;
}

// [SECTION] Geometry and screenshot

WindowGeometry AppWindow::geometry() const {
  WindowGeometry g;
  glfwGetWindowPos(window_, &g.x, &g.y);
  glfwGetWindowSize(window_, &g.width, &g.height);
  return g;
}

void AppWindow::store_geometry(KeyValueStore& storage) const {
  const WindowGeometry g = geometry();
  // The text is parsed back before it is stored, so a size outside the accepted range, such as 0
  // by 0, leaves the earlier value in place.
  if (parse_window_geometry(window_geometry_text(g)))
    storage.set_string(kWindowGeometryKey, window_geometry_text(g));
}

void AppWindow::take_screenshot(const std::string& path) {
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  // A minimised window can have an empty framebuffer; there is nothing to write then.
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  glReadBuffer(GL_BACK);
  // No padding between rows, as the buffer size and the row length of w * 4 bytes assume.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run bottom to top.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < h; ++y) {
    // Row y is copied from row h - 1 - y: with h = 3, rows 0, 1 and 2 come from 2, 1 and 0.
    std::copy_n(
        pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(h - 1 - y)),
        row, flipped.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
  }
  if (stbi_write_png(path.c_str(), w, h, 4, flipped.data(), static_cast<int>(row)) == 0) {
    QLOG_ERROR(kLog, "Could not write the screenshot {}", path);
  } else {
    QLOG_INFO(kLog, "Screenshot written to {}", path);
  }
}

}  // namespace quorvil
