// The body lines of a saved log file: one line of the tab per text line, its
// fields joined by the separator text, written and read back.
//
// Fields are neither quoted nor escaped. On reading, a `Timestamp` field is
// taken by its form (the written form holds spaces, so a space separator
// occurs inside it), and the column of the line text (`Content`, or a default
// column in a file without `Content`) takes the rest of the line when it is
// the last; any other field that holds the separator shifts the fields after
// it. Writers therefore put `Content` last (the tab's default column order
// does).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/date_time.h"
#include "model/log_line.h"
#include "sources/files/saved_log_format.h"

namespace quorvil {

// "2024-03-05 14:07:09.120 UTC": date, time, a fraction of 3, 6 or 9 digits
// (the fewest that hold the value exactly; none on a whole second), "UTC".
std::string saved_timestamp_text(const DateTime& time);

// RFC 3339 (date, "T", "t" or a space, time with an optional fraction, "Z",
// "z" or "+hh:mm"/"-hh:mm"); failing that, the relaxed form in which spaces
// may stand around the date-time separator and before the zone, and "UTC" in
// any letter case means offset zero, so that saved_timestamp_text reads back.
// The result is the same instant in UTC.
std::optional<DateTime> parse_saved_timestamp(std::string_view text);

// The text of one field of `line`: `Timestamp` its timestamp (empty when it
// has none), `Content` its raw text, `Custom` the custom field's text or, when
// the line has no such field, the raw text for a default column and nothing
// otherwise. Kinds a file never holds give an empty field.
void append_field_text(std::string& out, const LogLine& line, const SavedColumnMetadata& column);

// One whole body line, its line feed included.
void append_body_line(std::string& out, const LogLine& line,
                      std::span<const SavedColumnMetadata> columns, std::string_view separator);

// Turns body lines back into lines for a processor.
class BodyLineParser {
 public:
  // `columns`: the header's columns, or none for a file without a usable
  // header (each line is then taken whole). An empty separator splits nothing:
  // the whole line is the first field.
  BodyLineParser(std::optional<std::vector<SavedColumnMetadata>> columns, std::string separator);

  const std::optional<std::vector<SavedColumnMetadata>>& columns() const { return columns_; }
  const std::string& separator() const { return separator_; }

  // Without columns: the line as text, no fields, no timestamp. With one
  // `Content` column only: the line as text and an empty field object. Else
  // field i goes to column i: `Timestamp` sets the timestamp when it parses
  // (a warning "Failed to parse timestamp: {}" otherwise, none for an empty
  // field), `Content` the text, `Custom` a string field of that name when the
  // field is not empty; a `Content` column, or a default `Custom` column, in
  // the last position takes the rest of the line; columns without a field in
  // the line are skipped.
  // Equal field values of a column share one copy, so parse() is for one
  // thread at a time.
  IncomingLine parse(std::string line) const;
  // The same for a line that is a part of `block`: the text is taken as a part of the
  // block too, not copied.
  IncomingLine parse(std::shared_ptr<const std::string> block, std::string_view line) const;

 private:
  // Fills everything but the text, which is returned as a part of `line`.
  std::string_view parse_fields(std::string_view line, IncomingLine& out) const;

  std::optional<std::vector<SavedColumnMetadata>> columns_;
  mutable std::vector<FieldInterner> interners_;  // one per column
  mutable FieldSetInterner field_sets_;
  // A line's fields, reused: values kept by the interners are borrowed, the others are
  // made into `fresh_` (reserved for every column, so that it never moves).
  mutable FieldRefs refs_;
  mutable std::vector<FieldValue> fresh_;
  std::string separator_;
  bool whole_line_content_ = false;
};

}  // namespace quorvil
