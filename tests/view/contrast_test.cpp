/*
 * Pins the arithmetic that picks black or white text for a coloured background, from luminance
 * through contrast ratio to the final choice. The choice is checked both directly and through its
 * cached counterpart, which must agree with it even when several threads ask at once.
 */
#include "view/contrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace quorvil {
namespace contrast_test {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// The three luminance weights add up to 1, so a grey's luminance is that of its single level,
// which makes borders easy to place.
Rgba grey(std::uint8_t level) {
  return {level, level, level, 255};
}

TEST(Contrast, RelativeLuminanceFollowsWcag) {
  const struct {
    Rgba c;
    double want;
  } cases[] = {
      {kBlack, 0.0},
      {kWhite, 1.0},
      {{255, 0, 0, 255}, 0.2126},
      {{0, 255, 0, 255}, 0.7152},
      {{0, 0, 255, 255}, 0.0722},
      {grey(10), 10 / 255.0 / 12.92},  // below the knee: linear part
      {grey(11), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4)},
      {grey(128), 0.2158605},
      {{128, 128, 128, 0}, 0.2158605},  // alpha is not used
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(relative_luminance(c.c.r, c.c.g, c.c.b), c.want, 1e-6)
        << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
  }
}

TEST(Contrast, RatioIsSymmetricAndAtLeastOne) {
  // (1.0 + 0.05) / (0.0 + 0.05) = 21, the largest ratio there is.
  EXPECT_NEAR(contrast_ratio(kBlack, kWhite), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio(kWhite, kBlack), 21.0, 1e-9);
  EXPECT_DOUBLE_EQ(contrast_ratio(grey(90), grey(90)), 1.0);
  // Swaps the arguments and also changes alpha from 255 to 10; neither may matter.
  EXPECT_DOUBLE_EQ(contrast_ratio({233, 64, 64, 255}, grey(160)),
                   contrast_ratio(grey(160), {233, 64, 64, 10}));
}

TEST(Contrast, TextColourOnAHighlight) {
  const struct {
    const char* name;
    Rgba background;
    Rgba want;
  } cases[] = {
      {"Errors colour", {233, 64, 64, 255}, kWhite},
      {"Warnings colour", {255, 136, 68, 255}, kWhite},
      {"grey 203", grey(203), kWhite},
      {"grey 204", grey(204), kBlack},
      {"black", kBlack, kWhite},
      {"white", kWhite, kBlack},
      {"yellow", {255, 255, 0, 255}, kBlack},
      {"dark blue", {0, 0, 139, 255}, kWhite},
      {"mid search colour", {150, 150, 150, 255}, kWhite},
      {"light search colour", {200, 200, 200, 255}, kWhite},
      {"transparent white is still white", {255, 255, 255, 0}, kBlack},
  };
  // The choice is not simply the higher contrast: on grey 128 black reaches about 5.3 and white
  // about 3.9, yet the lighter grey 150 still wants white. The switch lies between 203 and 204.
  for (const auto& c : cases) {
    EXPECT_EQ(text_colour_for(c.background), c.want) << c.name;
    EXPECT_EQ(highlight_text_colour(c.background), c.want) << c.name << " (cached)";
    EXPECT_EQ(highlight_text_colour(c.background), c.want) << c.name << " (cached twice)";
  }
}

TEST(Contrast, CacheIsSafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  // One counter per thread, so the increments need no lock.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int level = 0; level < 256; ++level) {
        // Blue differs per thread (0, 60, 120, 180), so the threads ask for 1024 different colours
        // and keep adding new ones side by side.
        const Rgba bg{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(255 - level),
                      static_cast<std::uint8_t>(t * 60), 255};
        if (highlight_text_colour(bg) != text_colour_for(bg)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace contrast_test
}  // namespace quorvil
