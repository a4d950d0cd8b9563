// Index: Scanning, Segments and colours, Layout.
#include "view/regex_preview.h"

#include <algorithm>
#include <optional>

namespace quorvil {

// [SECTION] Scanning
//
// A small scanner of the pattern's syntax rather than a regular expression over it: a
// group runs to its own closing parenthesis however deeply other groups nest in it (the
// generator's own IpAddress and Url groups hold two), and parentheses that are escaped,
// quoted (\Q...\E) or inside a character class do not count.

namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The position just past what starts at `i` when it is an escape, a quoted run or a
// character class; none when `i` starts none of them.
std::optional<std::size_t> skip_literal(std::string_view text, std::size_t i) {
  if (text[i] == '\\') {
    if (i + 1 < text.size() && text[i + 1] == 'Q') {
      const std::size_t end = text.find("\\E", i + 2);
      return end == std::string_view::npos ? text.size() : end + 2;
    }
    return std::min(i + 2, text.size());
  }
  if (text[i] == '[') {
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '^') ++j;
    if (j < text.size() && text[j] == ']') ++j;  // a leading "]" is a member
    while (j < text.size() && text[j] != ']') {
      if (text[j] == '\\') {
        j += 2;
      } else if (text[j] == '[' && j + 1 < text.size() && text[j + 1] == ':') {
        const std::size_t end = text.find(":]", j + 2);  // a POSIX class
        j = end == std::string_view::npos ? text.size() : end + 2;
      } else {
        ++j;
      }
    }
    return std::min(j + 1, text.size());
  }
  return std::nullopt;
}

// The name of a named group opening at `i` ("(?<name>" or "(?P<name>"), with the position
// just past its ">".
struct Opener {
  std::string_view name;
  std::size_t body;
};
std::optional<Opener> named_opener(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  if (text.substr(j, 2) != "?<" && text.substr(j, 3) != "?P<") return std::nullopt;
  j += text[j + 1] == 'P' ? 3 : 2;
  const std::size_t name_start = j;
  while (j < text.size() && is_word(text[j])) ++j;
  if (j == name_start || j >= text.size() || text[j] != '>') return std::nullopt;
  return Opener{text.substr(name_start, j - name_start), j + 1};
}

// The position just past the parenthesis that closes the group opened at `i`.
std::optional<std::size_t> group_end(std::string_view text, std::size_t body) {
  int depth = 1;
  for (std::size_t i = body; i < text.size();) {
    if (auto past = skip_literal(text, i)) {
      i = *past;
      continue;
    }
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i + 1;
    ++i;
  }
  return std::nullopt;
}

}  // namespace

// [SECTION] Segments and colours

std::vector<RegexPreviewSegment> regex_preview_segments(std::string_view text,
                                                        std::string_view selected_column) {
  std::vector<RegexPreviewSegment> segments;
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (auto past = skip_literal(text, i)) {
      i = *past;
      continue;
    }
    const auto opener = text[i] == '(' ? named_opener(text, i) : std::nullopt;
    const auto end = opener ? group_end(text, opener->body) : std::nullopt;
    if (!end) {
      ++i;
      continue;
    }
    if (i > plain_from) segments.push_back({plain_from, i, RegexPreviewKind::Plain});
    const bool selected = opener->name == selected_column;
    segments.push_back(
        {i, *end, selected ? RegexPreviewKind::SelectedGroup : RegexPreviewKind::Group});
    plain_from = i = *end;
  }
  if (text.size() > plain_from)
    segments.push_back({plain_from, text.size(), RegexPreviewKind::Plain});
  return segments;
}

Rgba regex_preview_color(RegexPreviewKind kind, bool dark_theme, Rgba group_color) {
  switch (kind) {
    case RegexPreviewKind::Plain:
      return dark_theme ? Rgba{96, 96, 96, 255} : Rgba{160, 160, 160, 255};
    case RegexPreviewKind::SelectedGroup:
      return dark_theme ? Rgba{70, 141, 198, 255} : Rgba{0, 71, 128, 255};
    case RegexPreviewKind::Group:
      break;
  }
  return group_color;
}

// [SECTION] Layout

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte, which
// the font draws as one replacement glyph).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The width of [from, to), one character at a time.
float span_width(std::string_view text, std::size_t from, std::size_t to,
                 const std::function<float(std::string_view)>& width_of) {
  float width = 0;
  for (std::size_t i = from; i < to;) {
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), to - i);
    width += width_of(text.substr(i, n));
    i += n;
  }
  return width;
}

// Visual lines of one text line [from, to): each is [start, end).
void wrap_line(std::string_view text, std::size_t from, std::size_t to, float wrap_width,
               const std::function<float(std::string_view)>& width_of,
               std::vector<std::pair<std::size_t, std::size_t>>& lines) {
  std::size_t start = from;
  float width = 0;
  std::optional<std::size_t> after_blank;  // a break just past the last blank of the line
  for (std::size_t i = from; i < to;) {
    const std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), to - i);
    const float w = width_of(text.substr(i, n));
    if (wrap_width > 0 && i > start && width + w > wrap_width) {
      const std::size_t end = after_blank.value_or(i);
      lines.emplace_back(start, end);
      start = end;
      width = span_width(text, start, i, width_of);
      after_blank.reset();
      continue;  // measure the character again against the new line
    }
    width += w;
    i += n;
    if (text[i - n] == ' ' || text[i - n] == '\t') after_blank = i;
  }
  lines.emplace_back(start, to);
}

}  // namespace

RegexPreviewLayout layout_regex_preview(std::string_view text,
                                        const std::vector<RegexPreviewSegment>& segments,
                                        float wrap_width,
                                        const std::function<float(std::string_view)>& width_of) {
  RegexPreviewLayout layout;
  if (text.empty()) return layout;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t from = 0;;) {
    const std::size_t newline = std::min(text.find('\n', from), text.size());
    wrap_line(text, from, newline, wrap_width, width_of, lines);
    if (newline == text.size()) break;
    from = newline + 1;
  }
  layout.line_count = lines.size();
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const auto [start, end] = lines[line];
    for (const RegexPreviewSegment& segment : segments) {
      const std::size_t a = std::max(segment.start, start);
      const std::size_t b = std::min(segment.end, end);
      if (a >= b) continue;
      layout.runs.push_back({a, b, segment.kind, line, span_width(text, start, a, width_of)});
    }
  }
  return layout;
}

}  // namespace quorvil
