#include "ui/style.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "support/ui/ui_driver.h"
#include "ui/fonts.h"
#include "ui/tiles.h"

namespace quorvil::ui {
namespace {

using testing::kCtrl;
using testing::UiDriver;

bool has_glyph(ImFont* font, char16_t c) {
  return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

TEST(Fonts, EveryRoleHasItsGlyphsAndFallbacks) {
  UiDriver ui;
  const FontSet& f = ui.host().fonts();
  struct Case {
    const char* what;
    ImFont* font;
    char16_t glyph;
    bool present;
  };
  const Case cases[] = {
      {"body latin", f.body, u'A', true},
      {"body ellipsis", f.body, u'\u2026', true},
      {"body search mark", f.body, icon::kSearchMark, true},
      {"body pod mark", f.body, icon::kPod, true},
      {"body container mark", f.body, icon::kContainer, true},
      {"body icon inside text", f.body, icon::kClose, true},
      {"mono latin", f.mono, u'x', true},
      {"mono cyrillic", f.mono, u'\u0416', true},
      {"mono box drawing", f.mono, u'\u2502', true},
      {"heading", f.heading, u'Q', true},
      {"icon close", f.icon, icon::kClose, true},
      {"icon drag handle", f.icon, icon::kDragHandle, true},
      {"icon falls back to text", f.icon, u'a', true},
      {"filled icon", f.icon_fill, icon::kDefaultSearch, true},
      // Only the glyphs the interface uses are loaded.
      {"an unused icon", f.icon, u'\uE000', false},
      {"CJK is not loaded", f.body, u'\u4E2D', false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_glyph(c.font, c.glyph), c.present) << c.what;
}

TEST(Fonts, SizesFollowTheZoomAndTheAtlasIsBuiltAgain) {
  UiDriver ui;
  ui.frame([] {});
  EXPECT_FLOAT_EQ(ui.host().fonts().body->FontSize, 12.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().heading->FontSize, 16.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().icon->FontSize, 14.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 8.0f);

  ui.host().set_zoom(1.5f);
  EXPECT_FLOAT_EQ(ui.host().zoom(), 1.0f);  // not inside a frame
  ui.frame([] {});
  EXPECT_FLOAT_EQ(ui.host().zoom(), 1.5f);
  EXPECT_FLOAT_EQ(ui.host().fonts().body->FontSize, 18.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().mono->FontSize, 18.0f);
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  // A fresh copy of the style scaled once, not scaled again on every change.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 12.0f);
  ui.host().set_zoom(3.0f);
  ui.frame([] {});
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 24.0f);
  EXPECT_FLOAT_EQ(pt(10), 30.0f);
}

TEST(Fonts, TheKeyboardZoomSteps) {
  UiDriver ui;
  struct Step {
    int key;
    float zoom;
  };
  const Step steps[] = {{GLFW_KEY_EQUAL, 1.1f},
                        {GLFW_KEY_KP_ADD, 1.2f},
                        {GLFW_KEY_MINUS, 1.1f},
                        {GLFW_KEY_0, 1.0f},
                        {GLFW_KEY_KP_SUBTRACT, 0.9f}};
  for (const Step& s : steps) {
    ui.press(s.key, kCtrl);
    EXPECT_FLOAT_EQ(ui.host().zoom(), s.zoom) << s.key;
  }
  // Without Ctrl the keys are left to the widgets.
  ui.press(GLFW_KEY_EQUAL);
  EXPECT_FLOAT_EQ(ui.host().zoom(), 0.9f);
}

TEST(Style, RowHeightsAndPlacements) {
  UiDriver ui;
  ui.frame([] {
    EXPECT_FLOAT_EQ(font_row_height(), 12.0f);
    EXPECT_FLOAT_EQ(table_row_height(), 16.8f);
    const Placement centred = centered_rect(400, 100);
    EXPECT_FLOAT_EQ(centred.pos.x, 600);
    EXPECT_FLOAT_EQ(centred.pos.y, 350);
    EXPECT_FLOAT_EQ(centred.size.x, 400);
    const Placement corner = bottom_right_rect({1600, 800});
    EXPECT_FLOAT_EQ(corner.pos.x, 690);
    EXPECT_FLOAT_EQ(corner.pos.y, 360);
    EXPECT_FLOAT_EQ(corner.size.x, 900);
    EXPECT_FLOAT_EQ(corner.size.y, 400);
    EXPECT_EQ(icon_text(icon::kClose), "\xEE\x93\xB6");
  });
}

TEST(Style, ThemeColoursAndSwitching) {
  UiDriver ui;
  ui.frame([] {});
  const auto text = [] {
    return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]);
  };
  EXPECT_EQ(text(), gray(41));
  EXPECT_FALSE(palette().dark);
  ui.host().set_theme(QuorvilTheme::Dark);
  ui.frame([] {});
  EXPECT_EQ(text(), gray(200));
  EXPECT_TRUE(palette().dark);
  EXPECT_EQ(palette().panel_fill, IM_COL32(22, 21, 21, 255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), gray(26));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered]),
            gray(71));
  EXPECT_EQ(palette().link, IM_COL32(70, 141, 198, 255));
}

TEST(Style, LinearScaling) {
  struct Case {
    ImU32 in;
    float factor;
    ImU32 out;
  };
  const Case cases[] = {
      {IM_COL32(255, 255, 255, 255), 0.8f, IM_COL32(231, 231, 231, 255)},
      {IM_COL32(240, 240, 240, 200), 0.8f, IM_COL32(217, 217, 217, 200)},
      {IM_COL32(0, 0, 0, 255), 0.8f, IM_COL32(0, 0, 0, 255)},
      {IM_COL32(10, 100, 200, 255), 1.0f, IM_COL32(10, 100, 200, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(linear_scaled(c.in, c.factor), c.out) << std::hex << c.in;
}

}  // namespace
}  // namespace quorvil::ui
