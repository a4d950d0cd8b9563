// What the window is to the application, frame by frame: the zoom factor and
// theme (applied between frames: fonts rebuilt, a fresh scaled style), the
// fonts, the clock, requests to close the window, dropped files, the frames
// the drawing code asks for, the repaint signal for other threads and the
// widget registry of the tests. The real window (app/app_window) and the
// headless test driver each own one and bind it to their ImGui context, where
// drawing code finds it with UiHost::current().
//
// Index: Attach and detach, Between frames, Zoom and theme, Frame needs, Window requests.
#pragma once

#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/config.h"
#include "ui/fonts.h"
#include "ui/repaint.h"
#include "ui/style.h"
#include "ui/widget_registry.h"
#include "view/frame_pacer.h"
#include "view/ui_clock.h"

namespace quorvil::ui {

class UiHost {
 public:
  explicit UiHost(UiClock clock = steady_ui_clock());
  ~UiHost();
  UiHost(const UiHost&) = delete;
  UiHost& operator=(const UiHost&) = delete;

  // [SECTION] Attach and detach

  // Binds to the current ImGui context and builds its fonts and style at
  // `zoom` and `theme`. Fails when the font atlas cannot be built.
  bool attach(float zoom, QuorvilTheme theme);
  // Unbinds from the ImGui context (before it is destroyed).
  void detach();
  // The host of the current ImGui context, or null.
  static UiHost* current();

  // [SECTION] Between frames

  // Applies a requested zoom or theme. True when the font atlas was built
  // again, so that a renderer makes its font texture anew.
  bool apply_requests();
  // Starts the frame's bookkeeping; call right after ImGui::NewFrame.
  void begin_frame();
  // Ends it; call after ImGui::Render.
  void end_frame() { registry_.end_frame(); }
  // The keyboard zoom every window offers: Ctrl+Plus and Ctrl+Minus step by
  // 0.1, Ctrl+0 returns to 1.0. Call inside the frame, before the application.
  void keyboard_zoom();

  // [SECTION] Zoom and theme

  // The zoom of the fonts and style in use.
  float zoom() const { return zoom_; }
  // The factor asked for (the current one when nothing is pending).
  float requested_zoom() const { return requested_zoom_.value_or(zoom_); }
  // Takes effect from the next frame.
  void set_zoom(float zoom);
  QuorvilTheme theme() const { return theme_; }
  void set_theme(QuorvilTheme theme);
  const FontSet& fonts() const { return fonts_; }
  const Palette& palette() const { return theme_style_.palette; }

  // [SECTION] Frame needs

  UiTime now() const { return clock_(); }
  const UiClock& clock() const { return clock_; }
  // Another frame as soon as the refresh allows (something moves or waits).
  void request_frame() { needs_.continuous = true; }
  // A frame no later than `when` (a toast's end).
  void request_frame_at(UiTime when) { needs_.request_at(when); }
  const FrameNeeds& needs() const { return needs_; }
  // Thread-safe requests from processors and background tasks.
  const std::shared_ptr<RepaintSignal>& repaint() const { return repaint_; }

  // [SECTION] Window requests

  // Closes the main window after this frame.
  void close() { close_requested_ = true; }
  bool close_requested() const { return close_requested_; }
  // The top edge (pixels) of the part of the main window where floating windows keep
  // their title bars: the application puts it below its menu, so that no window covers
  // the menu bar.
  void set_floating_top(float y) { floating_top_ = y; }
  float floating_top() const { return floating_top_; }
  // Paths dropped on the window since the last frame (valid UTF-8 only).
  void add_dropped_file(std::string path) { dropped_.push_back(std::move(path)); }
  std::vector<std::string> take_dropped_files() { return std::exchange(dropped_, {}); }

  // The look of hovered controls in the scope being drawn (ui/style: HoverLookScope).
  const HoverLook* hover_look() const { return hover_look_ ? &*hover_look_ : nullptr; }
  std::optional<HoverLook> exchange_hover_look(std::optional<HoverLook> look) {
    return std::exchange(hover_look_, look);
  }

  WidgetRegistry& registry() { return registry_; }
  const WidgetRegistry& registry() const { return registry_; }

 private:
  void install_style();

  UiClock clock_;
  std::shared_ptr<RepaintSignal> repaint_ = std::make_shared<RepaintSignal>();
  ImGuiContext* context_ = nullptr;
  float zoom_ = 1.0f;
  std::optional<float> requested_zoom_;
  QuorvilTheme theme_ = QuorvilTheme::Light;
  std::optional<QuorvilTheme> requested_theme_;
  FontSet fonts_;
  ThemeStyle theme_style_;
  FrameNeeds needs_;
  bool close_requested_ = false;
  float floating_top_ = 0;
  std::vector<std::string> dropped_;
  std::optional<HoverLook> hover_look_;
  WidgetRegistry registry_;
};

}  // namespace quorvil::ui
