/*
 * Builds the block of log lines that starts at a selected line, first as plain text and then as
 * coloured display lines. build_log_details finds the line again and stores its row in the
 * selection, and details_has_more relies on that row. The lines and columns saved in LogDetails
 * are what details_layout walks later, so both forms cover the same cells, with field_text
 * supplying the text for each.
 */
#include "view/log_details.h"

#include <algorithm>

#include "model/timestamp_text.h"

namespace quorvil {
namespace {

// The text of one detail column of a line; none stands for "nothing" (which still
// keeps its separators).
std::optional<std::string> field_text(const LogLine& line, const TableColumn& column) {
  switch (column.ty.kind()) {
    case LogColumn::Kind::Timestamp:
      if (const auto time = line.timestamp()) return timestamp_text(*time);
      return std::nullopt;
    case LogColumn::Kind::Content:
      return std::string(line.raw());
    case LogColumn::Kind::Custom:
      if (auto text = custom_field_text(line, column.ty.key())) return text;
      // A default column without custom text shows the whole raw line; other custom columns count
      // as nothing.
      if (column.is_default) return std::string(line.raw());
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Appends pieces to the display lines, starting a new line after each line feed.
class DisplayLines {
 public:
  // For "a\nb" this puts a, ends the line and puts b on the new one, which stays open so that the
  // next piece continues it.
  void add(std::string_view text, Rgba fg, std::optional<Rgba> bg) {
    std::size_t pos = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
         pos = nl + 1, nl = text.find('\n', pos)) {
      put(text.substr(pos, nl - pos), fg, bg);
      end_line();
    }
    put(text.substr(pos), fg, bg);
  }
  void end_line() { lines_.emplace_back(); }
  std::vector<std::vector<CellPiece>> take() {
    // Relies on details_layout calling end_line after each log line. As lines_ starts with one
    // entry, a block without log lines comes out empty.
    lines_.pop_back();  // the empty line after the last line feed
    return std::move(lines_);
  }

 private:
  void put(std::string_view text, Rgba fg, std::optional<Rgba> bg) {
    // An empty piece is dropped but its line stays, so a blank line in a field still shows as a
    // display line with no pieces.
    if (!text.empty()) lines_.back().push_back({std::string(text), fg, bg});
  }
  std::vector<std::vector<CellPiece>> lines_{1};
};

}  // namespace

std::vector<TableColumn> detail_columns(std::span<const TableColumn> columns) {
  std::vector<TableColumn> out;
  for (const TableColumn& column : columns) {
    const auto kind = column.ty.kind();
    if (column.is_visible &&
        (kind == LogColumn::Kind::Timestamp || kind == LogColumn::Kind::Content ||
         kind == LogColumn::Kind::Custom)) {
      out.push_back(column);
    }
  }
  return out;
}

std::optional<LogDetails> build_log_details(const RowList& rows, DetailsSelection& selection,
                                            std::span<const TableColumn> columns,
                                            std::string_view separator) {
  const auto first = find_line_row(rows, selection.line_id, selection.row);
  if (!first) return std::nullopt;
  // Set only after the line is found; a failed search leaves the row of the last successful build
  // in place.
  selection.row = *first;

  LogDetails details;
  details.columns = detail_columns(columns);
  // With 250 rows, the line at row 200 and a line count of 100, the end is 250 and the block holds
  // 50 lines.
  const std::size_t end = std::min(rows.size(), *first + std::size_t{selection.line_count});
  details.lines.reserve(end - *first);
  for (std::size_t row = *first; row < end; ++row) {
    const LineRef& line = rows[row];
    details.lines.push_back(line);
    for (std::size_t c = 0; c < details.columns.size(); ++c) {
      if (c > 0) details.text += separator;
      if (auto text = field_text(*line, details.columns[c])) details.text += *text;
    }
    details.text += '\n';
  }
  return details;
}

bool details_has_more(const DetailsSelection& selection, std::size_t row_count) {
  // The row is checked first so that the unsigned subtraction cannot wrap. With row 200 of 250
  // there are 50 rows left: a count of 100 gives false, a count of 20 gives true.
  return selection.row < row_count && selection.line_count < row_count - selection.row;
}

Rgba details_text_colour(bool dark, Rgba style_text_colour) {
  return dark ? Rgba{230, 230, 230, 255} : style_text_colour;
}

std::vector<std::vector<CellPiece>> details_layout(const LogDetails& details,
                                                   std::string_view separator, bool dark,
                                                   Rgba text_colour) {
  DisplayLines out;
  for (const LineRef& line : details.lines) {
    for (std::size_t c = 0; c < details.columns.size(); ++c) {
      if (c > 0) out.add(separator, text_colour, std::nullopt);
      const TableColumn& column = details.columns[c];
      const auto text = field_text(*line, column);
      if (!text) continue;
      if (column.ty.kind() == LogColumn::Kind::Timestamp) {
        out.add(*text, text_colour, std::nullopt);
        continue;
      }
      const auto segments = cell_segments(line.get(), *text, dark);
      for (const AnsiSegment& segment : *segments) {
        // A segment that sets no foreground takes the block's text colour; a missing background
        // stays unset.
        out.add(segment.text, segment.fg.value_or(text_colour), segment.bg);
      }
    }
    out.end_line();
  }
  return out.take();
}

}  // namespace quorvil
