// Log text on screen, drawn headless and read back from the draw lists: the
// table's cells and the search box in the monospace font with its fallbacks
// (other scripts and undecodable bytes drawn as real glyphs), the header in
// the heading font, and the look of a hovered control in the table.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "support/fake_log_service.h"
#include "support/ui/drawn_text.h"
#include "support/ui/local_tab.h"
#include "support/ui/ui_driver.h"
#include "ui/fonts.h"
#include "ui/log_view.h"
#include "ui/style.h"

namespace quorvil::ui {
namespace log_text_test {

using testing::drew_colour_in;
using testing::drew_glyph;
using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

bool fallback_fonts_installed() {
  for (const FallbackFontSpec& spec : FallbackFonts::system_specs()) {
    if (!std::filesystem::exists(spec.path)) return false;
  }
  return true;
}

class LogTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.attach(stream_.make_stream());
    view_.set_follow_tail(false);
    ui_.set_scene([this] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1200, 600});
      // Panes draw without window padding; popups opened in them must not inherit it.
      StyleVarGuard padding(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      WindowGuard window("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      view_.ui({min, {min.x + avail.x, min.y + avail.y}}, *ctx_);
    });
  }
  const FontSet& fonts() { return ui_.host().fonts(); }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ = std::make_unique<AppContext>(
      std::make_shared<AppConfig>(default_app_config()), std::make_unique<FakeLogService>());
  LocalTab stream_;
  LogView view_{*ctx_};
};

TEST_F(LogTextTest, CellsShowEveryScriptInTheMonospaceFont) {
  if (!fallback_fonts_installed()) {
    GTEST_SKIP() << "the fallback fonts are not installed (fonts-dejavu-core, fonts-noto-cjk: "
                    "scripts/setup installs them)";
  }
  stream_.add_line("Привет мир λ");
  stream_.add_line("日本語 かな カナ 한국어 中文");
  stream_.add_line("┌─┐ │ └─┘ → ∑ ≤");
  stream_.add_line("bad \xFF\xFE bytes");
  ui_.frames(3);
  struct Case {
    const char* what;
    char16_t glyph;
  };
  const Case cases[] = {
      {"Latin", u'b'},       {"Cyrillic", u'\u0438'},  {"Greek", u'\u03BB'},
      {"kanji", u'\u65E5'},  {"hiragana", u'\u304B'},  {"katakana", u'\u30AB'},
      {"hangul", u'\uD55C'}, {"ideograph", u'\u4E2D'}, {"box drawing", u'\u250C'},
      {"arrow", u'\u2192'},  {"maths", u'\u2211'},     {"bad bytes", u'\uFFFD'},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().mono, c.glyph)) << c.what;
  }
  // An undecodable byte and a missing glyph look different.
  EXPECT_NE(fonts().mono->FindGlyphNoFallback(0xFFFD), fonts().mono->FallbackGlyph);
}

TEST_F(LogTextTest, TheSearchBoxShowsWhatIsTypedInTheMonospaceFont) {
  if (!fallback_fonts_installed()) {
    GTEST_SKIP() << "the fallback fonts are not installed (fonts-dejavu-core, fonts-noto-cjk: "
                    "scripts/setup installs them)";
  }
  stream_.add_lines(3);
  ui_.frames(3);
  ASSERT_TRUE(ui_.click("Search", "search_box"));
  ui_.type("中文 Ж");
  ui_.frames(1);
  EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().mono, u'\u4E2D'));
  EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().mono, u'\u0416'));
}

TEST_F(LogTextTest, TheHeaderIsInTheHeadingFont) {
  stream_.add_lines(3);
  ui_.frames(3);
  // "Line" and "Content" are header labels; nothing else draws an upper-case L or C.
  EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().heading, u'L'));
  EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().heading, u'C'));
}

TEST_F(LogTextTest, OnlyAHoveredControlHasAnOutlineAndItsOwnTextColour) {
  struct Theme {
    QuorvilTheme theme;
    ImU32 hovered_text;
  };
  for (const Theme& t :
       {Theme{QuorvilTheme::Light, gray(110)}, Theme{QuorvilTheme::Dark, gray(240)}}) {
    SCOPED_TRACE(t.theme == QuorvilTheme::Dark ? "dark" : "light");
    ui_.host().set_theme(t.theme);
    if (stream_.all()->read().size() == 0) stream_.add_lines(5);
    ui_.move_mouse({1190, 590});
    ui_.frames(3);
    const WidgetRecord* number = ui_.find("3", "line_number");
    ASSERT_NE(number, nullptr);
    // A glyph's quad may start a point left of the pen (its left bearing).
    const ImVec2 min{number->min.x - 1, number->min.y}, max = number->max;
    const ImU32 rest_text = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    const std::vector<ImU32> outlines = {palette().hovered_stroke,
                                         ImGui::GetColorU32(ImGuiCol_Border)};
    EXPECT_FALSE(drew_colour_in(ui_.draw_data(), outlines, min, max)) << "an outline at rest";
    EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().icon, u'3', rest_text, {{min, max}}));

    ui_.move_mouse(number->center());
    ui_.frames(2);
    EXPECT_TRUE(drew_colour_in(ui_.draw_data(), {palette().hovered_stroke}, min, max))
        << "no outline while hovered";
    EXPECT_TRUE(drew_glyph(ui_.draw_data(), fonts().icon, u'3', t.hovered_text, {{min, max}}));
  }
}

TEST_F(LogTextTest, TheCellMenuHasThePopupPadding) {
  stream_.add_lines(5);
  ui_.frames(3);
  ASSERT_TRUE(ui_.right_click("line 2", "cell"));
  ui_.frames(1);
  const WidgetRecord* entry = ui_.find("Configure custom columns", "menu_item");
  ASSERT_NE(entry, nullptr);
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) != 0) popup = w;
  }
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->WindowPadding.x, pt(kPopupPadding));
  EXPECT_FLOAT_EQ(popup->WindowPadding.y, pt(kPopupPadding));
  // The entry's text starts inside the padding, clear of the popup's edge and of the row.
  const float half_spacing = ImGui::GetStyle().ItemSpacing.x / 2;
  EXPECT_GE(entry->min.x + half_spacing, popup->Pos.x + pt(kPopupPadding) - 0.5f);
}

}  // namespace log_text_test
}  // namespace quorvil::ui
