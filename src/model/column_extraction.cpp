// Index: regex extraction, JSON path walking, JSON extraction, dispatch.
#include "model/column_extraction.h"

#include <utility>

#include "model/json_guard.h"

namespace quorvil {

void extract_regex_fields(LogLine& line, const Regex& regex) {
  const std::string_view content = line.content();
  const auto captures = regex.first_match(content);
  if (!captures) return;
  std::vector<std::pair<std::string, FieldValue>> members;
  for (const NamedGroup& group : regex.named_groups()) {
    const auto index = static_cast<std::size_t>(group.index);
    if (index >= captures->groups.size() || !captures->groups[index]) continue;
    const MatchSpan span = *captures->groups[index];
    members.emplace_back(group.name,
                         FieldValue::string(content.substr(span.start, span.end - span.start)));
  }
  insert_custom_fields(line, std::move(members));
}

namespace {

bool parse_index(std::string_view text, std::size_t& out) {
  if (text.empty()) return false;
  std::size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (__builtin_mul_overflow(v, std::size_t{10}, &v) ||
        __builtin_add_overflow(v, static_cast<std::size_t>(c - '0'), &v)) {
      return false;
    }
  }
  out = v;
  return true;
}

const nlohmann::json* step_member(const nlohmann::json* current, std::string_view name) {
  if (!current->is_object()) return nullptr;
  const auto it = current->find(name);
  return it == current->end() ? nullptr : &*it;
}

const nlohmann::json* step_part(const nlohmann::json* current, std::string_view part) {
  if (part.empty()) return nullptr;
  const std::size_t open = part.find('[');
  if (open == std::string_view::npos) return step_member(current, part);
  const std::string_view name = part.substr(0, open);
  // The index runs to the part's last character, which is taken to be the closing
  // bracket whatever it is; "a[" leaves no index text at all.
  const std::string_view index_text =
      part.size() >= open + 2 ? part.substr(open + 1, part.size() - open - 2) : std::string_view{};
  if (!name.empty()) {
    current = step_member(current, name);
    if (current == nullptr) return nullptr;
  }
  std::size_t index = 0;
  if (!parse_index(index_text, index) || !current->is_array() || index >= current->size()) {
    return nullptr;
  }
  return &(*current)[index];
}

}  // namespace

const nlohmann::json* find_json_path(const nlohmann::json& root, std::string_view path) {
  const nlohmann::json* current = &root;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    current = step_part(current, part);
    if (current == nullptr) return nullptr;
    if (dot == std::string_view::npos) return current;
    start = dot + 1;
  }
}

void extract_json_fields(LogLine& line, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const auto document = parse_json_guarded(line.content());
  if (!document) return;
  std::vector<std::pair<std::string, FieldValue>> members;
  for (const std::string& path : paths) {
    if (const nlohmann::json* found = find_json_path(*document, path)) {
      members.emplace_back(path, FieldValue::from_json(*found));
    }
  }
  insert_custom_fields(line, std::move(members));
}

void apply_extraction(LogLine& line, const ColumnExtraction& extraction) {
  if (const auto* r = std::get_if<RegexExtraction>(&extraction)) {
    extract_regex_fields(line, r->regex);
  } else if (const auto* j = std::get_if<JsonExtraction>(&extraction)) {
    extract_json_fields(line, j->paths);
  }
}

}  // namespace quorvil
