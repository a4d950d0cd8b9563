// Index: FieldValue storage and conversions, FieldInterner, CustomFields storage,
// building and merging, lookups and conversions.
#include "model/custom_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "model/json_guard.h"
#include "model/line_arena.h"

namespace quorvil {

// ---------------------------------------------------------------------------------------
// FieldValue: one allocation holding the count, the kind and the text.

struct FieldValue::Rep {
  std::atomic<uint32_t> refs{1};
  FieldKind kind = FieldKind::Null;
  bool in_arena = false;  // from a processor worker's LineArena
  std::size_t size = 0;
  char* chars() { return reinterpret_cast<char*>(this + 1); }
};

FieldValue FieldValue::make(FieldKind kind, std::string_view text) {
  bool in_arena = false;
  void* mem = LineArena::allocate_current(sizeof(Rep) + text.size(), in_arena);
  Rep* rep = new (mem) Rep;
  rep->in_arena = in_arena;
  rep->kind = kind;
  rep->size = text.size();
  if (!text.empty()) std::memcpy(rep->chars(), text.data(), text.size());
  FieldValue v;
  v.rep_ = rep;
  return v;
}

FieldValue::FieldValue(const FieldValue& other) noexcept : rep_(other.rep_) {
  if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

FieldValue::~FieldValue() {
  if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    const bool in_arena = rep_->in_arena;
    rep_->~Rep();
    LineArena::deallocate(rep_, in_arena);
  }
}

FieldValue FieldValue::string(std::string_view text) {
  return make(FieldKind::String, text);
}

FieldValue FieldValue::number(std::int64_t value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return make(FieldKind::Number, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldValue FieldValue::number(std::uint64_t value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return make(FieldKind::Number, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldValue FieldValue::number(double value) {
  if (!std::isfinite(value)) return make(FieldKind::Number, "null");
  // The library's own conversion, without building a value and a writer for it.
  std::array<char, 64> buf{};
  const char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
  return make(FieldKind::Number,
              std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

FieldValue FieldValue::boolean(bool value) {
  // Shared by every line: booleans never need an allocation of their own.
  // Kept for the life of the process: never from a worker's arena, whose chunk they
  // would hold.
  static const FieldValue kTrue = [] {
    const LineArena::Use heap(nullptr);
    return make(FieldKind::Boolean, "true");
  }();
  static const FieldValue kFalse = [] {
    const LineArena::Use heap(nullptr);
    return make(FieldKind::Boolean, "false");
  }();
  return value ? kTrue : kFalse;
}

FieldValue FieldValue::from_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return FieldValue{};
    case Type::boolean:
      return boolean(value.get<bool>());
    case Type::string:
      return string(value.get_ref<const std::string&>());
    case Type::number_integer:
      return number(value.get<std::int64_t>());
    case Type::number_unsigned:
      return number(value.get<std::uint64_t>());
    case Type::number_float:
      return number(value.get<double>());
    case Type::binary:
    case Type::array:
    case Type::object: {
      const FieldKind kind = value.is_object() ? FieldKind::Object : FieldKind::Array;
      // Too deep to write without deep recursion: kept as an empty text of its kind.
      if (json_value_depth_exceeds(value, kMaxJsonDepth)) return make(kind, "");
      return make(kind, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  return FieldValue{};
}

FieldValue FieldInterner::string(std::string_view text) {
  const FieldValue* kept = find_or_add(text);
  return kept != nullptr ? *kept : FieldValue::string(text);
}

const FieldValue* FieldInterner::find_or_add(std::string_view text) {
  // A full interner serves a column of many distinct values (times, messages), where a
  // look-up would rarely find anything: new texts are made without one.
  if (text.size() > kMaxTextBytes || values_.size() >= kMaxValues) return nullptr;
  if (const auto it = values_.find(text); it != values_.end()) return &it->second;
  FieldValue value = FieldValue::string(text);
  const std::string_view key = value.text();  // views the value's own storage
  return &values_.emplace(key, std::move(value)).first->second;
}

FieldKind FieldValue::kind() const {
  return rep_ == nullptr ? FieldKind::Null : rep_->kind;
}

std::string_view FieldValue::text() const {
  if (rep_ == nullptr) return "null";
  return std::string_view(rep_->chars(), rep_->size);
}

nlohmann::json FieldValue::to_json() const {
  switch (kind()) {
    case FieldKind::Null:
      return nullptr;
    case FieldKind::Boolean:
      return text() == "true";
    case FieldKind::String:
      return std::string(text());
    case FieldKind::Number:
    case FieldKind::Array:
    case FieldKind::Object:
      return parse_json_guarded(text()).value_or(nlohmann::json{});
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// CustomFields: one allocation holding the count, the sorted entries and the names.

struct CustomFields::Entry {  // sixteen bytes: a JSON tab holds one set a line
  std::uint32_t name_offset;
  std::uint32_t name_size;
  FieldValue value;
};

struct CustomFields::Rep {  // aligned like its size_t, as the entries behind it need
  std::atomic<uint32_t> refs{1};
  bool is_object = true;
  bool in_arena = false;  // from a processor worker's LineArena
  std::size_t count = 0;
  Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
  const char* names() { return reinterpret_cast<const char*>(entries() + count); }
  std::string_view name(std::size_t i) {
    return std::string_view(names() + entries()[i].name_offset, entries()[i].name_size);
  }
};

CustomFields::CustomFields(const CustomFields& other) noexcept : rep_(other.rep_) {
  if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

CustomFields::~CustomFields() {
  if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    for (std::size_t i = 0; i < rep_->count; ++i) rep_->entries()[i].~Entry();
    const bool in_arena = rep_->in_arena;
    rep_->~Rep();
    LineArena::deallocate(rep_, in_arena);
  }
}

CustomFields CustomFields::build(
    std::vector<std::pair<std::string_view, const FieldValue*>> sorted) {
  static_assert(alignof(Rep) >= alignof(Entry), "entries follow the header");
  if (sorted.empty()) return CustomFields{};
  std::size_t names = 0;
  for (const auto& m : sorted) names += m.first.size();
  // Names are column names and paths, far below this.
  if (names > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("custom field names too long");
  }
  bool in_arena = false;
  void* mem =
      LineArena::allocate_current(sizeof(Rep) + sorted.size() * sizeof(Entry) + names, in_arena);
  Rep* rep = new (mem) Rep;
  rep->in_arena = in_arena;
  rep->count = sorted.size();
  char* out = reinterpret_cast<char*>(rep->entries() + rep->count);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const auto& [name, value] = sorted[i];
    new (&rep->entries()[i])
        Entry{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(name.size()), *value};
    if (!name.empty()) std::memcpy(out + offset, name.data(), name.size());
    offset += name.size();
  }
  return CustomFields(rep);
}

namespace {

// Sorts by name keeping the order of equal names, then keeps the last of each name.
void sort_and_dedup(std::vector<std::pair<std::string_view, const FieldValue*>>& v) {
  // Columns added to a line without fields mostly come in name order already.
  const bool ordered = std::adjacent_find(v.begin(), v.end(), [](const auto& a, const auto& b) {
                         return !(a.first < b.first);
                       }) == v.end();
  if (ordered) return;
  const auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (v.size() <= 16) {
    // A line's few columns: an insertion sort, stable and without a buffer.
    for (std::size_t i = 1; i < v.size(); ++i) {
      const auto m = v[i];
      std::size_t j = i;
      for (; j > 0 && by_name(m, v[j - 1]); --j) v[j] = v[j - 1];
      v[j] = m;
    }
  } else {
    std::stable_sort(v.begin(), v.end(), by_name);
  }
  // The last of equal names wins.
  std::size_t out = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (out > 0 && v[out - 1].first == v[i].first) {
      v[out - 1] = v[i];
    } else {
      v[out++] = v[i];
    }
  }
  v.resize(out);
}

}  // namespace

CustomFields CustomFields::from_members(
    const std::vector<std::pair<std::string, FieldValue>>& members) {
  FieldRefs v;
  v.reserve(members.size());
  for (const auto& m : members) v.emplace_back(m.first, &m.second);
  return from_refs(std::move(v));
}

CustomFields CustomFields::from_refs(FieldRefs refs) {
  sort_and_dedup(refs);
  return build(std::move(refs));
}

CustomFields CustomFields::from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    bool in_arena = false;
    void* mem = LineArena::allocate_current(sizeof(Rep) + sizeof(Entry), in_arena);
    Rep* rep = new (mem) Rep;
    rep->in_arena = in_arena;
    rep->is_object = false;
    rep->count = 1;
    new (&rep->entries()[0]) Entry{0, 0, FieldValue::from_json(value)};
    return CustomFields(rep);
  }
  std::vector<std::pair<std::string, FieldValue>> members;
  members.reserve(value.size());
  for (const auto& [name, v] : value.items()) members.emplace_back(name, FieldValue::from_json(v));
  return from_members(std::move(members));
}

CustomFields FieldSetInterner::from_refs(const FieldRefs& refs) {
  key_.clear();
  for (const auto& [name, value] : refs) {
    // Long texts are never interned; a set kept for one would only hold it in memory.
    if (value->text().size() > FieldInterner::kMaxTextBytes) return CustomFields::from_refs(refs);
    key_ += name;
    key_ += '\0';
    const void* storage = value->storage();
    key_.append(reinterpret_cast<const char*>(&storage), sizeof storage);
  }
  if (const auto it = sets_.find(std::string_view(key_)); it != sets_.end()) return it->second;
  CustomFields fields = CustomFields::from_refs(refs);
  // The set holds its values, so no address in a key can be reused by another value.
  if (sets_.size() < kMaxSets) sets_.emplace(key_, fields);
  return fields;
}

bool CustomFields::is_object() const {
  return rep_ == nullptr || rep_->is_object;
}

std::size_t CustomFields::size() const {
  return is_object() && rep_ ? rep_->count : 0;
}

CustomFields::Member CustomFields::member(std::size_t i) const {
  return Member{rep_->name(i), rep_->entries()[i].value};
}

const FieldValue* CustomFields::find(std::string_view name) const {
  if (rep_ == nullptr || !rep_->is_object) return nullptr;
  std::size_t lo = 0;
  std::size_t hi = rep_->count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = rep_->name(mid).compare(name);
    if (c == 0) return &rep_->entries()[mid].value;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

std::optional<std::string> CustomFields::text(std::string_view name) const {
  const FieldValue* v = find(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v->text());
}

CustomFields CustomFields::with(std::vector<std::pair<std::string, FieldValue>> members) const {
  if (!is_object()) return *this;
  std::vector<std::pair<std::string_view, const FieldValue*>> v;
  v.reserve(size() + members.size());
  for (std::size_t i = 0; i < size(); ++i) v.emplace_back(rep_->name(i), &rep_->entries()[i].value);
  for (const auto& m : members) v.emplace_back(m.first, &m.second);
  sort_and_dedup(v);
  return build(std::move(v));
}

CustomFields CustomFields::with(std::string_view name, FieldValue value) const {
  std::vector<std::pair<std::string, FieldValue>> one;
  one.emplace_back(std::string(name), std::move(value));
  return with(std::move(one));
}

nlohmann::json CustomFields::to_json() const {
  if (!is_object()) return rep_->entries()[0].value.to_json();
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < size(); ++i) {
    out[std::string(rep_->name(i))] = rep_->entries()[i].value.to_json();
  }
  return out;
}

bool CustomFields::operator==(const CustomFields& other) const {
  if (rep_ == other.rep_) return true;
  if (is_object() != other.is_object()) return false;
  if (!is_object()) return rep_->entries()[0].value == other.rep_->entries()[0].value;
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (rep_->name(i) != other.rep_->name(i) ||
        !(rep_->entries()[i].value == other.rep_->entries()[i].value)) {
      return false;
    }
  }
  return true;
}

}  // namespace quorvil
