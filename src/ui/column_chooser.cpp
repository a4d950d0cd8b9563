// Index: row parts, chooser.
#include "ui/column_chooser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/reorderable_list.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

constexpr float kMaxHeight = 300.0f;

// [SECTION] row parts

// A checkbox whose text is a column name: the name is drawn as text, never read as
// an ImGui label, so a name with "##" or "%" shows as it is. A click on the box or on
// the text flips the flag.
bool name_checkbox(const std::string& name, bool* visible) {
  bool changed = ImGui::Checkbox("##visible", visible);
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item("checkbox", name, *visible);
  }
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    *visible = !*visible;
    changed = true;
  }
  return changed;
}

}  // namespace

std::uint32_t column_row_identity(const TableColumn& column) {
  const std::size_t hash = column.identity_hash();
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// [SECTION] chooser

std::optional<std::vector<TableColumn>> draw_column_chooser(
    const std::vector<TableColumn>& columns, std::optional<std::vector<TableColumn>>& snapshot,
    const LogColumnSet& excluded) {
  if (!snapshot) snapshot = columns;
  std::vector<TableColumn>& rows = *snapshot;

  // Escape closes the menu, as it does the windows.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();

  // The menu grows with the list up to the limit and scrolls beyond it. The rows'
  // height is what the list measured in the previous frame (a grip row is taller than
  // a frame); the first frame estimates it.
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  std::size_t listed = 0;
  for (const TableColumn& c : rows) listed += excluded.contains(c.ty) ? 0 : 1;
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID measured_key = ImGui::GetID("column_chooser_content");
  const float measured = storage->GetFloat(measured_key, 0.0f);
  const float wanted = measured > 0 ? measured : row_height * static_cast<float>(listed);
  const float height = std::min(wanted, pt(kMaxHeight));

  bool changed = false;
  ReorderOutcome outcome;
  {
    ChildGuard area("column_chooser", {pt(220), height}, false);
    ReorderableList list("colcfg");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (excluded.contains(rows[i].ty)) continue;
      const std::uint32_t identity = column_row_identity(rows[i]);
      const bool shown = rows[i].is_visible;
      for (const GapSide side : {GapSide::Before, GapSide::After}) {
        if (side == GapSide::After) {
          list.row(i, identity, [&] {
            list.grip(icon::kDragHandle, rows[i].name);
            ImGui::SameLine();
            if (name_checkbox(rows[i].name, &rows[i].is_visible)) changed = true;
          });
        }
        if (list.begin_gap(identity, side)) {
          // A stand-in for show: its flag is a copy, whatever happens to it.
          IdGuard gap("gap");
          icon_label(icon::kDragHandle);
          ImGui::SameLine();
          bool copy = shown;
          ImGui::Checkbox("##gap_visible", &copy);
          ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
          ImGui::AlignTextToFramePadding();
          ImGui::TextUnformatted(rows[i].name.data(), rows[i].name.data() + rows[i].name.size());
          list.end_gap();
        }
      }
    }
    outcome = list.end();
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
    if (content > 0 && std::abs(content - measured) > 0.5f) {
      storage->SetFloat(measured_key, content);
      if (UiHost* host = UiHost::current()) host->request_frame();
    }
  }
  if (outcome.move) apply_list_move(rows, *outcome.move);
  if (!changed && !outcome.finished) return std::nullopt;
  std::vector<TableColumn> applied = std::move(rows);
  snapshot.reset();
  return applied;
}

}  // namespace quorvil::ui
