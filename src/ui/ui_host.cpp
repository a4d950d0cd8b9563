// Index: Atlas, Attach and detach, Between frames, Zoom and theme.
#include "ui/ui_host.h"

#include <GLFW/glfw3.h>

#include <chrono>

#include "core/logging.h"
#include "view/zoom.h"

namespace quorvil::ui {

// [SECTION] Atlas

namespace {

// Builds the atlas and makes its RGBA pixels (which the renderer uploads and
// the headless driver reads), logging what it cost: with the CJK fallback the
// atlas holds thousands of glyphs, and it is built again at every zoom step.
bool build_atlas(ImFontAtlas& atlas, float zoom, FontSet& out) {
  const auto start = std::chrono::steady_clock::now();
  if (!build_fonts(atlas, zoom, out)) return false;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  const auto took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  QLOG_INFO("quorvil::style", "Font atlas at zoom {:.1f}: {}x{} pixels, built in {:.0f} ms", zoom,
            width, height, took.count());
  for (const std::string& set : sets_left_out(FallbackFonts::system(), zoom)) {
    QLOG_INFO("quorvil::style", "At zoom {:.1f} the {} do not fit in the font atlas", zoom, set);
  }
  return true;
}

}  // namespace

UiHost::UiHost(UiClock clock) : clock_(std::move(clock)) {}

UiHost::~UiHost() {
  detach();
}

// [SECTION] Attach and detach

bool UiHost::attach(float zoom, QuorvilTheme theme) {
  context_ = ImGui::GetCurrentContext();
  if (context_ == nullptr) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.UserData = this;
  zoom_ = sane_zoom(zoom);
  theme_ = theme;
  if (!build_atlas(*io.Fonts, zoom_, fonts_)) return false;
  io.FontDefault = fonts_.body;
  install_style();
  return true;
}

void UiHost::detach() {
  if (context_ == nullptr) return;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  if (ImGui::GetIO().UserData == this) ImGui::GetIO().UserData = nullptr;
  ImGui::SetCurrentContext(previous);
  context_ = nullptr;
}

UiHost* UiHost::current() {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  return static_cast<UiHost*>(ImGui::GetIO().UserData);
}

void UiHost::install_style() {
  theme_style_ = theme_style(theme_);
  // A fresh copy scaled to the zoom: scaling a scaled style would compound.
  ImGuiStyle scaled = theme_style_.style;
  scaled.ScaleAllSizes(zoom_);
  ImGui::GetStyle() = scaled;
}

// [SECTION] Between frames

bool UiHost::apply_requests() {
  bool rebuilt = false;
  if (requested_zoom_ && *requested_zoom_ != zoom_) {
    FontSet fonts;
    ImGuiIO& io = ImGui::GetIO();
    if (build_atlas(*io.Fonts, *requested_zoom_, fonts)) {
      zoom_ = *requested_zoom_;
      fonts_ = fonts;
    } else {
      // Keep working at the old size; the atlas must be whole again.
      (void)build_atlas(*io.Fonts, zoom_, fonts_);
    }
    io.FontDefault = fonts_.body;
    rebuilt = true;
  }
  const bool restyle = rebuilt || (requested_theme_ && *requested_theme_ != theme_);
  requested_zoom_.reset();
  if (requested_theme_) theme_ = *requested_theme_;
  requested_theme_.reset();
  if (restyle) install_style();
  return rebuilt;
}

void UiHost::begin_frame() {
  needs_ = FrameNeeds{};
  registry_.begin_frame();
}

void UiHost::keyboard_zoom() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl) return;
  // No repeat of the toolkit's own: it counts a key as held by frame times, and
  // a zoom step's atlas rebuild makes one long frame, so a single press would
  // step twice. A held key still steps on, by the system's repeats, which the
  // key queue hands over as presses.
  const auto pressed = [](int key) { return ImGui::IsKeyPressed(key, false); };
  if (pressed(GLFW_KEY_EQUAL) || pressed(GLFW_KEY_KP_ADD)) {
    set_zoom(zoom_in(requested_zoom()));
  } else if (pressed(GLFW_KEY_MINUS) || pressed(GLFW_KEY_KP_SUBTRACT)) {
    set_zoom(zoom_out(requested_zoom()));
  } else if (pressed(GLFW_KEY_0) || pressed(GLFW_KEY_KP_0)) {
    set_zoom(1.0f);
  }
}

// [SECTION] Zoom and theme

void UiHost::set_zoom(float zoom) {
  requested_zoom_ = sane_zoom(zoom);
  request_frame();
}

void UiHost::set_theme(QuorvilTheme theme) {
  requested_theme_ = theme;
  request_frame();
}

}  // namespace quorvil::ui
