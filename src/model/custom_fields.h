// The custom fields of a log line ("Pod", "Container" and extracted columns) in a form
// a million lines can afford: immutable, shared by reference count, copied on write.
//
// Index: FieldKind and FieldView, FieldValue, Number texts, FieldInterner, FieldSetInterner,
// FieldPiece, CustomFields, FieldCutter.
//
// A live stream builds one CustomFields per container and hands a copy to every line:
// all its lines share one allocation. Reading needs no lock once a copy is taken.
//
// A value that an extraction found in the line's text as it stands (every regex group,
// most JSON strings and numbers) is kept as its offset and length in that text: a few
// bytes instead of a copy. Such fields are read only through LogLine::custom_fields(),
// which hands them out joined to the line's text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvil {

// [SECTION] FieldKind and FieldView

enum class FieldKind : uint8_t { Null, Boolean, Number, String, Array, Object };

class FieldValue;

// A value as read: its kind and its text (a string's content, the compact JSON text of
// other kinds), wherever the text lies. Valid while the fields it was read from and the
// line they belong to are held.
class FieldView {
 public:
  FieldView() = default;  // null
  FieldView(FieldKind kind, std::string_view text, const void* storage = nullptr)
      : text_(text), storage_(storage), kind_(kind) {}

  FieldKind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  // The value's own storage when it has one (an interned value is known by it); null
  // for a value read from the line's text.
  const void* storage() const { return storage_; }
  nlohmann::json to_json() const;
  FieldValue to_value() const;  // a copy of its own

  bool operator==(const FieldView& other) const {
    return kind_ == other.kind_ && text_ == other.text_;
  }

 private:
  std::string_view text_ = "null";
  const void* storage_ = nullptr;
  FieldKind kind_ = FieldKind::Null;
};

// [SECTION] FieldValue

// One JSON value. A string keeps its content; every other kind keeps its compact JSON
// text ("null", "true", "1.5", "[1,2]"), which is exactly what a field shows.
class FieldValue {
 public:
  FieldValue() = default;  // null
  FieldValue(const FieldValue& other) noexcept;
  FieldValue(FieldValue&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  FieldValue& operator=(FieldValue other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~FieldValue();

  static FieldValue string(std::string_view text);
  static FieldValue boolean(bool value);
  // A number written as the JSON library writes it (shortest digits that read back;
  // a double that is not finite is "null").
  static FieldValue number(std::int64_t value);
  static FieldValue number(std::uint64_t value);
  static FieldValue number(double value);
  static FieldValue from_json(const nlohmann::json& value);

  FieldKind kind() const;
  // The string's content for a string, the compact JSON text otherwise.
  std::string_view text() const;
  FieldView view() const { return FieldView(kind(), text(), storage()); }
  // The value as a JSON tree (arrays and objects are parsed from their text).
  nlohmann::json to_json() const;

  bool operator==(const FieldValue& other) const {
    return kind() == other.kind() && text() == other.text();
  }
  // Whether both share one allocation (tests and memory checks).
  bool shares_storage_with(const FieldValue& other) const { return rep_ == other.rep_; }
  // The address of the shared storage, which identifies an interned value.
  const void* storage() const { return rep_; }

 private:
  struct Rep;
  friend class FieldView;
  static FieldValue make(FieldKind kind, std::string_view text);
  Rep* rep_ = nullptr;
};

// [SECTION] Number texts

// A number's text as FieldValue::number writes it, in `buf`.
using NumberText = std::array<char, 64>;

std::string_view number_text(std::int64_t value, NumberText& buf);
std::string_view number_text(std::uint64_t value, NumberText& buf);
std::string_view number_text(double value, NumberText& buf);

// [SECTION] FieldInterner

// Hands out one shared FieldValue per distinct text, so that the lines of a tab that
// carry one of a few values ("INFO", "WARN", a pod name) share one copy instead of one
// allocation each. Bounded: texts longer than kMaxTextBytes, and every text once
// kMaxValues are kept (a column of so many values is one of unique texts), are made
// afresh as FieldValue::string would. Used by one thread at a time.
class FieldInterner {
 public:
  static constexpr std::size_t kMaxValues = 4096;
  static constexpr std::size_t kMaxTextBytes = 256;

  FieldValue string(std::string_view text);
  // The kept value of that text, added when there is room; null when the text is not
  // kept (too long, or the interner is full). Valid as long as the interner.
  const FieldValue* find_or_add(std::string_view text);
  std::size_t size() const { return values_.size(); }

 private:
  // Keys view the text inside their own value, which the map keeps alive.
  std::unordered_map<std::string_view, FieldValue> values_;
};

// [SECTION] FieldSetInterner

class CustomFields;

// Members by name and value, borrowed: the names and values outlive the list.
using FieldRefs = std::vector<std::pair<std::string_view, const FieldValue*>>;

// Hands out one shared CustomFields per distinct list of members whose values share
// storage (interned values): a saved file's level, thread and logger columns repeat in
// a few hundred combinations over a million lines, and each line then holds a reference
// instead of its own copy. Bounded like FieldInterner; used by one thread at a time.
class FieldSetInterner {
 public:
  static constexpr std::size_t kMaxSets = 4096;

  // As CustomFields::from_refs.
  CustomFields from_refs(const FieldRefs& refs);
  std::size_t size() const { return sets_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string key_;  // scratch: each member's name, a NUL, its value's storage address
  std::unordered_map<std::string, CustomFields, Hash, std::equal_to<>> sets_;
};

// [SECTION] FieldPiece

// One value an extraction found: absent, a piece of the line's text (`offset`, `size`),
// or, when the text does not hold it as it reads, a value of its own.
struct FieldPiece {
  bool present = false;
  FieldKind kind = FieldKind::String;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::optional<FieldValue> own;

  static FieldPiece cut(FieldKind kind, std::size_t offset, std::size_t size) {
    return FieldPiece{true, kind, static_cast<std::uint32_t>(offset),
                      static_cast<std::uint32_t>(size), std::nullopt};
  }
  static FieldPiece owned(FieldValue value) {
    const FieldKind kind = value.kind();
    return FieldPiece{true, kind, 0, 0, std::move(value)};
  }
};

// [SECTION] CustomFields

class FieldCutter;

// A JSON object of fields with members in ascending byte order of their names, or (when
// a source sent something else) a non-object value that has no members.
class CustomFields {
 public:
  struct Member {
    std::string_view name;
    FieldView value;
  };

  CustomFields() = default;  // the empty object; allocates nothing
  CustomFields(const CustomFields& other) noexcept;
  CustomFields(CustomFields&& other) noexcept
      : rep_(std::exchange(other.rep_, nullptr)), text_(other.text_) {}
  CustomFields& operator=(CustomFields other) noexcept {
    std::swap(rep_, other.rep_);
    std::swap(text_, other.text_);
    return *this;
  }
  ~CustomFields();

  // Members in any order; a later member of the same name wins.
  static CustomFields from_members(const std::vector<std::pair<std::string, FieldValue>>& members);
  static CustomFields from_refs(FieldRefs refs);  // the values are copied
  // An object becomes members; any other value is kept as a non-object.
  static CustomFields from_json(const nlohmann::json& value);

  bool is_object() const;
  std::size_t size() const;  // 0 for a non-object
  Member member(std::size_t i) const;
  // Calls f(Member) for each member in order, until f returns false; whether all were
  // visited. Cheaper than member(i) over all members for cut fields.
  template <typename F>
  bool for_each_member(F&& f) const {
    if (cut_rep() == nullptr) {
      const std::size_t n = size();
      for (std::size_t i = 0; i < n; ++i) {
        if (!f(member(i))) return false;
      }
      return true;
    }
    const std::size_t n = layout_size();
    for (std::size_t c = 0; c < n; ++c) {
      if (const auto value = layout_value(c)) {
        if (!f(Member{layout_name(c), *value})) return false;
      }
    }
    return true;
  }
  std::optional<FieldView> find(std::string_view name) const;

  // The text of a member: the string itself, or the compact JSON text of other kinds;
  // none for a missing member or a non-object.
  std::optional<std::string> text(std::string_view name) const;

  // Whether some members are pieces of a line's text (read only joined to that text).
  bool has_cut_members() const;
  // The same members, each value a copy of its own: what another line may hold.
  CustomFields detached() const;

  // A copy with the members set (replacing members of the same name, later entries
  // winning); a non-object is returned unchanged.
  CustomFields with(std::vector<std::pair<std::string, FieldValue>> members) const;
  CustomFields with(std::string_view name, FieldValue value) const;

  nlohmann::json to_json() const;

  bool operator==(const CustomFields& other) const;
  // Whether both share one allocation (tests and memory checks).
  bool shares_storage_with(const CustomFields& other) const { return rep_ == other.rep_; }

 private:
  struct Header;
  struct Rep;
  struct Entry;
  struct CutRep;
  struct Layout;
  friend class FieldCutter;
  explicit CustomFields(Header* rep) : rep_(rep) {}
  Rep* obj() const;  // the storage of the plain form
  CutRep* cut_rep() const;
  FieldView cut_value(std::size_t slot) const;
  // The cut form's member at a position of its layout, when present there.
  std::optional<FieldView> layout_value(std::size_t column) const;
  std::size_t layout_size() const;
  std::string_view layout_name(std::size_t column) const;
  // A line keeps its fields' reference as a bare word packed with other state.
  friend class LogLine;
  void* release_storage() noexcept { return std::exchange(rep_, nullptr); }
  static CustomFields adopt_storage(void* rep) noexcept {
    return CustomFields(static_cast<Header*>(rep));
  }
  static CustomFields share_storage(void* rep) noexcept {  // a reference of its own
    CustomFields held(static_cast<Header*>(rep));
    CustomFields copy(held);
    (void)held.release_storage();
    return copy;
  }
  const void* storage_word() const { return rep_; }
  // Joins the fields to the text their cut members index (the owning line's content).
  void join_text(const char* text) { text_ = text; }
  static CustomFields build(std::vector<std::pair<std::string_view, const FieldValue*>> sorted);
  Header* rep_ = nullptr;
  const char* text_ = nullptr;  // the line's text, for cut members
};

// [SECTION] FieldCutter

// Builds fields with cut members. The names of the members (a regex's groups, JSON
// paths) and the members they join live once in a layout shared by every line built
// with the same names over the same base fields, so a line holds only its pieces: two
// bytes a value for a line under 255 bytes. Used by one thread at a time.
class FieldCutter {
 public:
  FieldCutter();
  ~FieldCutter();
  FieldCutter(FieldCutter&&) noexcept;
  FieldCutter& operator=(FieldCutter&&) noexcept;

  // `before` with the present pieces set as members (replacing members of the same
  // name, a later piece winning over an earlier one of the same name), as
  // before.with(...) would; `text` is what the pieces cut (the line's content, which
  // `before` must be joined to when it has cut members). Before itself when no piece is
  // present or `before` is not an object.
  CustomFields cut(const CustomFields& before, std::span<const std::string_view> names,
                   std::span<const FieldPiece> pieces, std::string_view text);

  // A live tab's containers each make one; beyond this many, the kept ones are let go.
  static constexpr std::size_t kMaxLayouts = 4096;

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace quorvil
