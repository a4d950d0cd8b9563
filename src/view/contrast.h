// Readable text on a coloured background: luminance, contrast and the text colour
// chosen for a search's highlight colour.
#pragma once

#include <cstdint>

#include "model/rgba.h"

namespace quorvil {

// WCAG relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// (lighter + 0.05) / (darker + 0.05) of the two luminances; at least 1. Alpha is not used.
double contrast_ratio(Rgba a, Rgba b);

// White when white contrasts more with `background` than grey (160, 160, 160) does,
// else black. Comparing with grey rather than black keeps white text on the middling
// colours searches are given, where it reads better than the ratio with black says.
Rgba text_colour_for(Rgba background);

// text_colour_for through a process-wide cache keyed by all four channels, so a frame
// computes no contrast it has computed before. Safe from any thread.
Rgba highlight_text_colour(Rgba background);

}  // namespace quorvil
