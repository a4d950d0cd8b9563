// ANSI colour sequences in log lines: removing them, and splitting a line into runs of
// equally styled text for drawing.
//
// Both walks recognise the same sequences (ESC "[" up to and including the first ASCII
// letter, or to the end of the text), so the texts of parse_ansi's segments always add
// up to strip_ansi of the same input: highlight offsets computed on a line's content
// fall on the drawn text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rgba.h"

namespace quorvil {

// One run of equally styled text.
struct AnsiSegment {
  std::string text;
  std::optional<Rgba> fg;  // absent: the ordinary text colour
  std::optional<Rgba> bg;  // absent: no background
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const AnsiSegment&) const = default;
};

// The 16 standard colours: rows normal-light, normal-dark, bright-light, bright-dark
// (row = 2 * bright + dark), each indexed by the colour number 0..7.
extern const std::array<std::array<Rgba, 8>, 4> ANSI_PALETTE;

// The text without CSI sequences (ESC "[" ... final letter). Other escapes stay.
std::string strip_ansi(std::string_view text);

// The text split into styled runs for the theme (`dark` true for the dark theme).
// Never empty: a text without visible characters gives one empty default segment.
std::vector<AnsiSegment> parse_ansi(std::string_view text, bool dark);

// A true colour, dimmed on the light theme when its luminance exceeds 0.6.
Rgba ansi_rgb(uint8_t r, uint8_t g, uint8_t b, bool dark);

// One of the 256 colours: palette (0..15), colour cube (16..231), grey ramp (232..255).
Rgba ansi_256_color(uint8_t index, bool dark);

// The values of an SGR parameter text split at ";"; pieces that are empty, not a
// number or above 255 are dropped and the list closes up.
std::vector<uint8_t> parse_sgr_params(std::string_view params);

}  // namespace quorvil
