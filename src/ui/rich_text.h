// Text of several sizes and colours in lines: what a tab's tooltip shows (the
// pods and containers of a log tab).
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/fonts.h"

namespace quorvil::ui {

struct TextRun {
  std::string text;
  FontRole font = FontRole::Body;
  float size = 0;  // points; 0: the font's own size
  std::optional<ImU32> color;
};

struct RichLine {
  float indent = 0;  // points before the first run
  std::vector<TextRun> runs;
};

using RichText = std::vector<RichLine>;

// The lines' texts joined by line breaks.
std::string plain_text(const RichText& text);

// Draws the lines at the cursor (inside a tooltip, for example).
void draw_rich_text(const RichText& text);

}  // namespace quorvil::ui
