// Index: Glyph ranges, Font files, Building, Fallback fonts.
#include "ui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "core/logging.h"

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

constexpr const char* kLogTarget = "quorvil::style";

// [SECTION] Glyph ranges
// Pairs of first and last code point, 0-terminated.

// Interface texts: Latin, punctuation (the ellipsis of cut titles), currency,
// arrows and the replacement character.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};

// Log lines, shown in the monospace font: the alphabetic scripts and the signs
// that logs and terminal output carry. Code points none of the fonts has cost
// nothing (the builder skips them).
constexpr ImWchar kMonoRanges[] = {
    0x0020, 0x02FF,  // Latin, IPA, spacing modifiers
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic
    0x1E00, 0x1EFF,  // Latin extended additional
    0x2000, 0x214F,  // punctuation, super- and subscripts, currency, letterlike
    0x2150, 0x23FF,  // number forms, arrows, mathematical operators, technical
    0x2500, 0x27FF,  // box drawing, blocks, shapes, symbols, dingbats, arrows
    0x2B00, 0x2BFF,  // symbols and arrows
    0xFFFD, 0xFFFD,  // the replacement character of undecodable bytes
    0,
};

constexpr ImWchar kSymbols2Ranges[] = {icon::kSearchMark, icon::kSearchMark, icon::kPod, icon::kPod,
                                       icon::kSucceeded,  icon::kSucceeded,  0};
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

// [SECTION] Font files

std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::nullopt;
  std::vector<unsigned char> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

// The index of the first face of `family` in a font file or collection.
std::optional<int> face_of_family(const std::vector<unsigned char>& data,
                                  const std::string& family) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<int> found;
  FT_Long faces = 1;
  for (FT_Long i = 0; i < faces && !found; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), i, &face) != 0)
      break;
    faces = face->num_faces;
    if (family.empty() || (face->family_name != nullptr && family == face->family_name)) {
      found = static_cast<int>(i);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return found;
}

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

// Every font's bytes outlive the atlases made of them (the program's own
// constants, or a fallback file read once per run), and FreeType only reads
// them. An atlas that does not own the bytes it is given copies them, at every
// build (20 MB for a CJK file, and the page faults of a fresh copy): so it is
// told it owns them while it takes the font, and not afterwards, so that it
// never frees them.
ImFont* add_borrowed(ImFontAtlas& atlas, ImFontConfig cfg, const unsigned char* data,
                     std::size_t size, float size_px, const ImWchar* ranges) {
  cfg.FontDataOwnedByAtlas = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data),
                                            static_cast<int>(size), size_px, &cfg, ranges);
  if (!atlas.ConfigData.empty()) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

ImFont* add(ImFontAtlas& atlas, const FontFile& file, float size_px, const ImWchar* ranges,
            bool merge, const char* name) {
  ImFontConfig cfg;
  cfg.MergeMode = merge;
  cfg.PixelSnapH = true;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name);
  return add_borrowed(atlas, cfg, file.data, file.size, size_px, ranges);
}

void add_fallback(ImFontAtlas& atlas, const FallbackFonts::Face& face, const ImWchar* ranges,
                  float size_px) {
  ImFontConfig cfg;
  // The bytes belong to FallbackFonts, which keeps them for later rebuilds.
  cfg.MergeMode = true;
  cfg.PixelSnapH = true;
  cfg.FontNo = face.face_index;
  std::snprintf(cfg.Name, sizeof cfg.Name, "%s", face.name.c_str());
  add_borrowed(atlas, cfg, face.data.data(), face.data.size(), size_px, ranges);
}

// Calls `take(face, set)` for every fallback set that goes into a font of
// `size_px`, and `leave(set)` for every budgeted one that does not fit.
template <typename Take, typename Leave>
void for_fallback_sets(const FallbackFonts& fallbacks, float size_px, Take&& take, Leave&& leave) {
  double spent = 0;
  for (const FallbackFonts::Face& face : fallbacks.faces()) {
    for (const GlyphSet& set : face.sets) {
      if (face.budgeted) {
        const double cost = static_cast<double>(glyph_count(set.ranges)) * size_px * size_px;
        if (spent + cost > kFallbackAtlasBudget) {
          leave(set);
          continue;
        }
        spent += cost;
      }
      take(face, set);
    }
  }
}

// A text font with its fallbacks: the system fonts (log text only), the
// symbols, then the icons (first font wins a code point, so the fallbacks only
// fill gaps).
//
// The atlas copies a font file's bytes for every font it is given (a CJK file
// is about 20 MB), so each fallback face is added once, with the ranges of all
// its sets that fit; `kept_ranges` holds those lists until the atlas is built.
ImFont* add_text_font(ImFontAtlas& atlas, const FontFile& main, const ImWchar* ranges,
                      float size_px, const char* name, const FallbackFonts* fallbacks,
                      std::vector<std::vector<ImWchar>>* kept_ranges = nullptr) {
  ImFont* font = add(atlas, main, size_px, ranges, false, name);
  if (fallbacks != nullptr) {
    std::vector<std::pair<const FallbackFonts::Face*, std::vector<ImWchar>>> merged;
    for_fallback_sets(
        *fallbacks, size_px,
        [&](const FallbackFonts::Face& face, const GlyphSet& set) {
          if (merged.empty() || merged.back().first != &face) merged.push_back({&face, {}});
          for (const ImWchar* r = set.ranges; r[0] != 0; r += 2) {
            merged.back().second.insert(merged.back().second.end(), {r[0], r[1]});
          }
        },
        [](const GlyphSet&) {});
    for (auto& [face, list] : merged) {
      list.push_back(0);
      kept_ranges->push_back(std::move(list));
      add_fallback(atlas, *face, kept_ranges->back().data(), size_px);
    }
    // Inter last: what it has beyond Latin, the monospace fallbacks have too,
    // unless they are missing on this machine.
    add(atlas, kInter, size_px, ranges, true, "RegularFont");
  }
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

// ImGui draws a missing glyph as U+FFFD when the font has one. Log text shows
// bytes that are not UTF-8 as U+FFFD, so a missing glyph is drawn as "?"
// instead, and the two stay apart on screen.
void draw_missing_glyphs_as_question_mark(ImFont& font) {
  const ImFontGlyph* question = font.FindGlyphNoFallback('?');
  if (question == nullptr) return;
  font.FallbackChar = '?';
  font.FallbackGlyph = question;
  font.FallbackAdvanceX = question->AdvanceX;
  for (int c = 0; c < font.IndexLookup.Size; ++c) {
    if (font.IndexLookup[c] == static_cast<ImWchar>(-1)) font.IndexAdvanceX[c] = question->AdvanceX;
  }
}

}  // namespace

// [SECTION] Fallback fonts

const ImWchar* mono_glyph_ranges() {
  return kMonoRanges;
}

std::vector<std::string> sets_left_out(const FallbackFonts& fallbacks, float zoom) {
  std::vector<std::string> out;
  for_fallback_sets(
      fallbacks, kMonoFontSize * zoom, [](const FallbackFonts::Face&, const GlyphSet&) {},
      [&](const GlyphSet& set) { out.emplace_back(set.name); });
  return out;
}

FallbackFonts::FallbackFonts(std::span<const FallbackFontSpec> specs) {
  for (const FallbackFontSpec& spec : specs) {
    std::optional<std::vector<unsigned char>> data = read_file(spec.path);
    if (!data) {
      QLOG_WARN(kLogTarget, "Fallback font {} not found at {}: its glyphs are not shown", spec.name,
                spec.path);
      continue;
    }
    const std::optional<int> face = face_of_family(*data, spec.family);
    if (!face) {
      QLOG_WARN(kLogTarget, "Fallback font {} at {} has no face of the family \"{}\"", spec.name,
                spec.path, spec.family);
      continue;
    }
    faces_.push_back({spec.name, std::move(*data), *face, spec.sets, spec.budgeted});
  }
}

std::vector<FallbackFontSpec> FallbackFonts::system_specs() {
  return {
      {"DejaVuSansMono",
       "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
       "",
       {{"scripts and signs", mono_glyph_ranges()}},
       false},
      {"NotoSansMonoCJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
       "Noto Sans Mono CJK SC", cjk_glyph_sets(), true},
  };
}

const FallbackFonts& FallbackFonts::system() {
  // Read once per run: every rebuild of the atlas (each zoom step) uses the
  // bytes in memory. Never destroyed, as atlases may point into it until exit.
  static const FallbackFonts* const fonts = new FallbackFonts(system_specs());
  return *fonts;
}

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

bool build_fonts(ImFontAtlas& atlas, float zoom, FontSet& out, const FallbackFonts& fallbacks) {
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  // The texture is as tall as its glyphs need, not the next power of two:
  // with thousands of CJK glyphs that halves what is uploaded at a zoom step.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  FontSet fonts;
  fonts.zoom = zoom;
  // The body font comes first: it is the atlas's default font.
  fonts.body =
      add_text_font(atlas, kInter, kTextRanges, kBodyFontSize * zoom, "RegularFont", nullptr);
  fonts.heading =
      add_text_font(atlas, kInter, kTextRanges, kHeadingFontSize * zoom, "Heading", nullptr);
  std::vector<std::vector<ImWchar>> kept_ranges;
  kept_ranges.reserve(fallbacks.faces().size());
  fonts.mono = add_text_font(atlas, kPlexMono, kMonoRanges, kMonoFontSize * zoom, "MonoFont",
                             &fallbacks, &kept_ranges);
  fonts.icon = add_icon_font(atlas, kPhosphor, kIconFontSize * zoom, "phosphor");
  fonts.icon_fill = add_icon_font(atlas, kPhosphorFill, kIconFontSize * zoom, "phosphor-fill");
  if (fonts.body == nullptr || fonts.heading == nullptr || fonts.mono == nullptr ||
      fonts.icon == nullptr || fonts.icon_fill == nullptr || !atlas.Build()) {
    return false;
  }
  for (ImFont* font : atlas.Fonts) draw_missing_glyphs_as_question_mark(*font);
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
