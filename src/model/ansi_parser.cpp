// Index: Palette, Sequence scanner, SGR application, strip_ansi, parse_ansi, Colours.
#include "model/ansi_parser.h"

namespace quorvil {

// [SECTION] Palette

const std::array<std::array<Rgba, 8>, 4> ANSI_PALETTE = {{
    // normal, light theme
    {{{0, 0, 0, 255},
      {170, 0, 0, 255},
      {0, 135, 85, 255},
      {170, 140, 0, 255},
      {25, 80, 160, 255},
      {140, 40, 140, 255},
      {0, 128, 160, 255},
      {128, 128, 128, 255}}},
    // normal, dark theme
    {{{0, 0, 0, 255},
      {205, 49, 49, 255},
      {13, 188, 121, 255},
      {229, 229, 16, 255},
      {36, 114, 200, 255},
      {188, 63, 188, 255},
      {17, 168, 205, 255},
      {229, 229, 229, 255}}},
    // bright, light theme
    {{{85, 85, 85, 255},
      {200, 25, 25, 255},
      {0, 160, 100, 255},
      {190, 160, 0, 255},
      {35, 100, 190, 255},
      {170, 60, 170, 255},
      {0, 150, 180, 255},
      {90, 90, 90, 255}}},
    // bright, dark theme
    {{{102, 102, 102, 255},
      {241, 76, 76, 255},
      {35, 209, 139, 255},
      {245, 245, 67, 255},
      {59, 142, 234, 255},
      {214, 112, 214, 255},
      {41, 184, 219, 255},
      {255, 255, 255, 255}}},
}};

namespace {

constexpr char kEsc = '\x1b';

Rgba palette(unsigned number, bool bright, bool dark) {
  return ANSI_PALETTE[2 * (bright ? 1 : 0) + (dark ? 1 : 0)][number & 7];
}

// [SECTION] Sequence scanner

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A CSI sequence starting at `pos` (which holds ESC followed by "["): where it ends
// (one past its final letter, or the text's end) and its final letter (0 when cut off).
// Working on bytes is the same as working on characters here: no byte of a multi-byte
// UTF-8 character is ESC, "[" or an ASCII letter, and invalid bytes pass through.
struct Csi {
  std::size_t params_begin = 0;
  std::size_t params_end = 0;
  std::size_t end = 0;
  char final = 0;
};

Csi scan_csi(std::string_view text, std::size_t pos) {
  Csi csi;
  csi.params_begin = pos + 2;
  std::size_t i = csi.params_begin;
  while (i < text.size() && !is_ascii_letter(text[i])) ++i;
  csi.params_end = i;
  if (i < text.size()) {
    csi.final = text[i];
    csi.end = i + 1;
  } else {
    csi.end = text.size();
  }
  return csi;
}

bool starts_csi(std::string_view text, std::size_t pos) {
  return text[pos] == kEsc && pos + 1 < text.size() && text[pos + 1] == '[';
}

// [SECTION] SGR application

struct Style {
  std::optional<Rgba> fg;
  std::optional<Rgba> bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// Extended colour (38/48) at position j; returns the position to go on from.
std::size_t apply_extended(const std::vector<uint8_t>& v, std::size_t j, bool dark,
                           std::optional<Rgba>& target) {
  if (j + 2 < v.size() && v[j + 1] == 5) {
    target = ansi_256_color(v[j + 2], dark);
    return j + 3;
  }
  if (j + 4 < v.size() && v[j + 1] == 2) {
    target = ansi_rgb(v[j + 2], v[j + 3], v[j + 4], dark);
    return j + 5;
  }
  return j + 1;
}

void apply_sgr(std::string_view params, bool dark, Style& style) {
  if (params.empty() || params == "0") {
    style = Style{};
    return;
  }
  const std::vector<uint8_t> v = parse_sgr_params(params);
  std::size_t j = 0;
  while (j < v.size()) {
    const unsigned code = v[j];
    if (code == 38) {
      j = apply_extended(v, j, dark, style.fg);
      continue;
    }
    if (code == 48) {
      j = apply_extended(v, j, dark, style.bg);
      continue;
    }
    if (code == 0) {
      style = Style{};
    } else if (code == 1) {
      style.bold = true;
    } else if (code == 3) {
      style.italic = true;
    } else if (code == 4) {
      style.underline = true;
    } else if (code == 22) {
      style.bold = false;
    } else if (code == 23) {
      style.italic = false;
    } else if (code == 24) {
      style.underline = false;
    } else if (code >= 30 && code <= 37) {
      style.fg = palette(code - 30, false, dark);
    } else if (code == 39) {
      style.fg.reset();
    } else if (code >= 40 && code <= 47) {
      style.bg = palette(code - 40, false, dark);
    } else if (code == 49) {
      style.bg.reset();
    } else if (code >= 90 && code <= 97) {
      style.fg = palette(code - 90, true, dark);
    } else if (code >= 100 && code <= 107) {
      style.bg = palette(code - 100, true, dark);
    }
    ++j;
  }
}

bool only_sgr_chars(std::string_view params) {
  for (char c : params) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

AnsiSegment make_segment(std::string text, const Style& s) {
  return AnsiSegment{std::move(text), s.fg, s.bg, s.bold, s.italic, s.underline};
}

}  // namespace

// [SECTION] strip_ansi

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (starts_csi(text, i)) {
      i = scan_csi(text, i).end;
      continue;
    }
    // Copy the run up to the next ESC in one go.
    std::size_t next = text.find(kEsc, i + 1);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(i, next - i));
    i = next;
  }
  return out;
}

// [SECTION] parse_ansi

std::vector<AnsiSegment> parse_ansi(std::string_view text, bool dark) {
  std::vector<AnsiSegment> segments;
  Style style;
  std::string pending;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!starts_csi(text, i)) {
      std::size_t next = text.find(kEsc, i + 1);
      if (next == std::string_view::npos) next = text.size();
      pending.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    if (!pending.empty()) {
      segments.push_back(make_segment(pending, style));
      pending.clear();
    }
    const Csi csi = scan_csi(text, i);
    const std::string_view params =
        text.substr(csi.params_begin, csi.params_end - csi.params_begin);
    // Only a complete SGR sequence of digits and ";" styles the text; every other
    // sequence (cursor, erase, private modes like ESC[?25h, one cut off at the end)
    // vanishes whole, exactly as strip_ansi removes it.
    if (csi.final == 'm' && only_sgr_chars(params)) apply_sgr(params, dark, style);
    i = csi.end;
  }
  if (!pending.empty()) segments.push_back(make_segment(std::move(pending), style));
  if (segments.empty()) segments.push_back(AnsiSegment{});
  return segments;
}

// [SECTION] Colours

Rgba ansi_rgb(uint8_t r, uint8_t g, uint8_t b, bool dark) {
  if (dark) return Rgba{r, g, b, 255};
  // Single precision on purpose: the dimmed values are part of the look users know.
  const float lum = (0.299f * static_cast<float>(r) + 0.587f * static_cast<float>(g) +
                     0.114f * static_cast<float>(b)) /
                    255.0f;
  if (!(lum > 0.6f)) return Rgba{r, g, b, 255};
  const float scale = 0.6f / lum;
  const auto dim = [scale](uint8_t c) {
    float v = static_cast<float>(c) * scale;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<uint8_t>(v);
  };
  return Rgba{dim(r), dim(g), dim(b), 255};
}

Rgba ansi_256_color(uint8_t index, bool dark) {
  if (index < 8) return palette(index, false, dark);
  if (index < 16) return palette(index - 8, true, dark);
  if (index < 232) {
    const unsigned i = index - 16u;
    const auto level = [](unsigned k) { return static_cast<uint8_t>(k == 0 ? 0 : 40 * k + 55); };
    return ansi_rgb(level(i / 36), level(i / 6 % 6), level(i % 6), dark);
  }
  const auto grey = static_cast<uint8_t>(10 * (index - 232) + 8);
  return ansi_rgb(grey, grey, grey, dark);
}

std::vector<uint8_t> parse_sgr_params(std::string_view params) {
  std::vector<uint8_t> out;
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find(';', start);
    if (end == std::string_view::npos) end = params.size();
    const std::string_view piece = params.substr(start, end - start);
    bool ok = !piece.empty();
    unsigned value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) {
        ok = false;
        break;
      }
    }
    if (ok) out.push_back(static_cast<uint8_t>(value));
    start = end + 1;
  }
  return out;
}

}  // namespace quorvil
