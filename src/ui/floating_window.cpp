// Index: Area, Placement, Escape.
#include "ui/floating_window.h"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/ui_host.h"

namespace quorvil::ui {

// [SECTION] Area

WindowBox floating_area() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const UiHost* host = UiHost::current();
  const float top = std::clamp(host != nullptr ? host->floating_top() : 0.0f, 0.0f,
                               std::max(0.0f, display.y - 1));
  return {0, top, display.x, display.y - top};
}

// [SECTION] Placement

void place_floating_window(const char* name, const Placement& first) {
  const WindowBox area = floating_area();
  const float title_height = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr) {
    const WindowBox box =
        fit_window({first.pos.x, first.pos.y, first.size.x, first.size.y}, area, title_height);
    ImGui::SetNextWindowPos({box.x, box.y});
    // A size of 0 leaves that side to the content (ImGui fits the window to it); the
    // next frame fits the result to the area.
    if (first.size.x > 0 || first.size.y > 0) {
      ImGui::SetNextWindowSize(
          {first.size.x > 0 ? box.width : 0.0f, first.size.y > 0 ? box.height : 0.0f});
    }
    return;
  }
  // SizeFull: the size the window has when it is not collapsed.
  const WindowBox now{window->Pos.x, window->Pos.y, window->SizeFull.x, window->SizeFull.y};
  const WindowBox box = fit_window(now, area, title_height);
  if (box.x != now.x || box.y != now.y) ImGui::SetNextWindowPos({box.x, box.y});
  if (box.width != now.width || box.height != now.height) {
    ImGui::SetNextWindowSize({box.width, box.height});
  }
}

ImVec2 fitted_min_size(ImVec2 wanted) {
  const WindowBox area = floating_area();
  return {std::min(wanted.x, area.width), std::min(wanted.y, area.height)};
}

// [SECTION] Escape

bool escape_pressed_in_window() {
  return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
         !ImGui::IsAnyItemActive() &&
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

}  // namespace quorvil::ui
