// The extraction a tab's processor applies to every line: the named groups of a
// regular expression, or a list of JSON field paths. Each value found becomes a
// member of the line's custom fields.
//
// JSON lines are read with simdjson's DOM parser, which validates the whole text (the
// "not JSON" rule) without building a tree of allocated nodes; the values at the paths
// are taken from its tape. Whatever it refuses or cannot give exactly as the JSON
// library would (a number beyond 64 bits, a path that ends on an array or object) goes
// through the JSON library's own parse, so every result is the library's.
#pragma once

#include <memory>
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

// The working memory of extractions on one thread: the JSON parser's buffers and the
// interned values (a column like a level has a handful of values for a million lines).
// Used by one thread at a time; each worker of a processor has its own.
class ExtractionScratch {
 public:
  ExtractionScratch();
  ~ExtractionScratch();
  ExtractionScratch(ExtractionScratch&&) noexcept;
  ExtractionScratch& operator=(ExtractionScratch&&) noexcept;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether other threads may see the line while its fields are set: a line still being
// built is Fresh, and its fields are then read and set without their lock.
enum class LineAccess { Shared, Fresh };

// Each extraction gives the fields the line holds after it, or none when it left them
// untouched (no match, not JSON): the caller then knows them without reading the line.

// The named groups that took part in the first match in the line's content, each as a
// JSON string member named after its group. No match: nothing changes.
std::optional<CustomFields> extract_regex_fields(LogLine& line, const Regex& regex,
                                                 ExtractionScratch* scratch = nullptr,
                                                 LineAccess access = LineAccess::Shared);

// The values that the paths find in the line's content parsed as one JSON document,
// each as a member named by the path text. Content that is not JSON (or nests deeper
// than the JSON guard allows) changes nothing.
std::optional<CustomFields> extract_json_fields(LogLine& line,
                                                const std::vector<std::string>& paths,
                                                ExtractionScratch* scratch = nullptr,
                                                LineAccess access = LineAccess::Shared);

// Runs the extraction of the variant's kind. Without a scratch, one is made for the call.
std::optional<CustomFields> apply_extraction(LogLine& line, const ColumnExtraction& extraction,
                                             ExtractionScratch* scratch = nullptr,
                                             LineAccess access = LineAccess::Shared);

// The value a path finds in a document: parts split at ".", a part is a member name
// optionally followed by one index in brackets ("items[0]"), or only an index ("[2]").
// None when any step fails.
const nlohmann::json* find_json_path(const nlohmann::json& root, std::string_view path);

}  // namespace quorvil
