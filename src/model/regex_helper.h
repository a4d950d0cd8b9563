// Text and JSON helpers behind the log view's regular-expression generator and the
// custom-column dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/regex.h"
#include "core/result.h"

namespace quorvil {

// One row of the generator's table of known token kinds.
struct PatternEntry {
  Regex regex;
  std::string label;  // the token kind, the default name of its capture group
  bool facet = false;
  bool listed = false;
  bool structured = false;

  // Compiles the pattern with the engine's default limits.
  static Result<PatternEntry> make(std::string label, std::string_view pattern, bool facet,
                                   bool listed, bool structured);
};

// Appends (path, text) pairs: object members recursively (path "prefix.name", or the
// name alone at the top), in ascending byte order of the names; scalars as their text
// (strings unquoted); arrays as their compact JSON text, not descended into.
void flatten_json(std::string_view prefix, const nlohmann::json& value,
                  std::vector<std::pair<std::string, std::string>>& out);

// True when the text, trimmed of white space (the Unicode property), starts with "{"
// and is one valid JSON value.
bool is_json_object(std::string_view text);

// The object itself when is_json_object holds, else none.
std::optional<nlohmann::json> parse_json_object(std::string_view text);

// The first character replaced by its full upper-case mapping ("ß" gives "SS"); the
// rest unchanged. Invalid UTF-8 at the start leaves the text as it is.
std::string capitalize_first(std::string_view text);

// The whole text in its full lower-case mapping (not ASCII only: "ÄPFEL" gives "äpfel",
// and the root locale's rules, so "I" gives "i"). Bytes that are not UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);

// Compiles a pattern built into the program. Such a pattern that does not compile is a
// broken build, not a user error: the program stops with "Invalid regex".
Regex expect_valid_regex(std::string_view pattern);

}  // namespace quorvil
