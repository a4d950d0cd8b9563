// Index: Helpers, Fonts, Zoom, Style.
#include "ui/style.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>

#include "support/log_capture.h"
#include "support/ui/ui_driver.h"
#include "ui/fonts.h"
#include "ui/tiles.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace style_test {

using testing::kCtrl;
using testing::LogCapture;
using testing::UiDriver;

// [SECTION] Helpers

bool fallback_fonts_installed() {
  // One missing file is enough for false, so the tests that need all the scripts skip as a whole
  // and don't fail on machines without the fonts. Only existence is checked; nothing is opened or
  // parsed.
  for (const FallbackFontSpec& spec : FallbackFonts::system_specs()) {
    if (!std::filesystem::exists(spec.path)) return false;
  }
  return true;
}

// FindGlyph would hand back the font's fallback glyph for a character that isn't loaded, so each
// lookup would seem to succeed. The NoFallback variant returns null instead, and the rows that
// expect an absent glyph depend on that.
bool has_glyph(ImFont* font, char16_t c) {
  return font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

// [SECTION] Fonts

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
      {"CJK is not loaded in the interface font", f.body, u'\u4E2D', false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_glyph(c.font, c.glyph), c.present) << c.what;
}

TEST(Fonts, LogTextHasRealGlyphsForEveryCommonScript) {
  if (!fallback_fonts_installed()) {
    GTEST_SKIP() << "the fallback fonts are not installed (fonts-dejavu-core, fonts-noto-cjk: "
                    "scripts/setup installs them)";
  }
  UiDriver ui;
  ImFont* mono = ui.host().fonts().mono;
  struct Case {
    const char* what;
    char16_t glyph;
  };
  const Case cases[] = {
      {"Latin", u'Q'},
      {"Latin accent", u'\u00E9'},
      {"Greek", u'\u03A9'},
      {"Cyrillic", u'\u0416'},
      {"box drawing", u'\u2554'},
      {"block", u'\u2588'},
      {"arrow", u'\u21D2'},
      {"maths", u'\u2260'},
      {"hiragana", u'\u3042'},
      {"katakana", u'\u30AB'},
      {"CJK punctuation", u'\u3002'},
      {"full-width form", u'\uFF01'},
      {"hangul", u'\uD55C'},
      {"hangul, second syllable", u'\uAE00'},
      {"common ideograph", u'\u4E2D'},
      {"kanji", u'\u8A9E'},
      {"replacement character", u'\uFFFD'},
  };
  for (const Case& c : cases) EXPECT_TRUE(has_glyph(mono, c.glyph)) << c.what;
  // The replacement character is its own glyph, not the one of missing glyphs.
  EXPECT_NE(mono->FindGlyphNoFallback(0xFFFD), mono->FallbackGlyph);
  // Nothing above U+FFFF: ImWchar is 16-bit in this ImGui build.
  EXPECT_EQ(sizeof(ImWchar), 2u);
}

TEST(Fonts, AMissingFallbackFileCostsOnlyItsGlyphsAndOneWarning) {
  // The first system spec is taken to be DejaVu Sans Mono. If the order of system_specs() changes,
  // this test loads another file, and its Greek and CJK expectations may no longer hold.
  const std::string dejavu = FallbackFonts::system_specs().front().path;
  if (!std::filesystem::exists(dejavu)) {
    GTEST_SKIP() << "DejaVu Sans Mono is not installed (fonts-dejavu-core: scripts/setup)";
  }
  // The capture has to exist before the FallbackFonts are constructed, because the warnings
  // counted below are logged by the constructor.
  LogCapture log;
  // Only the second spec is usable. The first names a path that doesn't exist; the third names a
  // file that exists but asks for a family it doesn't contain.
  const std::vector<FallbackFontSpec> specs = {
      {"Missing", "/nonexistent/fonts/Missing.ttf", "", {{"all", mono_glyph_ranges()}}, false},
      {"DejaVuSansMono", dejavu, "", {{"all", mono_glyph_ranges()}}, false},
      {"WrongFace", dejavu, "No Such Family", {{"all", mono_glyph_ranges()}}, false},
  };
  const FallbackFonts fallbacks(specs);
  ASSERT_EQ(fallbacks.faces().size(), 1u);
  // Two bad specs give two warnings. The counts by text that follow tie one warning to each, so
  // two warnings about the same spec would not pass.
  std::size_t warnings = 0;
  for (const auto& r : log.records()) {
    if (r.level == spdlog::level::warn) ++warnings;
  }
  EXPECT_EQ(warnings, 2u);
  EXPECT_EQ(log.count("/nonexistent/fonts/Missing.ttf"), 1u);
  EXPECT_EQ(log.count("No Such Family"), 1u);

  // The atlas builds with what is there, and is built again without reading the disk.
  ImFontAtlas atlas;
  FontSet fonts;
  // Both rounds use the same atlas and FontSet, so the second one, at 1.5, also checks that
  // build_fonts can replace what an earlier build left there.
  for (float zoom : {1.0f, 1.5f}) {
    ASSERT_TRUE(build_fonts(atlas, zoom, fonts, fallbacks));
    EXPECT_TRUE(has_glyph(fonts.mono, u'\u03A9')) << "Greek from DejaVu Sans Mono";
    EXPECT_TRUE(has_glyph(fonts.mono, u'x'));
    EXPECT_FALSE(has_glyph(fonts.mono, u'\u4E2D')) << "no CJK font given";
  }
  // The captured records still hold the two warnings from construction. An unchanged total means
  // that neither build complained about the bad specs again.
  std::size_t after = 0;
  for (const auto& r : log.records()) {
    if (r.level == spdlog::level::warn) ++after;
  }
  EXPECT_EQ(after, warnings);

  // Without any fallback the monospace font still builds.
  ASSERT_TRUE(build_fonts(atlas, 1.0f, fonts, FallbackFonts()));
  // The empty FallbackFonts was a temporary and is already destroyed here, so the built font must
  // not depend on it.
  EXPECT_TRUE(has_glyph(fonts.mono, u'x'));
}

TEST(Fonts, HighZoomsLeaveOutTheLargestCjkSetsFirst) {
  if (!fallback_fonts_installed()) {
    GTEST_SKIP() << "the fallback fonts are not installed (fonts-dejavu-core, fonts-noto-cjk: "
                    "scripts/setup installs them)";
  }
  const FallbackFonts& system = FallbackFonts::system();
  EXPECT_TRUE(sets_left_out(system, 1.0f).empty());
  EXPECT_TRUE(sets_left_out(system, 2.0f).empty());
  const std::vector<std::string> at_five = sets_left_out(system, 5.0f);
  EXPECT_NE(std::find(at_five.begin(), at_five.end(), "common CJK ideographs"), at_five.end());
  EXPECT_EQ(std::find(at_five.begin(), at_five.end(), "kana and CJK punctuation"), at_five.end());
  // What is left out never comes back at a larger zoom.
  std::vector<std::string> before;
  // Steps of 0.5 are exact in binary, so the loop does reach 5.0. Each zoom is compared only with
  // the one before it; as each list must contain the previous one, that covers all smaller zooms
  // too. The first pass has nothing to compare.
  for (float zoom = 1.0f; zoom <= 5.0f; zoom += 0.5f) {
    const std::vector<std::string> now = sets_left_out(system, zoom);
    for (const std::string& set : before) {
      EXPECT_NE(std::find(now.begin(), now.end(), set), now.end()) << set << " at " << zoom;
    }
    before = now;
  }

  // At zoom 5 the kana stay in the atlas, the ideographs do not.
  UiDriver ui({.zoom = 5.0f});
  EXPECT_TRUE(has_glyph(ui.host().fonts().mono, u'\u3042'));
  EXPECT_FALSE(has_glyph(ui.host().fonts().mono, u'\u4E2D'));
  EXPECT_TRUE(has_glyph(ui.host().fonts().mono, u'\u0416'));
}

// [SECTION] Zoom

TEST(Fonts, SizesFollowTheZoomAndTheAtlasIsBuiltAgain) {
  UiDriver ui;
  ui.frame([] {});
  EXPECT_FLOAT_EQ(ui.host().fonts().body->FontSize, 12.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().heading->FontSize, 16.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().icon->FontSize, 14.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 8.0f);

  // The request is only stored here: zoom() still reports 1.0 until the next frame applies it.
  // ImGui's font atlas must not change while a frame is using it.
  ui.host().set_zoom(1.5f);
  EXPECT_FLOAT_EQ(ui.host().zoom(), 1.0f);  // not inside a frame
  ui.frame([] {});
  EXPECT_FLOAT_EQ(ui.host().zoom(), 1.5f);
  EXPECT_FLOAT_EQ(ui.host().fonts().body->FontSize, 18.0f);
  EXPECT_FLOAT_EQ(ui.host().fonts().mono->FontSize, 18.0f);
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  // A fresh copy of the style scaled once, not scaled again on every change.
  EXPECT_FLOAT_EQ(ImGui::GetStyle().ScrollbarSize, 12.0f);
  // From the unscaled 8, a zoom of 3 gives 24. Scaling the current style again would give 12 * 3 =
  // 36.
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
  // The steps share one host, so each expected zoom builds on the one before: 1.0, 1.1, 1.2, 1.1,
  // reset to 1.0, then 0.9. Reordering or inserting a step changes the values after it.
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

// One press is one step, also when the key is released only after the frames
// of a zoom step's atlas rebuild, which the toolkit would count as holding it.
TEST(Fonts, AKeyHeldThroughLongFramesStepsOnce) {
  UiDriver ui;
  // Press and release are queued separately, not through press(), so that 40 frames can pass
  // between them.
  ui.key_queue().push_key(GLFW_KEY_EQUAL, KeyAction::Press, kModCtrl);
  ui.frames(40);
  ui.key_queue().push_key(GLFW_KEY_EQUAL, KeyAction::Release, kModCtrl);
  ui.frames_until_keys_applied();
  // The extra frames give a late second step time to show; it would bring the zoom to 1.2.
  ui.frames(2);
  EXPECT_FLOAT_EQ(ui.host().zoom(), 1.1f);
}

// [SECTION] Style

TEST(Style, RowHeightsAndPlacements) {
  UiDriver ui;
  ui.frame([] {
    EXPECT_FLOAT_EQ(font_row_height(), 12.0f);
    EXPECT_FLOAT_EQ(table_row_height(), 16.8f);
    // A 400 by 100 box at (600, 350) has its centre at (800, 400), the middle of a 1600 by 800
    // display.
    const Placement centred = centered_rect(400, 100);
    EXPECT_FLOAT_EQ(centred.pos.x, 600);
    EXPECT_FLOAT_EQ(centred.pos.y, 350);
    EXPECT_FLOAT_EQ(centred.size.x, 400);
    // The requested size comes back as 900 by 400. Its far corner is at (1590, 760), which leaves
    // 10 on the right and 40 at the bottom.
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
  // A lambda, so that the colour is read from the live style at each call; a stored value would
  // still show the light theme after the switch.
  const auto text = [] {
    return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]);
  };
  EXPECT_EQ(text(), gray(41));
  EXPECT_FALSE(palette().dark);
  // The light theme's text fields and tables are white.
  EXPECT_EQ(palette().extreme_bg, gray(255));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_FrameBg]), gray(255));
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

// The factor applies to linear light, not to the stored sRGB bytes: white at 0.8 becomes 231,
// where scaling the byte would give 204. Alpha is left alone, as the 200 in the second case shows,
// and a factor of 1 must return exactly the same bytes.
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

TEST(Style, PopupsMenusCombosAndTooltipsHaveThePopupPadding) {
  for (float zoom : {1.0f, 2.0f}) {
    UiDriver ui({.zoom = zoom});
    // The scene captures this by reference and runs in later frames, so it must outlive them.
    ImVec2 combo_centre{};
    ui.set_scene([&combo_centre] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({800, 600});
      // A pane: drawn without window padding, which popups must not inherit.
      StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      // The zero padding stays pushed until the scene ends, so it is in force when each popup
      // below begins.
      WindowGuard window("pane", nullptr, ImGuiWindowFlags_NoDecoration);
      button("Tip");
      hover_tooltip("A tooltip");
      button("Popup");
      // IsItemClicked refers to the last item submitted, so nothing may come between this line and
      // the button.
      if (ImGui::IsItemClicked()) ImGui::OpenPopup("popup");
      if (PopupGuard popup("popup"); popup) text("In the popup");
      button("Context");
      if (PopupContextItemGuard menu("context"); menu) text("In the context menu");
      ItemWidthGuard width(200);
      {
        ComboGuard combo("##combo", "Combo");
        // The combo is clicked by position, so its centre is recorded on every frame. The two
        // frames run before the cases make sure it is set by then.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        combo_centre = {(min.x + max.x) / 2, (min.y + max.y) / 2};
        if (combo) text("In the combo");
      }
      if (Menu menu("Menu"); menu) text("In the menu");
    });
    ui.frames(2);
    struct Case {
      const char* what;
      // The action is deferred so that it runs after the click that resets the scene, and so that
      // the combo case reads the centre at that moment.
      std::function<void()> open;
      const char* inside;
    };
    const Case cases[] = {
        {"tooltip", [&] { ui.move_mouse(ui.find("Tip")->center()); }, "A tooltip"},
        {"popup", [&] { ui.click("Popup"); }, "In the popup"},
        {"context menu", [&] { ui.right_click("Context"); }, "In the context menu"},
        {"combo", [&] { ui.click_at(combo_centre); }, "In the combo"},
        {"menu", [&] { ui.click("Menu", "menu"); }, "In the menu"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // The point is inside the pane. Moving the mouse there also takes it off the "Tip" button,
      // which ends the tooltip.
      ui.click_at({700, 500});  // closes what the last case opened
      ui.frames(2);
      c.open();
      ui.frames(2);
      ImGuiWindow* shown = nullptr;
      // ImGui keeps windows in this list after they close, so those of earlier cases are still
      // here. Active picks out the one drawn in the latest frame.
      for (ImGuiWindow* w : GImGui->Windows) {
        const ImGuiWindowFlags kinds = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
        if (w->Active && (w->Flags & kinds) != 0) shown = w;
      }
      // An ASSERT, because the pointer is dereferenced next; on failure it ends the whole test,
      // including the remaining cases and zooms.
      ASSERT_NE(shown, nullptr);
      EXPECT_FLOAT_EQ(shown->WindowPadding.y, pt(kPopupPadding));
      // A combo list keeps ImGui's frame padding at its sides.
      if (std::string(c.what) != "combo") {
        EXPECT_FLOAT_EQ(shown->WindowPadding.x, pt(kPopupPadding));
      }
      // This matters most for the combo, whose side padding has no exact value checked: zero would
      // mean that it took over the pane's padding.
      EXPECT_GT(shown->WindowPadding.x, 0.0f);
    }
  }
}

}  // namespace style_test
}  // namespace quorvil::ui
