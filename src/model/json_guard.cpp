/*
 * Bounds JSON nesting in two ways: by counting brackets in text before it is parsed, and by
 * walking a finished tree with a stack on the heap.
 */
#include "model/json_guard.h"

#include <utility>
#include <vector>

namespace quorvil {

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  // Each level takes a byte of its own: a shorter text cannot nest deeper.
  if (text.size() <= limit) return false;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The byte after a backslash is passed over, so an escaped quote does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Closers at depth 0 are ignored, as the unsigned depth would wrap.
      --depth;
    }
  }
  return false;
}

std::optional<nlohmann::json> parse_json_guarded(std::string_view text) {
  if (json_nesting_exceeds(text, kMaxJsonDepth)) return std::nullopt;
  // The final false makes a syntax error give a discarded value instead of an exception.
  nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool json_value_depth_exceeds(const nlohmann::json& value, std::size_t limit) {
  // The root counts as level 1, so [[1]] has depth 2; scalars add none.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace quorvil
