// The window icon: a 128 x 128 RGBA PNG built into the program
// (assets/icon.png), decoded at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"

namespace quorvil {

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};

// The built-in icon; an error only if the program's own image were broken.
Result<IconImage> decode_window_icon();

// Any PNG as 8-bit RGBA.
Result<IconImage> decode_png(const std::uint8_t* data, std::size_t size);

}  // namespace quorvil
