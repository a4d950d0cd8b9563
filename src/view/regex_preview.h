// The highlighting of the custom-column dialog's regex field: every named group stands
// out, the group of the column whose name field has focus most.
//
// Index: RegexPreviewKind, RegexPreviewSegment, regex_preview_segments,
// regex_preview_color.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "model/rgba.h"

namespace quorvil {

enum class RegexPreviewKind { Plain, Group, SelectedGroup };

// A piece of the regex text, as byte offsets into it.
struct RegexPreviewSegment {
  std::size_t start = 0;
  std::size_t end = 0;
  RegexPreviewKind kind = RegexPreviewKind::Plain;

  friend bool operator==(const RegexPreviewSegment&, const RegexPreviewSegment&) = default;
};

// The text cut into plain runs and named groups ((?<name>...) or (?P<name>...), from the
// opening parenthesis to the one that closes it; groups nested in it are part of it).
// Escaped, quoted and bracketed parentheses do not count; a group never closed is plain.
// A group is the selected one when its name equals `selected_column` (empty while no
// name field has focus). Segments cover the text in order; an empty text gives none.
std::vector<RegexPreviewSegment> regex_preview_segments(std::string_view text,
                                                        std::string_view selected_column);

// The colour of a segment: plain grey, the selected group in the accent blue, other
// groups in `group_color` (a highlight colour of the visual style).
Rgba regex_preview_color(RegexPreviewKind kind, bool dark_theme, Rgba group_color);

}  // namespace quorvil
