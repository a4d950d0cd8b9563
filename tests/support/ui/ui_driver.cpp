// Index: Set-up, Frames, Pointer, Keys and text, Finding widgets.
#include "support/ui/ui_driver.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <stdexcept>

#include "ui/key_input.h"

namespace quorvil::testing {
namespace {

constexpr float kFrameTime = 1.0f / 60.0f;

// ImGui looks up its own named keys in KeysDown through this table, so KeysDown can be indexed by
// GLFW codes. The letters are the ones its text fields use for shortcuts such as copy, paste and
// undo.
void map_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

}  // namespace

// [SECTION] Set-up

UiDriver::UiDriver() : UiDriver(Options{}) {}

// host_ may read clock_ while it is being built, so clock_ has to stay declared before host_ in
// the class.
UiDriver::UiDriver(Options options)
    : options_(options), host_(options.steady_clock ? steady_ui_clock() : clock_.clock()) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options_.display;
  io.DeltaTime = kFrameTime;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendPlatformName = "quorvil_ui_driver";
  map_keys(io);
  // The callbacks get this pointer back as self, so the driver must stay at one address while the
  // context lives.
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* self, const char* text) {
    static_cast<UiDriver*>(self)->clipboard_ = text != nullptr ? text : "";
  };
  io.GetClipboardTextFn = [](void* self) {
    return static_cast<UiDriver*>(self)->clipboard_.c_str();
  };
  if (!host_.attach(options_.zoom, options_.theme))
    throw std::runtime_error("the font atlas could not be built");
  host_.registry().set_enabled(true);
  finish_atlas();
}

// Another driver's context may be current, so ours is selected first. The host detaches while the
// context still exists; host_ itself is destroyed after this body.
UiDriver::~UiDriver() {
  ImGui::SetCurrentContext(context_);
  host_.detach();
  ImGui::DestroyContext(context_);
}

// Asking for the pixels makes ImGui build the atlas if it isn't built yet, and NewFrame asserts on
// an unbuilt one. The pixels stay owned by the atlas and are not used here.
void UiDriver::finish_atlas() {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// [SECTION] Frames

void UiDriver::frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(context_);
  clock_.advance(std::chrono::duration_cast<UiDuration>(std::chrono::duration<float>(kFrameTime)));
  // Font changes have to land before NewFrame, which locks the atlas until the frame ends.
  if (host_.apply_requests()) finish_atlas();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = options_.display;
  io.DeltaTime = kFrameTime;
  // NewFrame turns the input state into presses and releases, so queued keys must be in io before
  // it runs.
  ui::feed_queued_keys(keys_, io);
  ImGui::NewFrame();
  host_.begin_frame();
  host_.keyboard_zoom();
  // A given draw replaces the scene for this frame alone; with neither, the frame is still run and
  // counted.
  if (draw) {
    draw();
  } else if (scene_) {
    scene_();
  }
  ImGui::Render();
  host_.end_frame();
  ++frames_;
}

void UiDriver::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

// Ends only because each frame takes steps off the queue; a scene that keeps pushing keys would
// keep it going.
void UiDriver::frames_until_keys_applied() {
  while (!keys_.empty()) frame();
}

// [SECTION] Pointer

void UiDriver::move_mouse(ImVec2 pos) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = pos;
  frame();
}

// ImGui compares the button with its state in the previous frame, so down and up need a frame
// each; set and cleared between two frames, the click would go unseen. The pointer stays at pos
// afterwards.
void UiDriver::click_at(ImVec2 pos, int button) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pos;
  frame();
  io.MouseDown[button] = true;
  frame();
  io.MouseDown[button] = false;
  frame();
}

bool UiDriver::click(std::string_view label, std::string_view kind, int button) {
  const ui::WidgetRecord* r = find(label, kind);
  if (r == nullptr) return false;
  // The centre is passed by value before click_at draws, so the click doesn't depend on the record
  // outliving those frames.
  click_at(r->center(), button);
  return true;
}

void UiDriver::drag(ImVec2 from, ImVec2 to, int steps) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = from;
  frame();
  io.MouseDown[ImGuiMouseButton_Left] = true;
  frame();
  // With 4 steps from x = 0 to x = 100 the pointer visits 25, 50, 75 and 100, and the drag takes 7
  // frames in all. With 0 steps the button is released at from.
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    io.MousePos = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    frame();
  }
  io.MouseDown[ImGuiMouseButton_Left] = false;
  frame();
}

void UiDriver::scroll(ImVec2 pos, float wheel) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pos;
  // ImGui clears the wheel at the end of the frame, so one call scrolls once.
  io.MouseWheel = wheel;
  frame();
}

// [SECTION] Keys and text

void UiDriver::press(int glfw_key, unsigned mods) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // The modifiers are bits: kCtrl | kShift is 3, which sets KeyCtrl and KeyShift and leaves KeyAlt
  // off. They are released together with the key, before the second frame.
  io.KeyCtrl = (mods & kCtrl) != 0;
  io.KeyShift = (mods & kShift) != 0;
  io.KeyAlt = (mods & kAlt) != 0;
  io.KeysDown[glfw_key] = true;
  frame();
  io.KeysDown[glfw_key] = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
  frame();
}

void UiDriver::type(std::string_view utf8) {
  ImGui::SetCurrentContext(context_);
  // The view may lack a terminating NUL, which the ImGui call needs, hence the copy. Characters no
  // field takes in this frame are dropped at its end.
  const std::string text(utf8);
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  frame();
}

// [SECTION] Finding widgets

const ui::WidgetRecord* UiDriver::find(std::string_view label, std::string_view kind) const {
  return host_.registry().find(label, kind);
}

std::vector<std::string> UiDriver::labels(std::string_view kind) const {
  std::vector<std::string> out;
  for (const auto& r : records()) {
    // The kind must match exactly, and labels are copied, so the result survives later frames.
    if (r.kind == kind) out.push_back(r.label);
  }
  return out;
}

}  // namespace quorvil::testing
