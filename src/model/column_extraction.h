// The extraction a tab's processor applies to every line: the named groups of a
// regular expression, or a list of JSON field paths. Each value found becomes a
// member of the line's custom fields.
//
// Index: RegexExtraction, JsonExtraction, ColumnExtraction, extract_regex_fields,
// extract_json_fields, apply_extraction, find_json_path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/regex.h"
#include "model/log_line.h"

namespace quorvil {

struct RegexExtraction {
  Regex regex;  // each named group is a column named after the group
};

struct JsonExtraction {
  std::vector<std::string> paths;  // each path is a column named by the path text
};

using ColumnExtraction = std::variant<RegexExtraction, JsonExtraction>;

// The named groups that took part in the first match in the line's content, each as a
// JSON string member named after its group. No match: nothing changes.
void extract_regex_fields(LogLine& line, const Regex& regex);

// The values that the paths find in the line's content parsed as one JSON document,
// each as a member named by the path text. Content that is not JSON (or nests deeper
// than the JSON guard allows) changes nothing.
void extract_json_fields(LogLine& line, const std::vector<std::string>& paths);

// Runs the extraction of the variant's kind.
void apply_extraction(LogLine& line, const ColumnExtraction& extraction);

// The value a path finds in a document: parts split at ".", a part is a member name
// optionally followed by one index in brackets ("items[0]"), or only an index ("[2]").
// None when any step fails.
const nlohmann::json* find_json_path(const nlohmann::json& root, std::string_view path);

}  // namespace quorvil
