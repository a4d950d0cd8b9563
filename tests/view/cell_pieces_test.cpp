// Index: Plain pieces, Highlighted pieces, Pieces of a line's cell.
#include "view/cell_pieces.h"

#include <gtest/gtest.h>

#include "view_test_util.h"

namespace quorvil {
namespace cell_pieces_test {

using testing::LineInit;
using testing::make_line;
using testing::make_search;

// The fallback text colour the tests hand in: a piece whose segment has no foreground of its own
// is expected to carry this value.
constexpr Rgba kText{20, 20, 20, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{233, 64, 64, 255};     // a search colour: white text on it
constexpr Rgba kYellow{255, 255, 0, 255};  // a search colour: black text on it
constexpr Rgba kGreenFg{0, 160, 0, 255};   // an ANSI foreground
constexpr Rgba kBlueBg{0, 0, 160, 255};    // an ANSI background

// An unset colour means the segment brings none. The expected pieces then show kText as
// foreground, but an unset background stays unset instead of turning into some default colour.
AnsiSegment seg(std::string text, std::optional<Rgba> fg = std::nullopt,
                std::optional<Rgba> bg = std::nullopt) {
  AnsiSegment s;
  s.text = std::move(text);
  s.fg = fg;
  s.bg = bg;
  return s;
}

// Drops colours and borders so that pieces and segments, which are split differently, can be
// compared by text alone.
std::string joined(const std::vector<CellPiece>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p.text;
  return out;
}

std::string joined(const std::vector<AnsiSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += s.text;
  return out;
}

// [SECTION] Plain pieces

TEST(PlainPieces, SegmentColoursOrTheRowBackground) {
  // One segment without colours, one with a foreground and one with a background, so each fallback
  // is seen on its own.
  const std::vector<AnsiSegment> segments = {seg("plain "), seg("green", kGreenFg),
                                             seg(" on blue", std::nullopt, kBlueBg)};
  EXPECT_EQ(plain_pieces(segments, kText),
            (std::vector<CellPiece>{{"plain ", kText, std::nullopt},
                                    {"green", kGreenFg, std::nullopt},
                                    {" on blue", kText, kBlueBg}}));
  // A mark replaces the background of every piece, even one the segment set itself: " on blue"
  // loses kBlueBg here. Foregrounds are left alone, so "green" stays green.
  const Rgba mark = mark_colour(false);
  EXPECT_EQ(plain_pieces(segments, kText, mark),
            (std::vector<CellPiece>{
                {"plain ", kText, mark}, {"green", kGreenFg, mark}, {" on blue", kText, mark}}));
  // The two marks differ by 100 in each of red, green and blue: 126, 124, 2 against 226, 224, 102.
  EXPECT_EQ(mark_colour(true), (Rgba{126, 124, 2, 255}));
  EXPECT_EQ(mark_colour(false), (Rgba{226, 224, 102, 255}));
}

// [SECTION] Highlighted pieces

TEST(HighlightedPieces, SplitsSegmentsAtRangeBorders) {
  const auto red = make_search("x", "red", kRed);
  const auto yellow = make_search("y", "yellow", kYellow);
  // Outlives the search it points to. `removed` is destroyed at the end of the inner block, so by
  // the time the cases are built this pointer can no longer reach a search, and its range has no
  // colour to give.
  std::weak_ptr<ActiveSearch> gone;
  {
    auto removed = make_search("z", "removed", kRed);
    gone = removed;
  }
  // `red` and `yellow` are locals of the test and live until the loop is done, so ranges made here
  // still find their search.
  auto range = [](const std::shared_ptr<ActiveSearch>& s, std::size_t start, std::size_t end) {
    return HighlightRange{s, start, end};
  };
  // Offsets run over the joined text, not per segment, and the end is exclusive: "abcdef" is bytes
  // 0..5 and "ghij" bytes 6..9. A range 4..8 therefore gives "ef" from the first and "gh" from the
  // second, as two pieces, because a piece does not cross a segment border even when the colours
  // are equal.
  const std::vector<AnsiSegment> two = {seg("abcdef", kGreenFg),
                                        seg("ghij", std::nullopt, kBlueBg)};
  // Holds characters of two bytes, so a byte offset can fall inside one. The range 2..9 starts on
  // the second byte of é and ends between the two bytes of ö. It is widened to 1..10, since
  // cutting there would leave pieces that are not valid UTF-8.
  const std::vector<AnsiSegment> utf8 = {seg("h\xC3\xA9llo "), seg("w\xC3\xB6rld", kGreenFg)};
  // "h é l l o ␠" is bytes 0..6 (é = 1..2), "w ö r l d" bytes 7..12 (ö = 8..9).

  struct Case {
    const char* name;
    std::vector<AnsiSegment> segments;
    // Given in ascending order of start. Where two overlap, the earlier one keeps the shared
    // bytes: with red 1..4 and yellow 3..5, "d" at byte 3 stays red and yellow begins at byte 4
    // with "e".
    std::vector<HighlightRange> ranges;
    std::vector<CellPiece> want;
  } cases[] = {
      {"no ranges", two, {}, {{"abcdef", kGreenFg, std::nullopt}, {"ghij", kText, kBlueBg}}},
      {"inside one segment",
       two,
       {range(red, 2, 4)},
       {{"ab", kGreenFg, std::nullopt},
        {"cd", kWhite, kRed},
        {"ef", kGreenFg, std::nullopt},
        {"ghij", kText, kBlueBg}}},
      {"across the border keeps each side's own colours outside",
       two,
       {range(red, 4, 8)},
       {{"abcd", kGreenFg, std::nullopt},
        {"ef", kWhite, kRed},
        {"gh", kWhite, kRed},
        {"ij", kText, kBlueBg}}},
      {"a range around a whole segment",
       {seg("ab"), seg("cd", kGreenFg), seg("ef")},
       {range(yellow, 1, 5)},
       {{"a", kText, std::nullopt},
        {"b", kBlack, kYellow},
        {"cd", kBlack, kYellow},
        {"e", kBlack, kYellow},
        {"f", kText, std::nullopt}}},
      {"at the line end",
       two,
       {range(red, 8, 10)},
       {{"abcdef", kGreenFg, std::nullopt}, {"gh", kText, kBlueBg}, {"ij", kWhite, kRed}}},
      {"past the line end is cut at it",
       two,
       {range(red, 9, 40)},
       {{"abcdef", kGreenFg, std::nullopt}, {"ghi", kText, kBlueBg}, {"j", kWhite, kRed}}},
      {"two searches side by side",
       two,
       {range(red, 0, 2), range(yellow, 2, 3)},
       {{"ab", kWhite, kRed},
        {"c", kBlack, kYellow},
        {"def", kGreenFg, std::nullopt},
        {"ghij", kText, kBlueBg}}},
      {"multi-byte characters on their borders",
       utf8,
       {range(red, 1, 3), range(yellow, 8, 10)},
       {{"h", kText, std::nullopt},
        {"\xC3\xA9", kWhite, kRed},
        {"llo ", kText, std::nullopt},
        {"w", kGreenFg, std::nullopt},
        {"\xC3\xB6", kBlack, kYellow},
        {"rld", kGreenFg, std::nullopt}}},
      {"a range that cuts a character takes it whole",
       utf8,
       {range(red, 2, 9)},
       {{"h", kText, std::nullopt},
        {"\xC3\xA9llo ", kWhite, kRed},
        {"w\xC3\xB6", kWhite, kRed},
        {"rld", kGreenFg, std::nullopt}}},
      {"start after end highlights nothing",
       two,
       {range(red, 5, 3)},
       {{"abcdef", kGreenFg, std::nullopt}, {"ghij", kText, kBlueBg}}},
      {"an empty range highlights nothing",
       two,
       {range(red, 3, 3)},
       {{"abcdef", kGreenFg, std::nullopt}, {"ghij", kText, kBlueBg}}},
      {"a removed search highlights nothing",
       two,
       {HighlightRange{gone, 1, 3}},
       {{"abcdef", kGreenFg, std::nullopt}, {"ghij", kText, kBlueBg}}},
      {"overlapping ranges never repeat text",
       two,
       {range(red, 1, 4), range(yellow, 3, 5)},
       {{"a", kGreenFg, std::nullopt},
        {"bcd", kWhite, kRed},
        {"e", kBlack, kYellow},
        {"f", kGreenFg, std::nullopt},
        {"ghij", kText, kBlueBg}}},
  };
  for (const auto& c : cases) {
    const auto pieces = highlighted_pieces(c.segments, c.ranges, kText);
    EXPECT_EQ(pieces, c.want) << c.name;
    // Checked apart from `want`, so a slip in the expected table cannot hide text that was dropped
    // or drawn twice.
    EXPECT_EQ(joined(pieces), joined(c.segments)) << c.name << ": no text lost or repeated";
  }
}

// [SECTION] Pieces of a line's cell

class CellPiecesOfALine : public ::testing::Test {
 protected:
  // "error" in red ANSI, then plain text; the search "or h" runs across both.
  std::shared_ptr<ActiveSearch> search = make_search("or h", "s", kRed);
  // The search runs over the visible text "error here", not over the escape codes: "or h" is found
  // at 3..7 and has to be split where the red run ends. `search` must be declared above this
  // member, because members are initialised in order of declaration.
  LineRef line = make_line(LineInit{7, "\x1b[31merror\x1b[0m here", std::nullopt, {search}});
  CellStyle style{false, kText};
  // Taken from the parser instead of written out, so the tests do not depend on the exact red of
  // the ANSI palette.
  Rgba ansi_red = parse_ansi("\x1b[31mx", false).front().fg.value();
};

TEST_F(CellPiecesOfALine, HighlightsAcrossAnsiRuns) {
  LogTableState table;
  table.highlight_matches = true;
  // No row was marked in this table, so row 0 gets its highlights. The match comes out as "or" and
  // " h", one piece from each ANSI run.
  const auto pieces = cell_pieces(*line, line->raw(), std::nullopt, false, table, 0, style);
  EXPECT_EQ(pieces, (std::vector<CellPiece>{{"err", ansi_red, std::nullopt},
                                            {"or", kWhite, kRed},
                                            {" h", kWhite, kRed},
                                            {"ere", kText, std::nullopt}}));
}

TEST_F(CellPiecesOfALine, MarkedRowAndNoHighlightingArePlain) {
  LogTableState table;
  table.highlight_matches = false;
  // Two pieces instead of the four above: without highlighting, the borders of the match no longer
  // split the runs.
  const std::vector<CellPiece> plain = {{"error", ansi_red, std::nullopt},
                                        {" here", kText, std::nullopt}};
  EXPECT_EQ(cell_pieces(*line, line->raw(), std::nullopt, false, table, 0, style), plain);

  // Highlighting is switched back on so that the next check shows the mark winning over it: no
  // piece of the marked row gets the search colour.
  table.highlight_matches = true;
  table.marked_row = 3;
  table.marked_since = MonoTime{};
  const Rgba mark = mark_colour(false);
  // The row index 3 equals `marked_row`, which is what makes this the marked row.
  EXPECT_EQ(cell_pieces(*line, line->raw(), std::nullopt, false, table, 3, style),
            (std::vector<CellPiece>{{"error", ansi_red, mark}, {" here", kText, mark}}));
  // This entry point is told by a flag that the row is marked, without a table, and must give the
  // same pieces as the call above.
  EXPECT_EQ(plain_cell_pieces(line.get(), line->raw(), true, style),
            (std::vector<CellPiece>{{"error", ansi_red, mark}, {" here", kText, mark}}));
}

TEST_F(CellPiecesOfALine, RawTextUsesTheLinesCachedSegments) {
  const auto cached = ansi_segments_cached(*line, false);
  EXPECT_EQ(cell_segments(line.get(), line->raw(), false), cached);
  // The same bytes at another address, so a lookup that compared only where the text lies would
  // fail the next check.
  const std::string copy(line->raw());
  EXPECT_EQ(cell_segments(line.get(), copy, false), cached) << "equal bytes are enough";
  // Text that differs from the line's raw text must be parsed for itself; answering from the
  // line's cache would show "error" in place of "other".
  const auto other = cell_segments(line.get(), "\x1b[32mother", false);
  EXPECT_NE(other, cached);
  EXPECT_EQ(other->front().text, "other");
  // A null line is allowed. There is no cache to ask then, and text without escape codes comes
  // back whole in the first segment.
  EXPECT_EQ(cell_segments(nullptr, "2024-01-01 00:00:00 UTC", false)->front().text,
            "2024-01-01 00:00:00 UTC");
}

}  // namespace cell_pieces_test
}  // namespace quorvil
