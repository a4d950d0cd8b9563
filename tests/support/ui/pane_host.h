// A pane drawn alone, filling a plain, fixed window (at the top left of the
// display unless placed): how the tests of panes see them.
#pragma once

#include <imgui.h>

#include "ui/pane.h"

namespace quorvil::testing {

inline void draw_pane_in_host(Pane& pane, AppContext& bus, ImVec2 size = {800, 600},
                              const char* window = "host", ImVec2 pos = {0, 0}) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(window, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  pane.ui({min, {min.x + avail.x, min.y + avail.y}}, bus);
  ImGui::End();
}

}  // namespace quorvil::testing
