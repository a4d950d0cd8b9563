/*
 * Turns a column recipe into what a log tab works from: its display columns, the keys to count as
 * facets, and the extraction rule. Only column_extraction looks at the pattern, so a bad one
 * leaves the other two working.
 */
#include "model/extract_custom_columns.h"

namespace quorvil {

std::vector<TableColumn> CustomColumnConfig::table_columns() const {
  std::vector<TableColumn> out;
  out.reserve(column_data.size());
  for (const CustomColumnData& d : column_data) out.push_back(TableColumn::from_column_data(d));
  return out;
}

std::set<std::string> CustomColumnConfig::facet_column_names() const {
  std::set<std::string> out;
  for (const CustomColumnData& d : column_data) {
    // Entries sharing a key collapse into one name in the set.
    if (d.ty.is_custom() && d.is_facet()) out.insert(d.ty.key());
  }
  return out;
}

Result<ColumnExtraction> CustomColumnConfig::column_extraction() const {
  if (extraction_type == ExtractionType::Json) {
    return ColumnExtraction{JsonExtraction{json_fields.value_or(std::vector<std::string>{})}};
  }
  // Json has returned by now, so a pattern left in a Json set cannot fail it.
  auto compiled = Regex::compile(regex);
  if (!compiled) return compiled.error();
  return ColumnExtraction{RegexExtraction{std::move(compiled).value()}};
}

CustomColumnConfig new_column_set() {
  CustomColumnConfig set;
  set.extraction_type = ExtractionType::Regex;
  set.version = 1;
  set.column_data = default_column_data(true);
  return set;
}

}  // namespace quorvil
