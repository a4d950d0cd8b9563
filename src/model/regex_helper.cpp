/*
 * Flattens JSON into path and text pairs, parses text as a JSON object, changes letter case
 * through ICU and compiles patterns. The functions here keep no state between calls, so they need
 * no order. Failure is handled in three ways: JSON parsing gives none, the case functions hand
 * back their input, and a built-in pattern that does not compile ends the process.
 */
#include "model/regex_helper.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/logging.h"
#include "model/json_guard.h"

namespace quorvil {

Result<PatternEntry> PatternEntry::make(std::string label, std::string_view pattern, bool facet,
                                        bool listed, bool structured) {
  auto regex = Regex::compile(pattern);
  if (!regex) return regex.error();
  return PatternEntry{std::move(*regex), std::move(label), facet, listed, structured};
}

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
  // dump() recurses into nested values, hence the depth check before it; the catch is for strings
  // that are not valid UTF-8, on which dump() throws.
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

// With an empty prefix, {"a":{"b":1,"c":[2]},"d":null} gives ("a.b", "1"), ("a.c", "[2]") and
// ("d", "null"). An empty object adds no pair, and a scalar passed in directly gives one pair
// under the prefix itself.
void flatten_json(std::string_view prefix, const nlohmann::json& value,
                  std::vector<std::pair<std::string, std::string>>& out) {
  // An explicit stack instead of recursion: objects may nest as deep as the parser let
  // them. Members are pushed in reverse so they come out in key order.
  std::vector<std::pair<std::string, const nlohmann::json*>> stack;
  // The stack holds pointers into the caller's value, not copies, so that value must stay
  // unchanged until the loop ends.
  stack.emplace_back(std::string(prefix), &value);
  while (!stack.empty()) {
    // Moved out before pop_back, which destroys the entry; the pushes below may also reallocate
    // the stack.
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
    // An invalid byte counts as text and ends the trimming, here and in the backward loop.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c = 0;
    // U8_PREV takes begin as its lower limit, so it does not step back into what the first loop
    // trimmed.
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

// This does the full parse and drops the result; a caller that needs the object saves a second
// parse by calling parse_json_object directly.
bool is_json_object(std::string_view text) {
  return parse_json_object(text).has_value();
}

std::optional<nlohmann::json> parse_json_object(std::string_view text) {
  // Must come before the trimming, which keeps its offsets in int32_t.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text);
  // Arrays and scalars are turned away before the parse; a valid JSON value that starts with a
  // brace can only be an object.
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  return parse_json_guarded(trimmed);
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  // One UTF-8 character takes at most four bytes, so a longer text need not be measured further.
  const int32_t length = text.size() > 4 ? 4 : static_cast<int32_t>(text.size());
  int32_t next = 0;
  UChar32 c = 0;
  U8_NEXT(s, next, length, c);
  if (c < 0) return std::string(text);

  UChar in[2];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, c);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (no Turkish dotted I).
  const int32_t up_len = u_strToUpper(upper, 8, in, in_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);

  char utf8[32];
  int32_t utf8_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, sizeof utf8, &utf8_len, upper, up_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(utf8, static_cast<std::size_t>(utf8_len));
  // next is the byte length of the first character as read, not as written: for "ßa" it is 2, and
  // "SS" is followed by "a".
  out.append(text.substr(static_cast<std::size_t>(next)));
  return out;
}

std::string lower_case(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::string(text);

  UErrorCode status = U_ZERO_ERROR;
  // One unit per input byte is enough: sequences of one to three bytes become one unit, and four
  // bytes become two.
  std::u16string in(text.size(), u'\0');
  int32_t in_len = 0;
  u_strFromUTF8WithSub(in.data(), static_cast<int32_t>(in.size()), &in_len, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);

  // A lower-case mapping can grow a text (U+0130 becomes two code units): ask for the
  // size when the first guess is short.
  std::u16string lower(static_cast<std::size_t>(in_len) + 8, u'\0');
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), in.data(),
                                   in_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.assign(static_cast<std::size_t>(lower_len), u'\0');
    // Reset because ICU functions return at once when the status passed in already holds a
    // failure.
    status = U_ZERO_ERROR;
    lower_len = u_strToLower(lower.data(), lower_len, in.data(), in_len, "", &status);
  }
  if (U_FAILURE(status)) return std::string(text);

  std::string out(static_cast<std::size_t>(lower_len) * 3, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len,
              &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

// Callers use the result unchecked, since a failure does not return; text typed by a user belongs
// in Regex::compile, which reports the error.
Regex expect_valid_regex(std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  if (!regex) {
    QLOG_ERROR("quorvil", "Invalid regex: {}", regex.error().message());
    std::fprintf(stderr, "Invalid regex: %s\n", regex.error().message().c_str());
    std::abort();
  }
  return std::move(regex).value();
}

}  // namespace quorvil
