// Index: rows, delete.
#include "ui/custom_column_sets_view.h"

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {

// [SECTION] rows

std::optional<ColumnSetAction> draw_column_sets_table(const AppConfig& settings) {
  std::optional<ColumnSetAction> action;
  if (!settings.custom_column_config) return action;
  for (const auto& [key, set] : *settings.custom_column_config) {
    // Each row uses the same widget ids, such as "##apply", so the key on the id stack is what
    // tells the rows' clicks apart.
    IdGuard id(key);
    ImGui::TableNextRow(0, table_row_height());
    ImGui::TableSetColumnIndex(0);
    // The name may be empty or hold "##": it is drawn as text, not as a label.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(set.name.data(), set.name.data() + set.name.size());
    // An empty name measures zero wide, so the clickable area is kept at least 20 points wide.
    if (ImGui::Selectable("##apply", false, 0, {std::max(size.x, pt(20)), size.y})) {
      action = ColumnSetAction{ColumnSetAction::Kind::Apply, {}, set};
    }
    if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
      host->registry().record_last_item("column_set", set.name);
    }
    hover_tooltip("Apply column set");
    // Drawn at the position saved before the selectable moved the cursor, and after it, so the
    // name lies over the highlight.
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), set.name.data(),
                                        set.name.data() + set.name.size());
    ImGui::TableSetColumnIndex(1);
    if (icon_button(icon::kEdit, "Edit")) {
      action = ColumnSetAction{ColumnSetAction::Kind::Edit, key, set};
    }
    ImGui::SameLine();
    if (icon_button(icon::kDeleteSaved, "Delete column set")) {
      // Only the key is handed back: erasing the set here would invalidate the loop's iterator.
      action = ColumnSetAction{ColumnSetAction::Kind::Delete, key, {}};
    }
  }
  return action;
}

// [SECTION] delete

void delete_column_set(AppContext& bus, const std::string& key) {
  auto& sets = bus.settings->custom_column_config;
  if (!sets) return;
  // Erasing the last set leaves an empty map behind, so a later call still gets past the check
  // above.
  sets->erase(key);
  bus.toasts.info("Column set deleted");
}

}  // namespace quorvil::ui
