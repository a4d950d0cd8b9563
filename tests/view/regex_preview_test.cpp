#include "view/regex_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace quorvil {
namespace regex_preview_test {

using K = RegexPreviewKind;

// The segments as (text, kind) pairs.
std::vector<std::pair<std::string, K>> pieces(std::string_view text, std::string_view selected) {
  std::vector<std::pair<std::string, K>> out;
  for (const auto& s : regex_preview_segments(text, selected)) {
    out.emplace_back(std::string(text.substr(s.start, s.end - s.start)), s.kind);
  }
  return out;
}

TEST(RegexPreview, GroupsStandOutTheFocusedOneMost) {
  struct Case {
    const char* text;
    const char* selected;
    std::vector<std::pair<std::string, K>> want;
  } cases[] = {
      {"", "", {}},
      {"^plain.*$", "", {{"^plain.*$", K::Plain}}},
      {R"(^(?<date>.*)\t(?P<level>\w+)$)",
       "level",
       {{"^", K::Plain},
        {"(?<date>.*)", K::Group},
        {R"(\t)", K::Plain},
        {R"((?P<level>\w+))", K::SelectedGroup},
        {"$", K::Plain}}},
      {R"((?<a>x(y)z) (?<b>q))",
       "",
       {{"(?<a>x(y)z)", K::Group}, {" ", K::Plain}, {"(?<b>q)", K::Group}}},
      {R"((?<a>x))", "A", {{"(?<a>x)", K::Group}}},  // names compare exactly
      {R"((?<a>x))", "a", {{"(?<a>x)", K::SelectedGroup}}},
      {"(unnamed)(?:x)", "", {{"(unnamed)(?:x)", K::Plain}}},
      // The generator's own groups nest more than one part.
      {R"((?<Url>https?://[a-z.-]+(:\d+)?(/[a-z]*)*)\s+(?<Time>\d:\d{2} (AM|PM)))",
       "Time",
       {{R"((?<Url>https?://[a-z.-]+(:\d+)?(/[a-z]*)*))", K::Group},
        {R"(\s+)", K::Plain},
        {R"((?<Time>\d:\d{2} (AM|PM)))", K::SelectedGroup}}},
      // Parentheses that are escaped, quoted or in a class do not open or close a group.
      {R"(\(?<a>x\) (?<b>[)(]\)\Q)\E))",
       "",
       {{R"(\(?<a>x\) )", K::Plain}, {R"((?<b>[)(]\)\Q)\E))", K::Group}}},
      {R"((?<a>[[:alpha:])]))", "", {{R"((?<a>[[:alpha:])]))", K::Group}}},
      // Not closed, no name, a look-behind: no group.
      {"(?<a>x", "", {{"(?<a>x", K::Plain}}},
      {"(?<>x)", "", {{"(?<>x)", K::Plain}}},
      {"(?<=x)y", "", {{"(?<=x)y", K::Plain}}},
      {R"(\\(?<a>x))", "", {{R"(\\)", K::Plain}, {"(?<a>x)", K::Group}}},  // an escaped backslash
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text, c.selected), c.want) << c.text;
}

TEST(RegexPreview, Colours) {
  const Rgba group{1, 2, 3, 255};
  EXPECT_EQ(regex_preview_color(K::Plain, true, group), (Rgba{96, 96, 96, 255}));
  EXPECT_EQ(regex_preview_color(K::Plain, false, group), (Rgba{160, 160, 160, 255}));
  EXPECT_EQ(regex_preview_color(K::SelectedGroup, true, group), (Rgba{70, 141, 198, 255}));
  EXPECT_EQ(regex_preview_color(K::SelectedGroup, false, group), (Rgba{0, 71, 128, 255}));
  EXPECT_EQ(regex_preview_color(K::Group, true, group), group);
}

// Every character 10 wide, "W" 30: the lines as their texts, the runs as
// (line, x, text, kind).
struct LaidOut {
  std::vector<std::string> lines;
  std::vector<std::tuple<std::size_t, float, std::string, K>> runs;
};
LaidOut lay_out(std::string_view text, std::string_view selected, float wrap) {
  const auto width_of = [](std::string_view c) { return c == "W" ? 30.0f : 10.0f; };
  const RegexPreviewLayout layout =
      layout_regex_preview(text, regex_preview_segments(text, selected), wrap, width_of);
  LaidOut out;
  out.lines.resize(layout.line_count);
  for (const auto& r : layout.runs) {
    const std::string piece(text.substr(r.start, r.end - r.start));
    out.lines.at(r.line) += piece;
    out.runs.emplace_back(r.line, r.x, piece, r.kind);
  }
  return out;
}

TEST(RegexPreview, LayoutBreaksLinesAndWraps) {
  struct Case {
    const char* text;
    float wrap;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 0, {}},
      {"abc", 0, {"abc"}},
      {"ab\ncd", 0, {"ab", "cd"}},
      {"ab\n", 0, {"ab", ""}},
      {"abcdefgh", 0, {"abcdefgh"}},  // no wrap width: one line
      {"abcdefgh", 30, {"abc", "def", "gh"}},
      {"ab cd ef", 50, {"ab ", "cd ef"}},        // after the last blank that fits
      {"ab cdefgh", 50, {"ab ", "cdefg", "h"}},  // a long word breaks inside
      {"WWa", 20, {"W", "W", "a"}},              // at least one character a line
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 20, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // by character
  };
  for (const auto& c : cases) EXPECT_EQ(lay_out(c.text, "", c.wrap).lines, c.lines) << c.text;
}

TEST(RegexPreview, LayoutRunsKeepTheirColoursAcrossLines) {
  const LaidOut out = lay_out("x(?<a>bc)yz(?<b>d)", "b", 60);
  using Run = std::tuple<std::size_t, float, std::string, K>;
  EXPECT_EQ(out.runs, (std::vector<Run>{{0, 0, "x", K::Plain},
                                        {0, 10, "(?<a>", K::Group},
                                        {1, 0, "bc)", K::Group},
                                        {1, 30, "yz", K::Plain},
                                        {1, 50, "(", K::SelectedGroup},
                                        {2, 0, "?<b>d)", K::SelectedGroup}}));
}

TEST(RegexPreview, LayoutCacheKeepsOnlyTheLastEntry) {
  RegexLayoutCache<int> cache;
  int builds = 0;
  const auto get = [&](RegexLayoutKey key) { return cache.get(key, [&] { return ++builds; }); };
  const RegexLayoutKey a{"(?<a>x)", "", false, 100, 14};
  RegexLayoutKey wider = a;
  wider.wrap_width = 101;
  RegexLayoutKey selected = a;
  selected.selected_column = "a";
  RegexLayoutKey dark = a;
  dark.dark_theme = true;

  EXPECT_EQ(get(a), 1);
  EXPECT_EQ(get(a), 1);  // the same key costs no layout
  EXPECT_EQ(get(wider), 2);
  EXPECT_EQ(get(a), 3);  // the older entry was not kept
  EXPECT_EQ(get(selected), 4);
  EXPECT_EQ(get(dark), 5);
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace regex_preview_test
}  // namespace quorvil
