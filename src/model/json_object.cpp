#include "model/json_object.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "model/json_guard.h"

namespace quorvil {

namespace {

std::string scalar_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return value.dump();
}

std::string array_text(const nlohmann::json& value) {
  // A value that cannot be written (too deep, or invalid UTF-8 put in by hand) gives
  // the empty text.
  if (json_value_depth_exceeds(value, kMaxJsonDepth)) return {};
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

void flatten_json(std::string_view prefix, const nlohmann::json& value,
                  std::vector<std::pair<std::string, std::string>>& out) {
  // An explicit stack instead of recursion: objects may nest as deep as the parser let
  // them. Members are pushed in reverse so they come out in key order.
  std::vector<std::pair<std::string, const nlohmann::json*>> stack;
  stack.emplace_back(std::string(prefix), &value);
  while (!stack.empty()) {
    auto [path, v] = std::move(stack.back());
    stack.pop_back();
    if (v->is_object()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it) {
        std::string child = path.empty() ? it.key() : path + "." + it.key();
        stack.emplace_back(std::move(child), &it.value());
      }
    } else if (v->is_array()) {
      out.emplace_back(std::move(path), array_text(*v));
    } else {
      out.emplace_back(std::move(path), scalar_text(*v));
    }
  }
}

namespace {

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

bool is_json_object(std::string_view text) {
  return parse_json_object(text).has_value();
}

std::optional<nlohmann::json> parse_json_object(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  return parse_json_guarded(trimmed);
}

}  // namespace quorvil
