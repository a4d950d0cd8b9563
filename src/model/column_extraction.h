// The extraction a tab's processor applies to every line: the named groups of a
// regular expression, or a list of JSON field paths. Each value found becomes a
// member of the line's custom fields.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "core/regex.h"

namespace quorvil {

struct RegexExtraction {
  Regex regex;  // each named group is a column named after the group
};

struct JsonExtraction {
  std::vector<std::string> paths;  // each path is a column named by the path text
};

using ColumnExtraction = std::variant<RegexExtraction, JsonExtraction>;

}  // namespace quorvil
