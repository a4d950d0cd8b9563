// JSON objects in log lines: telling one in a text, parsing it, and flattening it
// into (path, text) pairs for the custom-column dialog.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvil {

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

}  // namespace quorvil
