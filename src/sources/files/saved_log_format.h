// The saved log file: its header record and the record's MessagePack form.
//
// A saved file is UTF-8 text, every line ending in a line feed:
//   # QUORVIL_METADATA_V1
//   <base64 of the MessagePack LogFileMetadata, one line however long>
//   # END_METADATA
//   <one body line per log line, in the tab's order>
// Body lines are written and read by saved_log_line.h.
//
// Encoding: a record is an array of its fields in declaration order; absent
// optional values are nil; integers and texts take their shortest forms; an
// enumeration without data is the str of its variant name, `Custom` is the
// one-entry map {"Custom": key}; a search's id is bin 8 with the 16 bytes of
// the UUID in text order. Decoding also takes every record as a map keyed by
// field names (any order, unknown keys skipped, a repeated field refused) and
// any integer form whose value fits; it refuses anything else, nesting deeper
// than 1024 levels, texts that are not UTF-8 and queries that do not compile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/config.h"
#include "model/saved_column.h"
#include "model/table_column.h"

namespace quorvil {

inline constexpr std::string_view kMetadataStartLine = "# QUORVIL_METADATA_V1";
inline constexpr std::string_view kMetadataEndLine = "# END_METADATA";
inline constexpr std::size_t kMaxMetadataDepth = 1024;
// A header whose end line does not come within this many bytes is no header:
// readers then take the file as plain text from its first line.
inline constexpr std::size_t kMaxHeaderBytes = 8u << 20;
// A header may hold no more columns and searches than these; a tab never has
// that many, and each search costs a compiled expression. (Bookmarks are
// bounded by the header's bytes: each takes at least one.)
inline constexpr std::size_t kMaxSavedColumns = 1000;
inline constexpr std::size_t kMaxSavedSearches = 1000;

struct LogFileMetadata {
  std::vector<SavedColumnMetadata> columns;  // in body field order
  // Body line positions counted from 0; no defined order, no repeats.
  std::optional<std::vector<std::uint64_t>> bookmarks;
  std::optional<ColumnSeparatorConfig> column_separator;
  std::optional<std::vector<SavedSearch>> searches;  // fresh ids, `is_default` false

  friend bool operator==(const LogFileMetadata&, const LogFileMetadata&) = default;
};

SavedColumnMetadata saved_column_from(const TableColumn& column);

// The columns of a tab that a file keeps: every `Timestamp`, `Content` and
// `Custom` column, hidden ones included, in the tab's order.
std::vector<SavedColumnMetadata> saved_columns(const std::vector<TableColumn>& columns);

// Whether a column other than `Content` is a default column: it then carries
// the line text, and the file has no `Content` column.
bool has_default_column(const std::vector<SavedColumnMetadata>& columns);

// The header's columns: `columns` without `Content` when has_default_column.
std::vector<SavedColumnMetadata> header_columns(std::vector<SavedColumnMetadata> columns);

// The MessagePack bytes; an error when a text is not valid UTF-8 (the reader
// would refuse the header) or a length does not fit the format.
Result<std::string> encode_log_file_metadata(const LogFileMetadata& metadata);

// The record from MessagePack bytes; any error refuses the whole record. The
// error text says where and why ("searches[0].query: invalid regular
// expression: ..."). A list longer than its limit is refused before any of
// it is read.
Result<LogFileMetadata> decode_log_file_metadata(std::string_view bytes);

// The header's middle line (without its line feed): base64 of the encoding.
Result<std::string> metadata_line(const LogFileMetadata& metadata);

}  // namespace quorvil
