#include "view/regex_preview.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvil {
namespace {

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

}  // namespace
}  // namespace quorvil
