// What the last frame drew, read from its draw lists: which glyphs of which
// font, in which colour, and outlines. A glyph is found by its place in the
// font atlas, so a code point drawn in another font (or as the fallback "?")
// does not count.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

namespace quorvil::testing {

struct DrawnVertex {
  ImVec2 pos;
  ImVec2 uv;
  ImU32 col;
};

inline std::vector<DrawnVertex> drawn_vertices(const ImDrawData* data) {
  std::vector<DrawnVertex> out;
  if (data == nullptr) return out;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer) out.push_back({v.pos, v.uv, v.col});
  }
  return out;
}

inline bool inside(ImVec2 p, ImVec2 min, ImVec2 max) {
  return p.x >= min.x && p.y >= min.y && p.x <= max.x && p.y <= max.y;
}

// True when the frame drew `font`'s own glyph of `code_point` (its top-left
// corner), in `colour` and inside [min, max] when those are given.
inline bool drew_glyph(const ImDrawData* data, const ImFont* font, ImWchar code_point,
                       std::optional<ImU32> colour = std::nullopt,
                       std::optional<std::pair<ImVec2, ImVec2>> within = std::nullopt) {
  const ImFontGlyph* glyph = font->FindGlyphNoFallback(code_point);
  if (glyph == nullptr) return false;
  for (const DrawnVertex& v : drawn_vertices(data)) {
    if (v.uv.x != glyph->U0 || v.uv.y != glyph->V0) continue;
    if (colour && v.col != *colour) continue;
    if (within && !inside(v.pos, within->first, within->second)) continue;
    return true;
  }
  return false;
}

// True when some vertex inside [min, max] has one of `colours`.
inline bool drew_colour_in(const ImDrawData* data, const std::vector<ImU32>& colours, ImVec2 min,
                           ImVec2 max) {
  for (const DrawnVertex& v : drawn_vertices(data)) {
    if (!inside(v.pos, min, max)) continue;
    for (ImU32 c : colours) {
      if (v.col == c) return true;
    }
  }
  return false;
}

}  // namespace quorvil::testing
