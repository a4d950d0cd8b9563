// Index: row, picker.
#include "ui/saved_searches_view.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/cell_text.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/search_rules.h"

namespace quorvil::ui {
namespace {

constexpr float kMaxWidth = 300.0f;
constexpr float kMaxHeight = 100.0f;
constexpr float kButtonsColumnWidth = 100.0f;
constexpr ImU32 kDefaultGlyphColour = IM_COL32(226, 224, 102, 255);

using detail::font;
using detail::record;

ImVec4 to_vec4(Rgba c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// What the clicks in one row ask for. The row only reports them, and saved_search_picker() acts on
// them.
struct RowResult {
  bool apply = false;
  bool remove = false;
  bool button = false;  // one of the row's buttons was clicked
};

// [SECTION] row

RowResult draw_row(SavedSearch& search, std::set<Uuid>& editing) {
  RowResult out;
  IdGuard id(uuid_text(search.id));
  // Read once, so the row keeps one form for the whole frame even when a click below changes
  // `editing`.
  const bool is_editing = editing.contains(search.id);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  const float row_top = ImGui::GetCursorScreenPos().y;
  if (!is_editing) {
    // The icon in the search's colour, then the name, both 14 points (the icon font's
    // size; the body font falls back to the symbol glyphs).
    FontGuard f(font(FontRole::Icon));
    const std::string icon = utf8_of(search.icon);
    const ImVec2 icon_size = ImGui::CalcTextSize(icon.c_str());
    const ImVec2 name_size =
        ImGui::CalcTextSize(search.name.data(), search.name.data() + search.name.size());
    // Read before the selectable, which moves the cursor on; the texts are then painted over it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The label is hidden and the size given by hand: an icon of 14 by 14 and a name of 60 by 16
    // make a click area of 74 by 16. Painting the name separately shows any "##" in it as written.
    if (ImGui::Selectable("##apply", false, 0,
                          {icon_size.x + name_size.x, std::max(icon_size.y, name_size.y)})) {
      out.apply = true;
    }
    record("saved_search", search.name);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(at, to_imu32(search.color), icon.c_str());
    draw->AddText({at.x + icon_size.x, at.y}, ImGui::GetColorU32(ImGuiCol_Text), search.name.data(),
                  search.name.data() + search.name.size());
  } else {
    ImVec4 c = to_vec4(search.color);
    float colour[4] = {c.x, c.y, c.z, c.w};
    if (ImGui::ColorEdit4("##color", colour,
                          ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar)) {
      // Rounds to the nearest byte, so an untouched channel survives the trip: 128 becomes
      // 0.50196, then 128.5 after the added half, and is cut to 128.
      const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
      };
      search.color = {byte(colour[0]), byte(colour[1]), byte(colour[2]), byte(colour[3])};
    }
    ImGui::SameLine();
    ItemWidthGuard width(-1);
    // Typing changes the stored name directly; Enter only closes the edit form.
    if (ImGui::InputText("##name", &search.name, ImGuiInputTextFlags_EnterReturnsTrue)) {
      editing.erase(search.id);
    }
    record("text_field", "Saved search name");
  }

  ImGui::TableSetColumnIndex(1);
  bool on_button = false;
  if (icon_button(icon::kEdit, is_editing ? "Save" : "Edit")) {
    if (is_editing) {
      editing.erase(search.id);
    } else {
      editing.insert(search.id);
    }
    out.button = true;
  }
  // IsItemHovered speaks of the last item alone, so the answer is gathered after each button.
  on_button = on_button || ImGui::IsItemHovered();
  ImGui::SameLine();
  if (icon_button(icon::kDefaultSearch, "Search by default in every log", search.is_default,
                  search.is_default ? std::optional<ImU32>(kDefaultGlyphColour) : std::nullopt)) {
    search.is_default = !search.is_default;
    out.button = true;
  }
  on_button = on_button || ImGui::IsItemHovered();
  ImGui::SameLine();
  if (icon_button(icon::kDeleteSaved, "Delete saved search")) {
    out.remove = true;
    out.button = true;
  }
  on_button = on_button || ImGui::IsItemHovered();
  // The search's name and expression while the pointer is anywhere on the row, but for
  // the buttons, which tell what they do.
  const ImGuiTable* table = ImGui::GetCurrentTable();
  // The sides come from the table, so the area spans both columns; the top was noted before the
  // first cell and the bottom is that of the last item.
  const ImVec2 row_min{table->BgClipRect.Min.x, row_top};
  const ImVec2 row_max{table->BgClipRect.Max.x, ImGui::GetItemRectMax().y};
  // The final `false` turns clipping off. The buttons column is current here, and its clip
  // rectangle would cut off the name column.
  if (!on_button && !is_editing && ImGui::IsWindowHovered() &&
      ImGui::IsMouseHoveringRect(row_min, row_max, false)) {
    TooltipGuard tooltip;
    text(search.name + ": " + search.query.pattern());
  }
  return out;
}

}  // namespace

// [SECTION] picker

std::optional<SavedSearch> saved_search_picker(std::string& filter, std::set<Uuid>& editing,
                                               AppContext& bus) {
  // A copy, so the picked search stays valid when the deletion below shifts the vector.
  std::optional<SavedSearch> apply;
  std::optional<Uuid> remove;
  {
    ItemWidthGuard width(pt(kMaxWidth));
    ImGui::InputTextWithHint("##filter", "Filter", &filter);
    record("text_field", "Filter");
  }
  std::vector<SavedSearch>& searches = bus.settings->saved_searches;
  std::size_t listed = 0;
  for (const SavedSearch& s : searches) listed += name_matches_filter(s.name, filter) ? 1 : 0;
  // A row holds icon buttons, which may stand taller than the text.
  const float row =
      std::max(table_row_height(), pt(kIconFontSize) + ImGui::GetStyle().FramePadding.y * 2) +
      ImGui::GetStyle().CellPadding.y * 2;
  // With rows of 20, a limit of 100 and a filter field taking 24, the room is 76. Two matches then
  // give a table of 40, ten give 76 with scrolling, and none still gives one row of 20.
  const float room = std::max(row, pt(kMaxHeight) - ImGui::GetFrameHeightWithSpacing());
  const float height = std::min(room, row * static_cast<float>(std::max<std::size_t>(listed, 1)));
  if (TableGuard table("saved_searches", 2, ImGuiTableFlags_ScrollY, {pt(kMaxWidth), height});
      table) {
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("buttons", ImGuiTableColumnFlags_WidthFixed, pt(kButtonsColumnWidth));
    for (SavedSearch& search : searches) {
      // The same test as in the count above, so the height fits the rows really drawn.
      if (!name_matches_filter(search.name, filter)) continue;
      const RowResult result = draw_row(search, editing);
      if (result.apply) apply = search;
      // Comes after the apply check, so a button click wins over a pick in the same row.
      if (result.button) apply.reset();
      if (result.remove) remove = search.id;
    }
  }
  // Erasing inside the loop would invalidate the iteration over the same vector, so only the id is
  // remembered there.
  if (remove) {
    const auto found = std::find_if(searches.begin(), searches.end(),
                                    [&](const SavedSearch& s) { return s.id == *remove; });
    if (found != searches.end()) searches.erase(found);
    // Keeps `editing` from holding the id of a search that no longer exists.
    editing.erase(*remove);
  }
  return apply;
}

}  // namespace quorvil::ui
