// A headless driver for Dear ImGui: draws frames of a scene without a window
// and plays input into them, so the interface is tested like a user would use
// it. The log tab, the side panel and the windows are all tested on it.
//
// Index: Frames, Pointer, Keys and text, Finding widgets, Clipboard.
//
// What it sets up: an ImGui context (no ini file), a fixed display size, a
// frame time of 1/60 s, the real fonts built through UiHost (the FreeType
// atlas, finished with GetTexDataAsRGBA32, built again when the zoom changes),
// RendererHasVtxOffset (as our OpenGL renderer has), the GLFW key map (keys
// are GLFW codes, as in the program), an in-memory clipboard and a manual
// clock that moves 1/60 s per frame and that UiHost, toasts and animations
// read. Widget registry recording is on.
//
// How to use it:
//
//   UiDriver ui;
//   ui.set_scene([&] { app->update(ui.host()); });   // drawn by every frame
//   ui.frames(2);                                      // draw two frames
//   ASSERT_TRUE(ui.click("Open file", "menu_item"));   // three frames: move, down, up
//   ui.press(GLFW_KEY_W, kCtrl);                       // one frame down, one up
//   ui.type("text");                                   // characters into the focused field
//   EXPECT_TRUE(ui.shown("No logs loaded"));           // a record of the last frame
//
// Widgets are found by their visible label (an ImGui label without "##..."),
// optionally by kind ("button", "menu", "menu_item", "tab", "tab_close",
// "text", "heading", "selectable", "checkbox", "radio", "icon_button" (found by
// its hover text), "toast_info" ...), as our wrappers in ui/widgets record
// them. Clicking a menu entry needs its menu open: click the menu first.
// Every ImGui assert aborts the process: ctest runs each test in its own
// process, so an assert fails that test alone.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui_host.h"
#include "view/key_queue.h"
#include "view/ui_clock.h"

namespace quorvil::testing {

enum KeyMods : unsigned { kNoMods = 0, kCtrl = 1, kShift = 2, kAlt = 4 };

class UiDriver {
 public:
  struct Options {
    ImVec2 display{1600, 800};
    float zoom = 1.0f;
    QuorvilTheme theme = QuorvilTheme::Light;
    // The drawing code reads the steady clock instead of the manual one (benchmarks that
    // measure how the interface paces its own work).
    bool steady_clock = false;
  };

  UiDriver();
  explicit UiDriver(Options options);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  ui::UiHost& host() { return host_; }
  ManualUiClock& clock() { return clock_; }

  // [SECTION] Frames

  // What every frame draws.
  void set_scene(std::function<void()> scene) { scene_ = std::move(scene); }
  // One frame of the scene (or of `draw`, when given); the clock moves 1/60 s first.
  void frame(const std::function<void()>& draw = nullptr);
  void frames(int count);
  int frame_count() const { return frames_; }
  // The main window resized: the display size of the next frames.
  void set_display(ImVec2 display) { options_.display = display; }
  // The draw data of the last frame.
  const ImDrawData* draw_data() const { return ImGui::GetDrawData(); }

  // [SECTION] Pointer

  void move_mouse(ImVec2 pos);
  // Three frames: the pointer moves there, the button goes down, then up.
  void click_at(ImVec2 pos, int button = ImGuiMouseButton_Left);
  // Clicks the middle of the widget with this label; false when the last frame showed none.
  bool click(std::string_view label, std::string_view kind = {},
             int button = ImGuiMouseButton_Left);
  bool right_click(std::string_view label, std::string_view kind = {}) {
    return click(label, kind, ImGuiMouseButton_Right);
  }
  // Presses at `from`, moves to `to` over a few frames, releases there.
  void drag(ImVec2 from, ImVec2 to, int steps = 4);
  void scroll(ImVec2 pos, float wheel);

  // [SECTION] Keys and text

  // One frame with the key down (and the modifiers), then one with it up.
  void press(int glfw_key, unsigned mods = kNoMods);
  // Queues the characters and draws a frame.
  void type(std::string_view utf8);
  // The window's key queue: what is pushed here reaches the frames one step at
  // a time, as the program's window hands it over.
  KeyQueue& key_queue() { return keys_; }
  // Draws frames until the key queue is empty.
  void frames_until_keys_applied();

  // [SECTION] Finding widgets

  const ui::WidgetRecord* find(std::string_view label, std::string_view kind = {}) const;
  bool shown(std::string_view label, std::string_view kind = {}) const {
    return find(label, kind) != nullptr;
  }
  // The labels of the last frame's records of a kind, in drawing order.
  std::vector<std::string> labels(std::string_view kind) const;
  const std::vector<ui::WidgetRecord>& records() const { return host_.registry().last_frame(); }

  // [SECTION] Clipboard

  const std::string& clipboard() const { return clipboard_; }
  void set_clipboard(std::string text) { clipboard_ = std::move(text); }

 private:
  void finish_atlas();

  Options options_;
  ManualUiClock clock_;
  ImGuiContext* context_ = nullptr;
  ui::UiHost host_;
  std::function<void()> scene_;
  std::string clipboard_;
  KeyQueue keys_;
  int frames_ = 0;
};

}  // namespace quorvil::testing
