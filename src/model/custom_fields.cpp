// Index: FieldValue, FieldView, CustomFields, Cut members, Lookups and conversions, FieldCutter.
#include "model/custom_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "model/json_guard.h"
#include "model/line_arena.h"

namespace quorvil {

// [SECTION] FieldValue
// One allocation holding the count, the kind and the text.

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

std::string_view number_text(std::int64_t value, NumberText& buf) {
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
  return std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

std::string_view number_text(std::uint64_t value, NumberText& buf) {
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), value).ptr;
  return std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

std::string_view number_text(double value, NumberText& buf) {
  if (!std::isfinite(value)) return "null";
  // The library's own conversion, without building a value and a writer for it.
  const char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

FieldValue FieldValue::number(std::int64_t value) {
  NumberText buf;
  return make(FieldKind::Number, number_text(value, buf));
}

FieldValue FieldValue::number(std::uint64_t value) {
  NumberText buf;
  return make(FieldKind::Number, number_text(value, buf));
}

FieldValue FieldValue::number(double value) {
  NumberText buf;
  return make(FieldKind::Number, number_text(value, buf));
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
  return view().to_json();
}

// [SECTION] FieldView

FieldValue FieldView::to_value() const {
  switch (kind_) {
    case FieldKind::Null:
      return FieldValue{};
    case FieldKind::Boolean:
      return FieldValue::boolean(text_ == "true");
    case FieldKind::String:
      return FieldValue::string(text_);
    case FieldKind::Number:
    case FieldKind::Array:
    case FieldKind::Object:
      break;
  }
  return FieldValue::make(kind_, text_);
}

nlohmann::json FieldView::to_json() const {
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

// [SECTION] CustomFields
// One allocation holding the count, the sorted entries and the names; or,
// for the cut form, the layout, the values of their own and the pieces.

namespace {

enum Form : std::uint8_t { kObject, kNonObject, kCut, kCutWithKinds };

// Marks a piece whose value is one of its own; its offset is then that value's index.
constexpr std::uint8_t kOwnedKind = 0x80;

}  // namespace

struct CustomFields::Header {
  std::atomic<uint32_t> refs{1};
  std::uint8_t form = kObject;
  bool in_arena = false;   // from a processor worker's LineArena
  std::uint8_t width = 0;  // cut form: bytes of a piece's offset and of its size
  std::uint8_t owned = 0;  // cut form: values of their own
};

struct CustomFields::Entry {  // sixteen bytes: a JSON tab holds one set a line
  std::uint32_t name_offset;
  std::uint32_t name_size;
  FieldValue value;
};

struct alignas(8) CustomFields::Rep : Header {  // the entries behind it need its alignment
  std::uint32_t count = 0;
  Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
  const char* names() { return reinterpret_cast<const char*>(entries() + count); }
  std::string_view name(std::size_t i) {
    return std::string_view(names() + entries()[i].name_offset, entries()[i].name_size);
  }
};

// What the lines built with one list of names over one base share: the names, and
// the members they make, in name order, each found in the latest present piece of that
// name or else in the base.
struct CustomFields::Layout {
  struct Column {
    std::string_view name;
    std::int32_t base_index = -1;      // the base's member of that name
    std::vector<std::uint32_t> slots;  // pieces of that name, latest first
  };
  std::atomic<uint32_t> refs{1};
  CustomFields base;               // an object without cut members
  std::vector<std::string> names;  // by piece
  std::vector<Column> columns;     // by name

  void add_ref() { refs.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

// Sixteen bytes, then the values of their own, then each piece's offset and size
// (`width` bytes each), then, for kCutWithKinds, a kind a piece (strings otherwise).
struct CustomFields::CutRep : Header {
  Layout* layout = nullptr;

  std::size_t count() const { return layout->names.size(); }
  FieldValue* own() { return reinterpret_cast<FieldValue*>(this + 1); }
  unsigned char* pieces() { return reinterpret_cast<unsigned char*>(own() + owned); }
  unsigned char* kinds() { return pieces() + count() * 2 * width; }
  bool has_kinds() const { return form == kCutWithKinds; }
  std::uint32_t absent() const {
    return width == 4 ? std::numeric_limits<std::uint32_t>::max()
                      : (std::uint32_t{1} << (8 * width)) - 1;
  }
  std::uint32_t read(const unsigned char* at) const {
    switch (width) {
      case 1:
        return at[0];
      case 2: {
        std::uint16_t v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
      }
      default: {
        std::uint32_t v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
      }
    }
  }
  void write(unsigned char* at, std::uint32_t v) const {
    switch (width) {
      case 1:
        at[0] = static_cast<unsigned char>(v);
        break;
      case 2: {
        const auto n = static_cast<std::uint16_t>(v);
        std::memcpy(at, &n, sizeof n);
        break;
      }
      default:
        std::memcpy(at, &v, sizeof v);
    }
  }
  std::uint32_t offset(std::size_t slot) { return read(pieces() + slot * 2 * width); }
  std::uint32_t size(std::size_t slot) { return read(pieces() + slot * 2 * width + width); }
  bool present(std::size_t slot) { return offset(slot) != absent() || size(slot) != absent(); }
  static std::size_t bytes(std::size_t owned, std::size_t count, std::size_t width, bool kinds) {
    return sizeof(CutRep) + owned * sizeof(FieldValue) + count * 2 * width + (kinds ? count : 0);
  }
};

CustomFields::CustomFields(const CustomFields& other) noexcept
    : rep_(other.rep_), text_(other.text_) {
  if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

CustomFields::~CustomFields() {
  static_assert(sizeof(Rep) == 16 && sizeof(CutRep) == 16,
                "a line's fields cost bytes a million times");
  if (rep_ == nullptr || rep_->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const bool in_arena = rep_->in_arena;
  if (CutRep* cut = cut_rep()) {
    for (std::size_t i = 0; i < cut->owned; ++i) cut->own()[i].~FieldValue();
    cut->layout->release();
    cut->~CutRep();
    LineArena::deallocate(cut, in_arena);
    return;
  }
  Rep* rep = obj();
  for (std::size_t i = 0; i < rep->count; ++i) rep->entries()[i].~Entry();
  rep->~Rep();
  LineArena::deallocate(rep, in_arena);
}

CustomFields::Rep* CustomFields::obj() const {
  return static_cast<Rep*>(rep_);
}

CustomFields::CutRep* CustomFields::cut_rep() const {
  if (rep_ == nullptr || (rep_->form != kCut && rep_->form != kCutWithKinds)) return nullptr;
  return static_cast<CutRep*>(rep_);
}

CustomFields CustomFields::build(
    std::vector<std::pair<std::string_view, const FieldValue*>> sorted) {
  static_assert(alignof(Rep) >= alignof(Entry), "entries follow the header");
  if (sorted.empty()) return CustomFields{};
  std::size_t names = 0;
  for (const auto& m : sorted) names += m.first.size();
  // Names are column names and paths, far below this.
  if (names > std::numeric_limits<std::uint32_t>::max() ||
      sorted.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("custom field names too long");
  }
  bool in_arena = false;
  void* mem =
      LineArena::allocate_current(sizeof(Rep) + sorted.size() * sizeof(Entry) + names, in_arena);
  Rep* rep = new (mem) Rep;
  rep->in_arena = in_arena;
  rep->count = static_cast<std::uint32_t>(sorted.size());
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
    rep->form = kNonObject;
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

// [SECTION] Cut members

FieldView CustomFields::cut_value(std::size_t slot) const {
  CutRep* cut = cut_rep();
  const std::uint32_t offset = cut->offset(slot);
  const std::uint8_t kind = cut->has_kinds() ? cut->kinds()[slot] : std::uint8_t{0};
  if ((kind & kOwnedKind) != 0) return cut->own()[offset].view();
  const FieldKind k = cut->has_kinds() ? static_cast<FieldKind>(kind) : FieldKind::String;
  // Only a line's own fields have cut members, and the line joins them to its text.
  if (text_ == nullptr) return FieldView(k, std::string_view{});
  return FieldView(k, std::string_view(text_ + offset, cut->size(slot)));
}

std::optional<FieldView> CustomFields::layout_value(std::size_t column) const {
  CutRep* cut = cut_rep();
  const Layout::Column& c = cut->layout->columns[column];
  for (const std::uint32_t slot : c.slots) {
    if (cut->present(slot)) return cut_value(slot);
  }
  if (c.base_index >= 0) {
    return cut->layout->base.member(static_cast<std::size_t>(c.base_index)).value;
  }
  return std::nullopt;
}

std::size_t CustomFields::layout_size() const {
  return cut_rep()->layout->columns.size();
}

std::string_view CustomFields::layout_name(std::size_t column) const {
  return cut_rep()->layout->columns[column].name;
}

bool CustomFields::has_cut_members() const {
  return cut_rep() != nullptr;
}

CustomFields CustomFields::detached() const {
  if (cut_rep() == nullptr) return *this;
  std::vector<std::pair<std::string, FieldValue>> members;
  members.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    const Member m = member(i);
    members.emplace_back(std::string(m.name), m.value.to_value());
  }
  return from_members(members);
}

// [SECTION] Lookups and conversions

bool CustomFields::is_object() const {
  return rep_ == nullptr || rep_->form != kNonObject;
}

std::size_t CustomFields::size() const {
  if (rep_ == nullptr || rep_->form == kNonObject) return 0;
  if (const CutRep* cut = cut_rep()) {
    std::size_t n = 0;
    for (std::size_t c = 0; c < cut->layout->columns.size(); ++c) n += layout_value(c) ? 1 : 0;
    return n;
  }
  return obj()->count;
}

CustomFields::Member CustomFields::member(std::size_t i) const {
  if (const CutRep* cut = cut_rep()) {
    for (std::size_t c = 0; c < cut->layout->columns.size(); ++c) {
      if (const auto value = layout_value(c)) {
        if (i == 0) return Member{cut->layout->columns[c].name, *value};
        --i;
      }
    }
    throw std::out_of_range("custom field member");
  }
  return Member{obj()->name(i), obj()->entries()[i].value.view()};
}

std::optional<FieldView> CustomFields::find(std::string_view name) const {
  if (rep_ == nullptr || rep_->form == kNonObject) return std::nullopt;
  if (const CutRep* cut = cut_rep()) {
    const auto& columns = cut->layout->columns;
    const auto it =
        std::lower_bound(columns.begin(), columns.end(), name,
                         [](const Layout::Column& c, std::string_view n) { return c.name < n; });
    if (it == columns.end() || it->name != name) return std::nullopt;
    return layout_value(static_cast<std::size_t>(it - columns.begin()));
  }
  std::size_t lo = 0;
  std::size_t hi = obj()->count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = obj()->name(mid).compare(name);
    if (c == 0) return obj()->entries()[mid].value.view();
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

std::optional<std::string> CustomFields::text(std::string_view name) const {
  const auto v = find(name);
  if (!v) return std::nullopt;
  return std::string(v->text());
}

CustomFields CustomFields::with(std::vector<std::pair<std::string, FieldValue>> members) const {
  if (!is_object()) return *this;
  if (cut_rep() != nullptr) return detached().with(std::move(members));
  std::vector<std::pair<std::string_view, const FieldValue*>> v;
  v.reserve(size() + members.size());
  for (std::size_t i = 0; i < size(); ++i)
    v.emplace_back(obj()->name(i), &obj()->entries()[i].value);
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
  if (!is_object()) return obj()->entries()[0].value.to_json();
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < size(); ++i) {
    const Member m = member(i);
    out[std::string(m.name)] = m.value.to_json();
  }
  return out;
}

bool CustomFields::operator==(const CustomFields& other) const {
  if (rep_ == other.rep_ && text_ == other.text_) return true;
  if (is_object() != other.is_object()) return false;
  if (!is_object()) return obj()->entries()[0].value == other.obj()->entries()[0].value;
  const std::size_t n = size();
  if (n != other.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Member a = member(i);
    const Member b = other.member(i);
    if (a.name != b.name || !(a.value == b.value)) return false;
  }
  return true;
}

// [SECTION] FieldCutter

struct FieldCutter::Cache {
  // By the base's storage (which each layout holds, so no address is reused while it is
  // kept): a live tab's containers each have a base of their own. A reference each.
  std::unordered_map<const void*, std::vector<CustomFields::Layout*>> layouts;
  std::size_t count = 0;
  CustomFields::Layout* last = nullptr;
  // Scratch for a line whose fields already have cut members.
  std::vector<std::string_view> names;
  std::vector<FieldPiece> pieces;

  ~Cache() { clear(); }
  void clear() {
    for (auto& [base, kept] : layouts) {
      for (CustomFields::Layout* l : kept) l->release();
    }
    layouts.clear();
    count = 0;
    last = nullptr;
  }
};

FieldCutter::FieldCutter() : cache_(std::make_unique<Cache>()) {}
FieldCutter::~FieldCutter() = default;
FieldCutter::FieldCutter(FieldCutter&&) noexcept = default;
FieldCutter& FieldCutter::operator=(FieldCutter&&) noexcept = default;

namespace {

bool same_names(const std::vector<std::string>& kept, std::span<const std::string_view> names) {
  if (kept.size() != names.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (kept[i] != names[i]) return false;
  }
  return true;
}

}  // namespace

CustomFields FieldCutter::cut(const CustomFields& before, std::span<const std::string_view> names,
                              std::span<const FieldPiece> pieces, std::string_view text) {
  using Layout = CustomFields::Layout;
  using CutRep = CustomFields::CutRep;
  if (!before.is_object()) return before;
  if (std::none_of(pieces.begin(), pieces.end(), [](const FieldPiece& p) { return p.present; })) {
    return before;
  }
  const CustomFields* base = &before;
  CustomFields own_copy;
  if (CutRep* prior = before.cut_rep()) {
    if (before.text_ == text.data()) {
      // Pieces of the same text: the earlier pieces come first and the new ones win. An
      // earlier piece of a name the new ones have stands in for an absent new piece
      // instead of keeping a slot of its own, so that applying sets again and again does
      // not grow a line's pieces.
      Cache& c = *cache_;
      c.names.clear();
      c.pieces.clear();
      c.pieces.resize(pieces.size());
      const std::size_t prior_count = prior->count();
      for (std::size_t k = 0; k < prior_count; ++k) {
        FieldPiece p;
        if (prior->present(k)) {
          if (prior->has_kinds() && (prior->kinds()[k] & kOwnedKind) != 0) {
            p = FieldPiece::owned(prior->own()[prior->offset(k)]);
          } else {
            p = FieldPiece::cut(before.cut_value(k).kind(), prior->offset(k), prior->size(k));
          }
        }
        const std::string_view name = prior->layout->names[k];
        const auto again = std::find(names.begin(), names.end(), name);
        if (again == names.end()) {
          c.names.push_back(name);
          c.pieces.insert(c.pieces.end() - static_cast<std::ptrdiff_t>(pieces.size()),
                          std::move(p));
        } else {
          FieldPiece& newer = c.pieces[c.pieces.size() - pieces.size() +
                                       static_cast<std::size_t>(again - names.begin())];
          if (!newer.present) newer = std::move(p);
        }
      }
      c.names.insert(c.names.end(), names.begin(), names.end());
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        FieldPiece& slot = c.pieces[c.pieces.size() - pieces.size() + j];
        if (pieces[j].present) slot = pieces[j];
      }
      std::vector<std::string_view> all_names = std::move(c.names);
      std::vector<FieldPiece> all_pieces = std::move(c.pieces);
      CustomFields out = cut(prior->layout->base, all_names, all_pieces, text);
      c.names = std::move(all_names);
      c.pieces = std::move(all_pieces);
      return out;
    }
    own_copy = before.detached();
    base = &own_copy;
  }

  std::size_t owned = 0;
  bool kinds = false;
  for (const FieldPiece& p : pieces) {
    if (!p.present) continue;
    if (p.own) ++owned;
    if (p.own || p.kind != FieldKind::String) kinds = true;
  }
  if (owned > std::numeric_limits<std::uint8_t>::max() ||
      pieces.size() > std::numeric_limits<std::uint16_t>::max() ||
      text.size() >= std::numeric_limits<std::uint32_t>::max() || names.size() != pieces.size()) {
    // Far beyond any column set: members of their own.
    std::vector<std::pair<std::string, FieldValue>> members;
    for (std::size_t i = 0; i < pieces.size() && i < names.size(); ++i) {
      const FieldPiece& p = pieces[i];
      if (!p.present) continue;
      members.emplace_back(
          std::string(names[i]),
          p.own ? *p.own : FieldView(p.kind, text.substr(p.offset, p.size)).to_value());
    }
    return base->with(std::move(members));
  }

  Cache& cache = *cache_;
  Layout* layout = cache.last;
  const auto fits = [&](const Layout* l) {
    return l->base.shares_storage_with(*base) && same_names(l->names, names);
  };
  if (layout == nullptr || !fits(layout)) {
    layout = nullptr;
    if (const auto it = cache.layouts.find(base->storage_word()); it != cache.layouts.end()) {
      for (Layout* l : it->second) {
        if (fits(l)) {
          layout = l;
          break;
        }
      }
    }
    if (layout == nullptr) {
      if (cache.count >= kMaxLayouts) cache.clear();
      auto made = std::make_unique<Layout>();
      made->base = *base;
      made->base.text_ = nullptr;
      made->names.assign(names.begin(), names.end());
      std::map<std::string_view, Layout::Column> by_name;
      for (std::size_t i = 0; i < made->base.size(); ++i) {
        const std::string_view name = made->base.obj()->name(i);
        by_name[name].base_index = static_cast<std::int32_t>(i);
      }
      for (std::size_t k = made->names.size(); k-- > 0;) {
        by_name[made->names[k]].slots.push_back(static_cast<std::uint32_t>(k));
      }
      for (auto& [name, column] : by_name) {
        column.name = name;
        made->columns.push_back(std::move(column));
      }
      layout = made.release();
      cache.layouts[base->storage_word()].push_back(layout);
      ++cache.count;
    }
    cache.last = layout;
  }

  const std::size_t width = text.size() < 0xFF ? 1 : text.size() < 0xFFFF ? 2 : 4;
  const std::size_t n = pieces.size();
  bool in_arena = false;
  void* mem = LineArena::allocate_current(CutRep::bytes(owned, n, width, kinds), in_arena);
  CutRep* rep = new (mem) CutRep;
  rep->in_arena = in_arena;
  rep->form = kinds ? kCutWithKinds : kCut;
  rep->width = static_cast<std::uint8_t>(width);
  rep->owned = static_cast<std::uint8_t>(owned);
  rep->layout = layout;
  layout->add_ref();
  std::size_t own_index = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const FieldPiece& p = pieces[k];
    unsigned char* at = rep->pieces() + k * 2 * width;
    if (kinds) rep->kinds()[k] = static_cast<std::uint8_t>(p.kind);
    if (!p.present) {
      rep->write(at, rep->absent());
      rep->write(at + width, rep->absent());
    } else if (p.own) {
      new (&rep->own()[own_index]) FieldValue(*p.own);
      rep->kinds()[k] = static_cast<std::uint8_t>(kOwnedKind | static_cast<std::uint8_t>(p.kind));
      rep->write(at, static_cast<std::uint32_t>(own_index));
      rep->write(at + width, 0);
      ++own_index;
    } else {
      rep->write(at, p.offset);
      rep->write(at + width, p.size);
    }
  }
  CustomFields out(static_cast<CustomFields::Header*>(rep));
  out.text_ = text.data();
  return out;
}

}  // namespace quorvil
