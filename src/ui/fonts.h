// The fonts built into the program and the ImGui font atlas made from them.
//
// Index: Roles and sizes, Icon code points, FontSet, FallbackFonts, build_fonts.
//
// Roles: Body ("RegularFont": Inter Medium, 12 points), Heading (Inter, 16),
// Mono ("MonoFont": IBM Plex Mono Medium, 12), Icon ("phosphor": Phosphor
// regular, 14) and IconFill ("phosphor-fill", 14). Each text font falls back to
// the symbol glyphs U+23FA, U+2630 (Noto Sans Symbols 2) and U+26ED (Noto Sans
// Symbols) and then to the Phosphor icons, so icons can stand inside text; the
// icon fonts fall back to Inter. Glyph ranges of the interface fonts are
// limited to what the interface shows (ImWchar is 16-bit here: nothing above
// U+FFFF is ever loaded, so emoji cannot be shown). Sizes are multiplied by the
// zoom factor: the atlas is built again, between frames, when the zoom changes.
//
// Mono shows log text, which can be in any script. Behind IBM Plex Mono it
// merges fonts read from the system's font files at start (FallbackFonts):
// DejaVu Sans Mono for Greek, box drawing, arrows, mathematical signs and
// U+FFFD, then Inter, then Noto Sans Mono CJK for kana, hangul and the common
// ideographs. They are not built into the program: the CJK collection alone is
// about 19 MB. A fallback missing on the machine costs only its glyphs.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/glyph_sets.h"

namespace quorvil::ui {

// [SECTION] Roles and sizes

enum class FontRole : std::uint8_t { Body, Heading, Mono, Icon, IconFill };

// Sizes in points at zoom 1.
inline constexpr float kBodyFontSize = 12.0f;
inline constexpr float kHeadingFontSize = 16.0f;
inline constexpr float kMonoFontSize = 12.0f;
inline constexpr float kIconFontSize = 14.0f;

// [SECTION] Icon code points

// Icon glyphs of the Phosphor fonts that the interface uses. A glyph missing
// from this list is not in the atlas and draws as "?": add it here.
namespace icon {
inline constexpr char16_t kSortAscending = 0xE03E;
inline constexpr char16_t kSortDescending = 0xE08E;
inline constexpr char16_t kRefresh = 0xE094;
inline constexpr char16_t kRegexSearch = 0xE0AA;
inline constexpr char16_t kBookmarkMark = 0xE0EA;
inline constexpr char16_t kBookmarks = 0xE0EC;
inline constexpr char16_t kTimeline = 0xE150;
inline constexpr char16_t kCopy = 0xE1CA;
inline constexpr char16_t kLineDetails = 0xE1D8;
inline constexpr char16_t kSave = 0xE248;
inline constexpr char16_t kFacetView = 0xE266;
inline constexpr char16_t kSelectColumns = 0xE270;
inline constexpr char16_t kSavedSearches = 0xE30C;
inline constexpr char16_t kAddToSaved = 0xE310;
inline constexpr char16_t kExclude = 0xE32C;
inline constexpr char16_t kEdit = 0xE3AE;
inline constexpr char16_t kInclude = 0xE3D6;
inline constexpr char16_t kDefaultSearch = 0xE46A;
inline constexpr char16_t kColumnSets = 0xE476;
inline constexpr char16_t kDeleteBookmark = 0xE4A6;
inline constexpr char16_t kDeleteSaved = 0xE4A8;
inline constexpr char16_t kLoadPrevious = 0xE4AA;
inline constexpr char16_t kClose = 0xE4F6;
inline constexpr char16_t kRemove = 0xE4F8;
inline constexpr char16_t kScrollToBottom = 0xE518;
inline constexpr char16_t kGenerateRegex = 0xE6B6;
inline constexpr char16_t kCaseInsensitive = 0xE6EE;
inline constexpr char16_t kDragHandle = 0xEAE2;
inline constexpr char16_t kClearLogData = 0xEC54;

// Symbols from the Noto fonts.
inline constexpr char16_t kSearchMark = 0x23FA;
inline constexpr char16_t kPod = 0x2630;
inline constexpr char16_t kContainer = 0x26ED;
inline constexpr char16_t kSucceeded = 0x2714;
}  // namespace icon

// [SECTION] FontSet

// The fonts of one atlas; pointers into the atlas, valid until it is built again.
struct FontSet {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* mono = nullptr;
  ImFont* icon = nullptr;
  ImFont* icon_fill = nullptr;
  float zoom = 1.0f;

  ImFont* get(FontRole role) const;
  // The role's size in points (at zoom 1).
  static float points(FontRole role);
};

// [SECTION] FallbackFonts

// Where a fallback font of the monospace family comes from.
struct FallbackFontSpec {
  std::string name;    // in the atlas and in log records
  std::string path;    // the font file
  std::string family;  // the face to take from a collection (.ttc); empty: the first face
  std::vector<GlyphSet> sets;
  // The sets join the atlas one after the other while the atlas stays within
  // its budget (kFallbackAtlasBudget); otherwise all of them always do.
  bool budgeted = false;
};

// How large the budgeted fallback sets may make the atlas: the sum over their
// code points of the square of the font's pixel size. It keeps building the
// atlas at start and at a zoom step well under half a second: at zoom 1 every
// CJK set fits; at high zooms the ideographs, then the hangul, are left out
// (they would make a texture of 4096 x 8192 pixels and take seconds).
inline constexpr double kFallbackAtlasBudget = 8.0e6;

// Fallback font files read once, kept in memory for every rebuild of the atlas
// (at each zoom step) without reading the disk again.
class FallbackFonts {
 public:
  struct Face {
    std::string name;
    std::vector<unsigned char> data;
    int face_index = 0;
    std::vector<GlyphSet> sets;
    bool budgeted = false;
  };

  FallbackFonts() = default;
  // Reads the files in order. A file that is missing, unreadable, or holds no
  // face of the wanted family logs one WARN record and is left out.
  explicit FallbackFonts(std::span<const FallbackFontSpec> specs);

  // DejaVu Sans Mono and Noto Sans Mono CJK at the paths Debian installs them
  // to (scripts/setup installs the packages), read on first use.
  static const FallbackFonts& system();
  static std::vector<FallbackFontSpec> system_specs();

  const std::vector<Face>& faces() const { return faces_; }

 private:
  std::vector<Face> faces_;
};

// The glyph ranges of log text in the monospace font (CJK aside: ui/glyph_sets).
const ImWchar* mono_glyph_ranges();

// The names of the budgeted fallback sets that do not fit in the atlas at
// `zoom` (ui/glyph_sets), in the order they are given.
std::vector<std::string> sets_left_out(const FallbackFonts& fallbacks, float zoom);

// [SECTION] build_fonts

// Clears `atlas` and builds it with every font at its size times `zoom`, with
// the FreeType builder (Inter is CFF, which the default builder cannot read),
// merging `fallbacks` into the monospace font. Never call it inside a frame.
// Fails only when the atlas cannot be built.
bool build_fonts(ImFontAtlas& atlas, float zoom, FontSet& out,
                 const FallbackFonts& fallbacks = FallbackFonts::system());

// One code point as UTF-8.
std::string utf8_of(char32_t code_point);

}  // namespace quorvil::ui
