// Glyph sets of the CJK fallback of the monospace font, in the order in which
// they join the atlas while it stays within its size budget (ui/fonts).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <vector>

namespace quorvil::ui {

// A named list of glyph ranges (0-terminated pairs), alive for the whole run.
struct GlyphSet {
  const char* name;
  const ImWchar* ranges;
};

// Kana and CJK punctuation with the half- and full-width forms, the 2,350
// common hangul syllables, then the common ideographs of Chinese and Japanese.
const std::vector<GlyphSet>& cjk_glyph_sets();

// How many code points `ranges` spans.
std::size_t glyph_count(const ImWchar* ranges);

}  // namespace quorvil::ui
