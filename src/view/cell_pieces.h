// The text of one table cell as coloured pieces: the line's ANSI colours, the search
// highlights with a readable text colour on top, and the marked row.
//
// Offsets of highlight ranges are bytes of the text without escape sequences, which is
// what the segments' texts add up to. Nothing of the text is ever left out: a range
// that cuts a character in two is widened to whole characters, and a range whose start
// lies after its end highlights nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ansi_parser.h"
#include "model/log_line.h"
#include "view/log_table_state.h"

namespace quorvil {

// One run of text in one colour on one background.
struct CellPiece {
  std::string text;
  Rgba fg;
  std::optional<Rgba> bg;  // none: transparent

  bool operator==(const CellPiece&) const = default;
};

// What a table's cells are laid out with.
struct CellStyle {
  bool dark = false;  // the theme: the ANSI palette and the mark colour follow it
  Rgba text_colour;   // the table's text colour, for text without a colour of its own
};

// The background of a marked row.
Rgba mark_colour(bool dark);

// One piece per segment: the segment's foreground (else `text_colour`), on
// `row_background` when given, else on the segment's background.
std::vector<CellPiece> plain_pieces(std::span<const AnsiSegment> segments, Rgba text_colour,
                                    std::optional<Rgba> row_background = std::nullopt);

// The segments split where the ranges (ordered by start, not overlapping) begin and
// end. Text inside a range is drawn on its search's colour in highlight_text_colour of
// that colour; text outside keeps its segment's colours. A range whose search no
// longer exists highlights nothing.
std::vector<CellPiece> highlighted_pieces(std::span<const AnsiSegment> segments,
                                          std::span<const HighlightRange> ranges, Rgba text_colour);

// The colour segments of `text`: the line's cached ones when `text` is byte for byte
// the line's raw text, else `text` parsed now.
std::shared_ptr<const std::vector<AnsiSegment>> cell_segments(LogLine* line, std::string_view text,
                                                              bool dark);

// A cell without highlights (the Timestamp cell, and every cell of a marked row).
std::vector<CellPiece> plain_cell_pieces(LogLine* line, std::string_view text, bool marked,
                                         const CellStyle& style);

// A Content (`column` none) or Custom cell. Highlights are laid out only while the
// table's `highlight_matches` is set and the row is not marked; a marked row shows the
// mark colour instead. `is_default`: the column shows the content's highlights for a
// line that lacks its field.
std::vector<CellPiece> cell_pieces(LogLine& line, std::string_view text,
                                   std::optional<std::string_view> column, bool is_default,
                                   const LogTableState& table, std::size_t row,
                                   const CellStyle& style);

}  // namespace quorvil
