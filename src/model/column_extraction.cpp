// Index: Scratch, Setting the pieces, Regex extraction, JSON path walking, JSON extraction.
#include "model/column_extraction.h"

#include <simdjson.h>

#include <algorithm>
#include <utility>

#include "model/json_guard.h"

namespace quorvil {

// [SECTION] Scratch

struct ExtractionScratch::Impl {
  simdjson::dom::parser parser;
  FieldCutter cutter;
  std::vector<std::string_view> names;  // by column, for the line at hand
  std::vector<FieldPiece> pieces;
  std::vector<std::optional<MatchSpan>> groups;  // of the line at hand's match
  // By column position in the extraction: a text of one column interned in another's
  // map is still the right value, so a changed extraction needs no reset.
  std::vector<FieldInterner> interners;

  FieldInterner& interner(std::size_t column) {
    if (interners.size() <= column) interners.resize(column + 1);
    return interners[column];
  }
};

ExtractionScratch::ExtractionScratch() : impl_(std::make_unique<Impl>()) {}
ExtractionScratch::~ExtractionScratch() = default;
ExtractionScratch::ExtractionScratch(ExtractionScratch&&) noexcept = default;
ExtractionScratch& ExtractionScratch::operator=(ExtractionScratch&&) noexcept = default;

// [SECTION] Setting the pieces

namespace {

// Sets the scratch's pieces of the line's content over the line's fields; should another
// writer change them meanwhile (a fresh line has none), sets them again on top of its
// result. Gives the fields the line then holds.
CustomFields set_pieces(LogLine& line, std::string_view content, ExtractionScratch::Impl& impl,
                        LineAccess access) {
  const bool fresh = access == LineAccess::Fresh;
  while (true) {
    CustomFields before = fresh ? line.custom_fields_unshared() : line.custom_fields();
    CustomFields next = impl.cutter.cut(before, impl.names, impl.pieces, content);
    if (next.shares_storage_with(before)) return before;
    if (fresh) {
      line.set_custom_fields_unshared(next);
      return next;
    }
    if (line.replace_custom_fields(before, next)) return next;
  }
}

}  // namespace

// [SECTION] Regex extraction

std::optional<CustomFields> extract_regex_fields(LogLine& line, const Regex& regex,
                                                 ExtractionScratch* scratch, LineAccess access) {
  const std::vector<NamedGroup>& named = regex.named_groups();
  // Without a named group a match would set nothing.
  if (named.empty()) return std::nullopt;
  std::optional<ExtractionScratch> own;
  if (scratch == nullptr) scratch = &own.emplace();
  ExtractionScratch::Impl& impl = scratch->impl();
  // Only the groups up to the last named one: the engine records no more than asked.
  std::size_t needed = 1;
  for (const NamedGroup& group : named) {
    needed = std::max(needed, static_cast<std::size_t>(group.index) + 1);
  }
  const std::string_view content = line.content();
  if (!regex.first_match_groups(content, needed, impl.groups)) return std::nullopt;
  impl.names.clear();
  impl.pieces.clear();
  // Every group is a piece of the content: a few bytes a value, however long.
  for (const NamedGroup& group : named) {
    const auto index = static_cast<std::size_t>(group.index);
    impl.names.push_back(group.name);
    if (index >= impl.groups.size() || !impl.groups[index]) {
      impl.pieces.emplace_back();
      continue;
    }
    const MatchSpan span = *impl.groups[index];
    impl.pieces.push_back(FieldPiece::cut(FieldKind::String, span.start, span.end - span.start));
  }
  return set_pieces(line, content, impl, access);
}

// [SECTION] JSON path walking
//
// A path is split into parts at "."; a part is a member name, optionally followed by one
// index in brackets, or only an index. The same walk runs over the JSON library's tree
// and over simdjson's tape.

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

struct PathPart {
  std::string_view name;  // empty: no member step
  bool indexed = false;
  std::string_view index_text;
};

// None for an empty part, which finds nothing.
std::optional<PathPart> split_part(std::string_view part) {
  if (part.empty()) return std::nullopt;
  const std::size_t open = part.find('[');
  if (open == std::string_view::npos) return PathPart{part, false, {}};
  // The index runs to the part's last character, which is taken to be the closing
  // bracket whatever it is; "a[" leaves no index text at all.
  const std::string_view index_text =
      part.size() >= open + 2 ? part.substr(open + 1, part.size() - open - 2) : std::string_view{};
  return PathPart{part.substr(0, open), true, index_text};
}

// Calls step(part) for each part in order; stops at the first that returns false.
template <typename Step>
bool walk_path(std::string_view path, Step&& step) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const auto split = split_part(part);
    if (!split || !step(*split)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

const nlohmann::json* step_member(const nlohmann::json* current, std::string_view name) {
  if (!current->is_object()) return nullptr;
  const auto it = current->find(name);
  return it == current->end() ? nullptr : &*it;
}

}  // namespace

const nlohmann::json* find_json_path(const nlohmann::json& root, std::string_view path) {
  const nlohmann::json* current = &root;
  const bool found = walk_path(path, [&](const PathPart& part) {
    if (!part.name.empty()) {
      current = step_member(current, part.name);
      if (current == nullptr) return false;
    }
    if (!part.indexed) return true;
    std::size_t index = 0;
    if (!parse_index(part.index_text, index) || !current->is_array() || index >= current->size()) {
      return false;
    }
    current = &(*current)[index];
    return true;
  });
  return found ? current : nullptr;
}

namespace {

// The last member of that name, as the JSON library keeps the last of repeated keys.
bool tape_member(simdjson::dom::element& current, std::string_view name) {
  simdjson::dom::object object;
  if (current.get_object().get(object) != simdjson::SUCCESS) return false;
  bool found = false;
  for (const simdjson::dom::key_value_pair field : object) {
    if (field.key == name) {
      current = field.value;
      found = true;
    }
  }
  return found;
}

bool find_tape_path(simdjson::dom::element root, std::string_view path,
                    simdjson::dom::element& out) {
  simdjson::dom::element current = root;
  const bool found = walk_path(path, [&](const PathPart& part) {
    if (!part.name.empty() && !tape_member(current, part.name)) return false;
    if (!part.indexed) return true;
    std::size_t index = 0;
    simdjson::dom::array array;
    if (!parse_index(part.index_text, index) ||
        current.get_array().get(array) != simdjson::SUCCESS || index >= array.size()) {
      return false;
    }
    return array.at(index).get(current) == simdjson::SUCCESS;
  });
  if (found) out = current;
  return found;
}

// [SECTION] JSON extraction

// The library's own parse: the reference for every case the tape does not settle.
std::optional<CustomFields> extract_json_fields_from_tree(LogLine& line, std::string_view content,
                                                          const std::vector<std::string>& paths) {
  const auto document = parse_json_guarded(content);
  if (!document) return std::nullopt;
  std::vector<std::pair<std::string, FieldValue>> members;
  for (const std::string& path : paths) {
    if (const nlohmann::json* found = find_json_path(*document, path)) {
      members.emplace_back(path, FieldValue::from_json(*found));
    }
  }
  return insert_custom_fields(line, std::move(members));
}

enum class TapeValue { Taken, Unsettled };

// A value whose text the content holds as it reads is a piece of it (any place holding
// the same bytes serves); others are values of their own.
FieldPiece piece_of(std::string_view content, FieldKind kind, std::string_view text,
                    FieldInterner& interner) {
  const std::size_t at = content.find(text);
  if (at != std::string_view::npos) return FieldPiece::cut(kind, at, text.size());
  if (kind == FieldKind::String) return FieldPiece::owned(interner.string(text));
  return FieldPiece::owned(FieldView(kind, text).to_value());
}

// A scalar as FieldValue::from_json gives it for the library's value of the same text:
// numbers in the library's own form (64-bit integers print as their digits, other
// numbers as the library prints a double).
TapeValue tape_field_piece(simdjson::dom::element value, std::string_view content,
                           FieldInterner& interner, FieldPiece& out) {
  using Type = simdjson::dom::element_type;
  NumberText buf;
  switch (value.type()) {
    case Type::STRING: {
      std::string_view text;
      if (value.get_string().get(text) != simdjson::SUCCESS) return TapeValue::Unsettled;
      out = piece_of(content, FieldKind::String, text, interner);
      return TapeValue::Taken;
    }
    case Type::BOOL:
      out = piece_of(content, FieldKind::Boolean,
                     value.get_bool().value_unsafe() ? "true" : "false", interner);
      return TapeValue::Taken;
    case Type::NULL_VALUE:
      out = piece_of(content, FieldKind::Null, "null", interner);
      return TapeValue::Taken;
    case Type::INT64:
      out = piece_of(content, FieldKind::Number, number_text(value.get_int64().value_unsafe(), buf),
                     interner);
      return TapeValue::Taken;
    case Type::UINT64:
      out = piece_of(content, FieldKind::Number,
                     number_text(value.get_uint64().value_unsafe(), buf), interner);
      return TapeValue::Taken;
    case Type::DOUBLE:
      out = piece_of(content, FieldKind::Number,
                     number_text(value.get_double().value_unsafe(), buf), interner);
      return TapeValue::Taken;
    case Type::ARRAY:
    case Type::OBJECT:
      break;
  }
  return TapeValue::Unsettled;
}

}  // namespace

std::optional<CustomFields> extract_json_fields(LogLine& line,
                                                const std::vector<std::string>& paths,
                                                ExtractionScratch* scratch, LineAccess access) {
  if (paths.empty()) return std::nullopt;
  std::optional<ExtractionScratch> own;
  if (scratch == nullptr) scratch = &own.emplace();
  ExtractionScratch::Impl& impl = scratch->impl();

  const std::string_view content = line.content();
  if (json_nesting_exceeds(content, kMaxJsonDepth)) return std::nullopt;
  // The library skips a byte order mark at the start; simdjson does not.
  std::string_view text = content;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  simdjson::dom::element root;
  if (impl.parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
    // Not JSON, or JSON the tape does not hold exactly (integers beyond 64 bits).
    return extract_json_fields_from_tree(line, content, paths);
  }
  impl.names.clear();
  impl.pieces.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    impl.names.push_back(paths[i]);
    FieldPiece& piece = impl.pieces.emplace_back();
    simdjson::dom::element found;
    if (!find_tape_path(root, paths[i], found)) continue;
    if (tape_field_piece(found, content, impl.interner(i), piece) == TapeValue::Unsettled) {
      // An array or object is written in the library's form (sorted members).
      return extract_json_fields_from_tree(line, content, paths);
    }
  }
  return set_pieces(line, content, impl, access);
}

std::optional<CustomFields> apply_extraction(LogLine& line, const ColumnExtraction& extraction,
                                             ExtractionScratch* scratch, LineAccess access) {
  if (const auto* r = std::get_if<RegexExtraction>(&extraction)) {
    return extract_regex_fields(line, r->regex, scratch, access);
  }
  if (const auto* j = std::get_if<JsonExtraction>(&extraction)) {
    return extract_json_fields(line, j->paths, scratch, access);
  }
  return std::nullopt;
}

}  // namespace quorvil
