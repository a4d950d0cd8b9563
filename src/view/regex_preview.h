// The highlighting of the custom-column dialog's regex field: every named group stands
// out, the group of the column whose name field has focus most.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A piece of one segment on one visual line, `x` from the line's start.
struct RegexPreviewRun {
  std::size_t start = 0;
  std::size_t end = 0;
  RegexPreviewKind kind = RegexPreviewKind::Plain;
  std::size_t line = 0;
  float x = 0;

  friend bool operator==(const RegexPreviewRun&, const RegexPreviewRun&) = default;
};

struct RegexPreviewLayout {
  std::vector<RegexPreviewRun> runs;
  std::size_t line_count = 0;  // visual lines; an empty text has none
};

// The segments laid out in lines: a line break starts a new line; with a positive
// `wrap_width` a line that grows wider breaks after its last blank, or inside a word
// that has none, keeping at least one character per line. `width_of` measures one
// character (UTF-8), as the font draws it; widths add up, as ImGui's text does.
RegexPreviewLayout layout_regex_preview(std::string_view text,
                                        const std::vector<RegexPreviewSegment>& segments,
                                        float wrap_width,
                                        const std::function<float(std::string_view)>& width_of);

// What a laid-out regex depends on.
struct RegexLayoutKey {
  std::string text;
  std::string selected_column;
  bool dark_theme = false;
  float wrap_width = 0;
  float font_size = 0;

  friend bool operator==(const RegexLayoutKey&, const RegexLayoutKey&) = default;
};

// The last layout and its key. The field is laid out every frame and its text, width and
// selection change one at a time, so one entry answers nearly every frame; older entries
// would only ever pile up.
template <typename Layout>
class RegexLayoutCache {
 public:
  // The layout for `key`, made by `build()` only when the key differs from the last one.
  template <typename Build>
  const Layout& get(const RegexLayoutKey& key, Build&& build) {
    if (!entry_ || entry_->first != key) entry_.emplace(key, build());
    return entry_->second;
  }
  std::size_t size() const { return entry_ ? 1 : 0; }

 private:
  std::optional<std::pair<RegexLayoutKey, Layout>> entry_;
};

}  // namespace quorvil
