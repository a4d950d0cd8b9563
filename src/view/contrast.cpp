/*
 * Chooses white or black text for a background by comparing WCAG contrast ratios, which are built
 * from linearised channel luminances, and remembers each answer under the packed colour.
 */
#include "view/contrast.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace quorvil {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kGrey{160, 160, 160, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

double linear_channel(std::uint8_t value) {
  const double c = value / 255.0;
  // Channel values up to 10 (10 / 255 = 0.0392) take the linear branch, those from 11 on the power
  // curve.
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint32_t colour_key(Rgba c) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) |
         std::uint32_t{c.a};
}

class TextColourCache {
 public:
  Rgba get(Rgba background) {
    const std::uint32_t key = colour_key(background);
    {
      std::shared_lock lock(mutex_);
      if (auto it = colours_.find(key); it != colours_.end()) return it->second;
    }
    // Computed with no lock held: two threads may both miss and work out the same colour, and
    // emplace keeps the first.
    const Rgba colour = text_colour_for(background);
    std::unique_lock lock(mutex_);
    colours_.emplace(key, colour);
    return colour;
  }

 private:
  std::shared_mutex mutex_;
  std::unordered_map<std::uint32_t, Rgba> colours_;
};

}  // namespace

double relative_luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0.2126 * linear_channel(r) + 0.7152 * linear_channel(g) + 0.0722 * linear_channel(b);
}

double contrast_ratio(Rgba a, Rgba b) {
  const double la = relative_luminance(a.r, a.g, a.b);
  const double lb = relative_luminance(b.r, b.g, b.b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba text_colour_for(Rgba background) {
  // Yellow (255, 255, 0) has luminance 0.93: white reaches a ratio of 1.07 and grey about 2.4, so
  // the text is black.
  return contrast_ratio(background, kWhite) > contrast_ratio(background, kGrey) ? kWhite : kBlack;
}

Rgba highlight_text_colour(Rgba background) {
  static TextColourCache cache;  // never emptied: a run meets only a few search colours
  return cache.get(background);
}

}  // namespace quorvil
