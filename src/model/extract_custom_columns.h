// Custom column sets: named recipes in the user's settings that give a log tab
// extra columns (from a regular expression's named groups or from JSON field
// paths) and a column layout.
//
// Copies are plain C++ copies: every field, sample values included.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/column_extraction.h"
#include "model/table_column.h"

namespace quorvil {

// The numbering is part of stored forms: never reorder.
enum class ExtractionType : std::uint8_t { Regex = 0, Json = 1 };

struct CustomColumnData {
  LogColumn ty = LogColumn::content();
  bool visible = true;
  std::optional<bool> facet;  // a facet only when present and true (and of kind Custom)
  bool is_default = false;    // stands in for Content (Custom only)
  std::string name;           // the title of a Custom column; built-in kinds keep their own
  // The column's value in the dialog's sample line. Never stored: empty after
  // reading the settings.
  std::string sample_value;

  bool is_facet() const { return facet.value_or(false); }

  friend bool operator==(const CustomColumnData&, const CustomColumnData&) = default;
};

struct CustomColumnConfig {
  std::string name;   // as typed; may be empty; independent of the set's key
  std::string regex;  // compiled only when the set is applied
  std::optional<std::vector<std::string>> json_fields;  // absent counts as empty
  ExtractionType extraction_type = ExtractionType::Regex;
  std::uint16_t version = 0;  // 1 for sets begun in the dialog; nothing depends on it
  std::vector<CustomColumnData> column_data;  // the tab's columns, in display order

  // The tab's columns: each entry through TableColumn::from_column_data, in order.
  std::vector<TableColumn> table_columns() const;

  // The field keys the processor counts: entries of kind Custom whose facet is
  // present and true. Titles take no part.
  std::set<std::string> facet_column_names() const;

  // What the processor extracts from every line. For Regex the pattern is
  // compiled here; a pattern that does not compile gives the engine's error.
  Result<ColumnExtraction> column_extraction() const;

  friend bool operator==(const CustomColumnConfig&, const CustomColumnConfig&) = default;
};

// A set as the dialog begins it from a log line: empty name and pattern, no
// JSON fields, Regex, version 1, the default columns with Content shown.
CustomColumnConfig new_column_set();

}  // namespace quorvil
