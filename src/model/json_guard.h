// Parsing JSON from untrusted lines without exceptions and without deep recursion.
//
// The JSON library has no depth limit: a line of ten thousand "[" would recurse that
// deep while the tree is built, written or compared. Texts nested deeper than
// kMaxJsonDepth are rejected by a linear pre-scan before the parser sees them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvil {

inline constexpr std::size_t kMaxJsonDepth = 512;

// True when arrays and objects nest deeper than `limit` (brackets inside strings do
// not count). Does not validate the text.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// The whole text as one JSON value; none when it is not valid JSON (trailing text,
// invalid UTF-8 ...) or nests deeper than kMaxJsonDepth.
std::optional<nlohmann::json> parse_json_guarded(std::string_view text);

// The same limit for a value built in memory, checked without recursion.
bool json_value_depth_exceeds(const nlohmann::json& value, std::size_t limit);

}  // namespace quorvil
