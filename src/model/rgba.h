// A colour as the settings and saved files hold it: four 8-bit components,
// red, green, blue, alpha. The model links no GUI library; the UI converts.
#pragma once

#include <cstdint>

namespace quorvil {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace quorvil
