// Index: embedded font data, glyph ranges, build_fonts, utf8_of.
#include "ui/fonts.h"

#include <imgui_freetype.h>

#include <cstddef>
#include <cstdio>

namespace quorvil::embedded {
extern const unsigned char font_inter_medium[];
extern const std::size_t font_inter_medium_size;
extern const unsigned char font_plex_mono_medium[];
extern const std::size_t font_plex_mono_medium_size;
extern const unsigned char font_phosphor[];
extern const std::size_t font_phosphor_size;
extern const unsigned char font_phosphor_fill[];
extern const std::size_t font_phosphor_fill_size;
extern const unsigned char font_noto_symbols[];
extern const std::size_t font_noto_symbols_size;
extern const unsigned char font_noto_symbols2[];
extern const std::size_t font_noto_symbols2_size;
}  // namespace quorvil::embedded

namespace quorvil::ui {
namespace {

// [SECTION] Glyph ranges (pairs of first and last code point, 0-terminated)

// Interface texts: Latin, punctuation (the ellipsis of cut titles), currency,
// arrows and the replacement character.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};

// Log lines, shown in the monospace font, also carry Greek, Cyrillic, box
// drawing and mathematical signs.
constexpr ImWchar kMonoRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F, 0x20A0,
    0x20CF, 0x2190, 0x22FF, 0x2500, 0x259F, 0xFFFD, 0xFFFD, 0,
};

constexpr ImWchar kSymbols2Ranges[] = {icon::kSearchMark, icon::kSearchMark, icon::kPod,
                                       icon::kPod,        icon::kSucceeded,  icon::kSucceeded,
                                       0};
constexpr ImWchar kSymbolsRanges[] = {icon::kContainer, icon::kContainer, 0};

#define QUORVIL_ICON_PAIR(name) icon::name, icon::name
constexpr ImWchar kIconRanges[] = {
    QUORVIL_ICON_PAIR(kSortAscending),   QUORVIL_ICON_PAIR(kSortDescending),
    QUORVIL_ICON_PAIR(kRefresh),         QUORVIL_ICON_PAIR(kRegexSearch),
    QUORVIL_ICON_PAIR(kBookmarkMark),    QUORVIL_ICON_PAIR(kBookmarks),
    QUORVIL_ICON_PAIR(kTimeline),        QUORVIL_ICON_PAIR(kCopy),
    QUORVIL_ICON_PAIR(kLineDetails),     QUORVIL_ICON_PAIR(kSave),
    QUORVIL_ICON_PAIR(kFacetView),       QUORVIL_ICON_PAIR(kSelectColumns),
    QUORVIL_ICON_PAIR(kSavedSearches),   QUORVIL_ICON_PAIR(kAddToSaved),
    QUORVIL_ICON_PAIR(kExclude),         QUORVIL_ICON_PAIR(kEdit),
    QUORVIL_ICON_PAIR(kInclude),         QUORVIL_ICON_PAIR(kDefaultSearch),
    QUORVIL_ICON_PAIR(kColumnSets),      QUORVIL_ICON_PAIR(kDeleteBookmark),
    QUORVIL_ICON_PAIR(kDeleteSaved),     QUORVIL_ICON_PAIR(kLoadPrevious),
    QUORVIL_ICON_PAIR(kClose),           QUORVIL_ICON_PAIR(kRemove),
    QUORVIL_ICON_PAIR(kScrollToBottom),  QUORVIL_ICON_PAIR(kGenerateRegex),
    QUORVIL_ICON_PAIR(kCaseInsensitive), QUORVIL_ICON_PAIR(kDragHandle),
    QUORVIL_ICON_PAIR(kClearLogData),    0,
};
#undef QUORVIL_ICON_PAIR

// [SECTION] Building

struct FontFile {
  const unsigned char* data;
  std::size_t size;
};

const FontFile kInter{embedded::font_inter_medium, embedded::font_inter_medium_size};
const FontFile kPlexMono{embedded::font_plex_mono_medium, embedded::font_plex_mono_medium_size};
const FontFile kPhosphor{embedded::font_phosphor, embedded::font_phosphor_size};
const FontFile kPhosphorFill{embedded::font_phosphor_fill, embedded::font_phosphor_fill_size};
const FontFile kNotoSymbols{embedded::font_noto_symbols, embedded::font_noto_symbols_size};
const FontFile kNotoSymbols2{embedded::font_noto_symbols2, embedded::font_noto_symbols2_size};

ImFont* add(ImFontAtlas& atlas, const FontFile& file, float size_px, const ImWchar* ranges,
            bool merge, const char* name) {
  ImFontConfig cfg;
  // The bytes are the program's own constants: the atlas must not free them,
  // and FreeType only reads them.
  cfg.FontDataOwnedByAtlas = false;
  cfg.MergeMode = merge;
  cfg.PixelSnapH = true;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name);
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data),
                                    static_cast<int>(file.size), size_px, &cfg, ranges);
}

// A text font with its fallbacks: the symbols, then the icons (first font wins
// a code point, so the fallbacks only fill gaps).
ImFont* add_text_font(ImFontAtlas& atlas, const FontFile& main, const ImWchar* ranges,
                      float size_px, const char* name, bool inter_fallback) {
  ImFont* font = add(atlas, main, size_px, ranges, false, name);
  if (inter_fallback) add(atlas, kInter, size_px, ranges, true, "RegularFont");
  add(atlas, kNotoSymbols2, size_px, kSymbols2Ranges, true, "NotoSansSymbols2");
  add(atlas, kNotoSymbols, size_px, kSymbolsRanges, true, "NotoSansSymbols");
  add(atlas, kPhosphor, size_px, kIconRanges, true, "phosphor");
  return font;
}

ImFont* add_icon_font(ImFontAtlas& atlas, const FontFile& icons, float size_px, const char* name) {
  ImFont* font = add(atlas, icons, size_px, kIconRanges, false, name);
  add(atlas, kInter, size_px, kTextRanges, true, "RegularFont");
  add(atlas, kNotoSymbols2, size_px, kSymbols2Ranges, true, "NotoSansSymbols2");
  add(atlas, kNotoSymbols, size_px, kSymbolsRanges, true, "NotoSansSymbols");
  return font;
}

}  // namespace

ImFont* FontSet::get(FontRole role) const {
  switch (role) {
    case FontRole::Body:
      return body;
    case FontRole::Heading:
      return heading;
    case FontRole::Mono:
      return mono;
    case FontRole::Icon:
      return icon;
    case FontRole::IconFill:
      return icon_fill;
  }
  return body;
}

float FontSet::points(FontRole role) {
  switch (role) {
    case FontRole::Body:
      return kBodyFontSize;
    case FontRole::Heading:
      return kHeadingFontSize;
    case FontRole::Mono:
      return kMonoFontSize;
    case FontRole::Icon:
    case FontRole::IconFill:
      return kIconFontSize;
  }
  return kBodyFontSize;
}

bool build_fonts(ImFontAtlas& atlas, float zoom, FontSet& out) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  FontSet fonts;
  fonts.zoom = zoom;
  // The body font comes first: it is the atlas's default font.
  fonts.body =
      add_text_font(atlas, kInter, kTextRanges, kBodyFontSize * zoom, "RegularFont", false);
  fonts.heading =
      add_text_font(atlas, kInter, kTextRanges, kHeadingFontSize * zoom, "Heading", false);
  fonts.mono = add_text_font(atlas, kPlexMono, kMonoRanges, kMonoFontSize * zoom, "MonoFont", true);
  fonts.icon = add_icon_font(atlas, kPhosphor, kIconFontSize * zoom, "phosphor");
  fonts.icon_fill = add_icon_font(atlas, kPhosphorFill, kIconFontSize * zoom, "phosphor-fill");
  if (fonts.body == nullptr || fonts.heading == nullptr || fonts.mono == nullptr ||
      fonts.icon == nullptr || fonts.icon_fill == nullptr || !atlas.Build()) {
    return false;
  }
  out = fonts;
  return true;
}

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace quorvil::ui
