#include "app/app_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/window_icon.h"

namespace quorvil {
namespace app_window_test {

TEST(WindowGeometry, StoredTextRoundTripsAndBadTextIsIgnored) {
  const WindowGeometry g{-20, 35, 1600, 800};
  EXPECT_EQ(parse_window_geometry(window_geometry_text(g)), g);
  const char* bad[] = {"",           "1 2 3",          "1 2 1600 800 9", "a b c d",
                       "0 0 99 800", "0 0 1600 20000", "0 0 1600.5 800"};
  for (const char* text : bad) EXPECT_FALSE(parse_window_geometry(text).has_value()) << text;
}

TEST(WindowIcon, TheBuiltInIconIs128SquareRgba) {
  auto icon = decode_window_icon();
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(icon->width, 128);
  EXPECT_EQ(icon->height, 128);
  ASSERT_EQ(icon->rgba.size(), 128u * 128u * 4u);
  const auto alpha = [&](int x, int y) {
    return icon->rgba[(static_cast<std::size_t>(y) * 128 + x) * 4 + 3];
  };
  EXPECT_EQ(alpha(0, 0), 0);      // rounded corner: transparent
  EXPECT_EQ(alpha(64, 64), 255);  // the tile: opaque
}

TEST(WindowIcon, ABrokenImageIsAnError) {
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  auto image = decode_png(junk, sizeof junk);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().message(), "Failed to load app icon");
}

TEST(WindowOptions, TestSwitchesFromTheEnvironment) {
  struct Case {
    const char* shot;
    const char* frames;
    std::optional<std::string> want_shot;
    std::optional<int> want_frames;
  };
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt, std::nullopt}, {"/tmp/s.png", "12", "/tmp/s.png", 12},
      {"", "0", std::nullopt, std::nullopt},          {nullptr, "12x", std::nullopt, std::nullopt},
      {nullptr, "-3", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.shot)
      setenv("QUORVIL_SCREENSHOT", c.shot, 1);
    else
      unsetenv("QUORVIL_SCREENSHOT");
    if (c.frames)
      setenv("QUORVIL_EXIT_AFTER_FRAMES", c.frames, 1);
    else
      unsetenv("QUORVIL_EXIT_AFTER_FRAMES");
    WindowOptions o;
    options_from_environment(o);
    EXPECT_EQ(o.screenshot_path, c.want_shot);
    EXPECT_EQ(o.exit_after_frames, c.want_frames);
  }
  unsetenv("QUORVIL_SCREENSHOT");
  unsetenv("QUORVIL_EXIT_AFTER_FRAMES");
}

}  // namespace app_window_test
}  // namespace quorvil
