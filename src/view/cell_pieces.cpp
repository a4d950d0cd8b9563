/*
 * Lays a cell's text out as coloured runs. A cell first gets its ANSI segments, from the line's
 * cache or parsed on the spot; then each segment becomes one piece, or is cut where highlight
 * ranges begin and end. Range offsets count through the whole text while cuts are made inside one
 * segment, so the splitting converts between the two and carries a running byte offset along.
 */
#include "view/cell_pieces.h"

#include <algorithm>

#include "model/search_svc.h"
#include "view/contrast.h"

namespace quorvil {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. Both ends of the text count as boundaries,
// which stops the two searches below. In a two-byte character, position 1 moves down to 0 or up to
// 2.
bool is_char_boundary(std::string_view text, std::size_t pos) {
  return pos == 0 || pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

std::size_t floor_boundary(std::string_view text, std::size_t pos) {
  while (!is_char_boundary(text, pos)) --pos;
  return pos;
}

std::size_t ceil_boundary(std::string_view text, std::size_t pos) {
  while (!is_char_boundary(text, pos)) ++pos;
  return pos;
}

CellPiece normal_piece(const AnsiSegment& segment, std::string_view text, Rgba text_colour) {
  return {std::string(text), segment.fg.value_or(text_colour), segment.bg};
}

// Splits one segment that starts at byte `begin` of the whole text by the ranges that
// may overlap it (none of them ends before the segment).
void split_segment(const AnsiSegment& segment, std::size_t begin,
                   std::span<const HighlightRange> ranges, Rgba text_colour,
                   std::vector<CellPiece>& out) {
  const std::string_view text = segment.text;
  const std::size_t end = begin + text.size();
  std::size_t cursor = 0;
  for (const HighlightRange& range : ranges) {
    if (range.start >= end) break;
    if (range.start >= range.end || range.end <= begin) continue;
    const auto search = range.search.lock();
    // The cursor stays put, so this text goes out later in the segment's own colours.
    if (!search) continue;
    // A segment "timeout" at byte 10 with a range 12 to 20 gives local 2 to 7: "ti" stays normal
    // and "meout" is highlighted; the range's rest falls to the next segment.
    std::size_t local_start = floor_boundary(text, std::max(range.start, begin) - begin);
    const std::size_t local_end = ceil_boundary(text, std::min(range.end, end) - begin);
    // Two neighbouring ranges may meet inside one character. The first, once widened, takes it
    // whole, so the second starts at the cursor and no byte is drawn twice.
    local_start = std::max(local_start, cursor);
    if (local_end <= local_start) continue;
    if (cursor < local_start) {
      out.push_back(normal_piece(segment, text.substr(cursor, local_start - cursor), text_colour));
    }
    const Rgba background = search->color();
    out.push_back({std::string(text.substr(local_start, local_end - local_start)),
                   highlight_text_colour(background), background});
    cursor = local_end;
  }
  // An empty segment still yields one empty piece, as it does in plain_pieces.
  if (cursor < text.size() || text.empty()) {
    out.push_back(normal_piece(segment, text.substr(cursor), text_colour));
  }
}

}  // namespace

Rgba mark_colour(bool dark) {
  return dark ? Rgba{126, 124, 2, 255} : Rgba{226, 224, 102, 255};
}

std::vector<CellPiece> plain_pieces(std::span<const AnsiSegment> segments, Rgba text_colour,
                                    std::optional<Rgba> row_background) {
  std::vector<CellPiece> out;
  out.reserve(segments.size());
  for (const AnsiSegment& segment : segments) {
    out.push_back({segment.text, segment.fg.value_or(text_colour),
                   row_background ? row_background : segment.bg});
  }
  return out;
}

std::vector<CellPiece> highlighted_pieces(std::span<const AnsiSegment> segments,
                                          std::span<const HighlightRange> ranges,
                                          Rgba text_colour) {
  std::vector<CellPiece> out;
  out.reserve(segments.size() + 2 * ranges.size());
  std::size_t begin = 0;
  std::size_t next = 0;  // ranges before `next` end before the current segment
  for (const AnsiSegment& segment : segments) {
    while (next < ranges.size() && ranges[next].end <= begin) ++next;
    // A range that reaches past this segment is not skipped, so the next segment sees it again.
    split_segment(segment, begin, ranges.subspan(next), text_colour, out);
    begin += segment.text.size();
  }
  return out;
}

std::shared_ptr<const std::vector<AnsiSegment>> cell_segments(LogLine* line, std::string_view text,
                                                              bool dark) {
  // The cached segments belong to the raw text, so any other text is parsed afresh.
  if (line != nullptr && text == line->raw()) return ansi_segments_cached(*line, dark);
  return std::make_shared<const std::vector<AnsiSegment>>(parse_ansi(text, dark));
}

std::vector<CellPiece> plain_cell_pieces(LogLine* line, std::string_view text, bool marked,
                                         const CellStyle& style) {
  const auto segments = cell_segments(line, text, style.dark);
  return plain_pieces(*segments, style.text_colour,
                      marked ? std::optional<Rgba>(mark_colour(style.dark)) : std::nullopt);
}

std::vector<CellPiece> cell_pieces(LogLine& line, std::string_view text,
                                   std::optional<std::string_view> column, bool is_default,
                                   const LogTableState& table, std::size_t row,
                                   const CellStyle& style) {
  const bool marked = row_is_marked(table, row);
  // With highlights off an unmarked row keeps its ANSI backgrounds; a marked row takes the mark
  // colour either way.
  if (!table.highlight_matches || marked) return plain_cell_pieces(&line, text, marked, style);
  // A copy, so that no search's lock is taken while the line's highlight lock is held.
  const HighlightList ranges = highlight_ranges(line, column, is_default);
  const auto segments = cell_segments(&line, text, style.dark);
  if (ranges.empty()) return plain_pieces(*segments, style.text_colour);
  return highlighted_pieces(*segments, ranges, style.text_colour);
}

}  // namespace quorvil
