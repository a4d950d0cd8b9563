/*
 * Collects a record for each reported widget while a frame is drawn and answers lookups from the
 * last frame that was ended. The variants that take a label cut its "##" part and pass on to the
 * text variants, which store the words unchanged; those for the last item first work out its
 * visible rectangle. All of them end in record_text, which drops everything while recording is
 * off.
 */
#include "ui/widget_registry.h"

#include <algorithm>

namespace quorvil::ui {

// Cuts at the first "##", which also covers "###"; a label that begins with it gives an empty
// view. The result points into the caller's text.
std::string_view visible_label(std::string_view label) {
  const auto hashes = label.find("##");
  return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

void WidgetRegistry::record(std::string_view kind, std::string_view label, ImVec2 min, ImVec2 max,
                            bool active) {
  record_text(kind, visible_label(label), min, max, active);
}

void WidgetRegistry::record_text(std::string_view kind, std::string_view text, ImVec2 min,
                                 ImVec2 max, bool active) {
  if (!enabled_) return;
  current_.push_back(WidgetRecord{std::string(kind), std::string(text), min, max, active});
}

void WidgetRegistry::record_last_item(std::string_view kind, std::string_view label, bool active) {
  record_last_item_text(kind, visible_label(label), active);
}

void WidgetRegistry::record_last_item_text(std::string_view kind, std::string_view text,
                                           bool active) {
  // Asks about the item submitted last, so the call has to follow its widget directly, before
  // another item is added.
  if (!enabled_ || !ImGui::IsItemVisible()) return;
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  const ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = draw->GetClipRectMin();
  const ImVec2 clip_max = draw->GetClipRectMax();
  // Intersects the item with the clip rectangle: an item from x = 10 to 50 under a clip from 20 to
  // 40 is kept as 20 to 40, so its centre is a point that can really be clicked.
  min = {std::max(min.x, clip_min.x), std::max(min.y, clip_min.y)};
  max = {std::min(max.x, clip_max.x), std::min(max.y, clip_max.y)};
  if (min.x >= max.x || min.y >= max.y) return;
  record_text(kind, text, min, max, active);
}

// Searches backwards, so among equal labels the one drawn last wins; an empty kind matches any.
// The pointer leads into the last frame's records and must not be kept past the next end_frame.
const WidgetRecord* WidgetRegistry::find(std::string_view label, std::string_view kind) const {
  for (auto it = last_.rbegin(); it != last_.rend(); ++it) {
    if (it->label == label && (kind.empty() || it->kind == kind)) return &*it;
  }
  return nullptr;
}

}  // namespace quorvil::ui
