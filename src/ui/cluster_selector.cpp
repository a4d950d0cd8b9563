/*
 * Draws a drop-down with an empty preview, paints the selected name on its face, and returns a
 * pick that differs from it. cluster_selector_items runs only while the list is open. Neither
 * function keeps the choice, so the caller has to pass the new one in next time.
 */
#include "ui/cluster_selector.h"

#include <imgui.h>

#include <algorithm>

#include "ui/imgui_guard.h"
#include "ui/side_widgets.h"
#include "ui/ui_host.h"

namespace quorvil::ui {

std::optional<std::string> cluster_selector(const std::string& selected,
                                            const std::vector<std::string>& contexts, float width) {
  // The face is drawn here rather than by ImGui, which would cut a name at "##".
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImGuiStyle& style = ImGui::GetStyle();
  std::optional<std::string> picked;
  {
    ItemWidthGuard w(width);
    ComboGuard combo("##context", "");
    if (combo) picked = cluster_selector_items(selected, contexts);
  }
  const float arrow = ImGui::GetFrameHeight();
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_text("combo", selected, pos, {pos.x + width, pos.y + arrow});
  }
  const ImVec2 text_min{pos.x + style.FramePadding.x, pos.y + style.FramePadding.y};
  // The name stops short of the arrow: a width of 200 with a frame height of 24 leaves 176, and a
  // width below the frame height leaves nothing.
  const ImVec4 clip{pos.x, pos.y, pos.x + std::max(0.0f, width - arrow), pos.y + arrow};
  draw->AddText(nullptr, 0.0f, text_min, ImGui::GetColorU32(ImGuiCol_Text), selected.data(),
                selected.data() + selected.size(), 0.0f, &clip);
  return picked;
}

std::optional<std::string> cluster_selector_items(const std::string& selected,
                                                  const std::vector<std::string>& contexts) {
  std::optional<std::string> picked;
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    // Ids come from the index, so equal names stay separate entries.
    IdGuard id(static_cast<int>(i));
    const bool is_selected = contexts[i] == selected;
    // entry_selectable is called first so that the chosen entry is drawn too.
    if (entry_selectable(contexts[i], is_selected) && !is_selected) picked = contexts[i];
  }
  return picked;
}

}  // namespace quorvil::ui
