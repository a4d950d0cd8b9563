// The main window: GLFW with OpenGL 3.3, Dear ImGui on it, and the frame loop
// that draws on demand.
//
// The loop sleeps in glfwWaitEventsTimeout until input, a repaint request from
// another thread (RepaintSignal, which posts an empty event), or a time a
// frame asked for; FramePacer decides, at most one frame per refresh. Key
// transitions and typed characters wait in a KeyQueue filled by our own
// callbacks and reach the toolkit one step per frame, frames being drawn while
// any wait, so quick presses all count and keep their order. Zoom and theme
// changes apply between frames; the font texture is made again after the atlas
// is rebuilt.
//
// Destruction: the application goes before the window (main's scopes); the
// window then detaches the repaint signal, shuts ImGui down and terminates GLFW.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui_script.h"
#include "app/window_icon.h"
#include "core/key_value_store.h"
#include "core/result.h"
#include "ui/ui_host.h"
#include "view/frame_pacer.h"
#include "view/key_queue.h"

struct GLFWwindow;

namespace quorvil {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// The key under which the storage keeps the main window's position and size.
inline constexpr const char* kWindowGeometryKey = "window";

// "x y width height"; none when the text is not four whole numbers with a
// usable size (100 to 16384 pixels each way).
std::optional<WindowGeometry> parse_window_geometry(const std::string& text);
std::string window_geometry_text(const WindowGeometry& g);

struct WindowOptions {
  std::string title = "Quorvil";
  int width = 1600;
  int height = 800;
  std::optional<WindowGeometry> restore;  // where the user left the window
  IconImage icon;
  // Test switches: write a screenshot of this frame number's back buffer (PNG) ...
  std::optional<std::string> screenshot_path;
  // ... and close the window after this many frames, drawing them back to back.
  std::optional<int> exit_after_frames;
  // ... and play the clicks of this script file (app/ui_script), closing when it is done.
  std::optional<std::string> ui_script_path;
  // Scripted input for the picture of the README: called before every frame
  // starts, after the window's own input, so that it may replace it.
  std::function<void(ImGuiIO&)> script_input;
};

// The test switches from the environment: QUORVIL_SCREENSHOT (a PNG path) and
// QUORVIL_EXIT_AFTER_FRAMES (a frame count), QUORVIL_UI_SCRIPT (a script of clicks).
void options_from_environment(WindowOptions& options);

class AppWindow {
 public:
  // Opens the window and binds ImGui to it; "Failed to run" errors say why not.
  static Result<std::unique_ptr<AppWindow>> create(const WindowOptions& options);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  ui::UiHost& host() { return host_; }

  // Draws frames until the window closes: `update` lays out each one, `save`
  // runs every 30 seconds and once when the loop ends.
  void run(const std::function<void(ui::UiHost&)>& update, const std::function<void()>& save);

  WindowGeometry geometry() const;
  void store_geometry(KeyValueStore& storage) const;
  int frames_drawn() const { return frames_; }

 private:
  AppWindow() = default;
  bool draw_frame(const std::function<void(ui::UiHost&)>& update);
  void take_screenshot(const std::string& path);

  static void on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
  static void on_char(GLFWwindow* w, unsigned int codepoint);
  static void on_input(GLFWwindow* w);
  static void on_drop(GLFWwindow* w, int count, const char** paths);

  GLFWwindow* window_ = nullptr;
  bool glfw_ready_ = false;
  bool imgui_ready_ = false;
  ui::UiHost host_;
  FramePacer pacer_;
  WindowOptions options_;
  int frames_ = 0;
  KeyQueue keys_;
  std::optional<UiScriptPlayer> script_;
  bool script_reported_ = false;
};

}  // namespace quorvil
