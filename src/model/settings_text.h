// The settings' structured text form: the lexer and reader that
// deserialize_app_config builds on, and the writer of the compact form.
//
// Index: UTF-8, Numbers, Reader, Writer.
//
// The reader works on the whole text, never repairs anything and stops at the
// first error; the error names the place (line and column, both from 1, the
// column counted in characters) and the cause, never the text it read, which
// may hold a proxy address with credentials.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvil::settings_text {

struct TextError {
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;

  // "line 3, column 7: missing field `theme`"
  std::string text() const;
};

// [SECTION] UTF-8

// Well-formed UTF-8 is checked by model/utf8_repair.h.

// The code point at `pos` of valid UTF-8 text; advances `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// [SECTION] Numbers

// The shortest decimal digits that read back as the same 32-bit value, never
// in exponent form, with ".0" after a whole number; "inf", "-inf", "NaN", "-NaN".
std::string format_f32(float value);

// [SECTION] Reader

class Reader {
 public:
  static constexpr int kMaxDepth = 128;

  // Ill-formed UTF-8 is an error at its first byte, before anything is read.
  // The reader keeps a view: the text must outlive it.
  explicit Reader(std::string_view text);

  bool ok() const { return !error_message_.has_value(); }
  TextError error() const;

  // Records the first error (at the current place, or at `offset`); always false.
  bool fail(std::string message) { return fail_at(pos_, std::move(message)); }
  bool fail_at(std::size_t offset, std::string message);

  std::size_t offset() const { return pos_; }

  // Every primitive below first skips whitespace and comments, and does
  // nothing but return false once an error was recorded.
  bool skip_blank();
  bool at(char c);      // is `c` next? consumes nothing
  bool accept(char c);  // consumes `c` when it is next
  bool expect(char c);  // `c` next, or the error "expected `c`"
  bool at_identifier();
  bool identifier(std::string_view& out, std::size_t* start = nullptr);
  bool end();  // nothing but blanks up to the end

  bool read_bool(bool& out);
  bool read_integer(std::int64_t min, std::int64_t max, std::int64_t& out);
  template <typename T>
  bool read_int(T& out) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
    std::int64_t v = 0;
    if (!read_integer(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v))
      return false;
    out = static_cast<T>(v);
    return true;
  }
  bool read_f32(float& out);
  bool read_string(std::string& out);  // also raw texts r"..." and r#"..."#
  bool read_char(char32_t& out);

  // Reads one value of whatever well-formed kind and drops it (fields this
  // program does not know).
  bool skip_value();

  // "None", or "Some(" value [","] ")"; `read_value` reads the value.
  template <typename F>
  bool read_option(bool& present, F&& read_value);

  // "[" elements separated by "," with an optional "," at the end "]".
  template <typename F>
  bool read_list(F&& read_element);

  // "{" entries "}" like a list; `read_entry` reads key, ":" and value.
  template <typename F>
  bool read_map(F&& read_entry);

  // [type_name] "(" name ":" value, ... ")". Fields may come in any order and
  // end with ","; a field given twice is an error; names that are no field
  // have their value skipped; `read_field(i)` reads the value of fields[i].
  // Bit i of `required` marks fields[i] as required. At most 64 fields.
  template <typename F>
  bool read_record(std::string_view type_name, std::span<const std::string_view> fields,
                   std::uint64_t required, F&& read_field);

  // One nesting level more (brackets, records, options); false past kMaxDepth.
  bool enter();
  void leave() { --depth_; }

 private:
  struct Number;
  bool lex_number(Number& out);
  bool read_escape(char32_t& out);
  bool read_raw_string(std::string& out);
  bool skip_items(char close, bool fields);
  bool at_raw_string() const;
  bool at_identifier_start() const;
  bool read_text_token(std::string* out);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::size_t error_offset_ = 0;
  std::optional<std::string> error_message_;
};

template <typename F>
bool Reader::read_option(bool& present, F&& read_value) {
  if (!skip_blank()) return false;
  const std::size_t start = pos_;
  std::string_view name;
  if (!at_identifier()) return fail("expected `Some(...)` or `None`");
  if (!identifier(name)) return false;
  if (name == "None") {
    present = false;
    return true;
  }
  if (name != "Some") return fail_at(start, "expected `Some(...)` or `None`");
  if (!expect('(') || !enter()) return false;
  present = true;
  if (!read_value()) return false;
  accept(',');
  if (!expect(')')) return false;
  leave();
  return true;
}

template <typename F>
bool Reader::read_list(F&& read_element) {
  if (!expect('[') || !enter()) return false;
  while (true) {
    if (accept(']')) break;
    if (!ok() || !read_element()) return false;
    if (accept(',')) continue;
    if (!expect(']')) return false;
    break;
  }
  leave();
  return ok();
}

template <typename F>
bool Reader::read_map(F&& read_entry) {
  if (!expect('{') || !enter()) return false;
  while (true) {
    if (accept('}')) break;
    if (!ok() || !read_entry()) return false;
    if (accept(',')) continue;
    if (!expect('}')) return false;
    break;
  }
  leave();
  return ok();
}

template <typename F>
bool Reader::read_record(std::string_view type_name, std::span<const std::string_view> fields,
                         std::uint64_t required, F&& read_field) {
  if (!skip_blank()) return false;
  if (at_identifier()) {
    std::size_t start = 0;
    std::string_view name;
    if (!identifier(name, &start)) return false;
    if (type_name.empty() || name != type_name) {
      return fail_at(start, type_name.empty()
                                ? std::string("expected `(`")
                                : "expected `(` or `" + std::string(type_name) + "(`");
    }
  }
  if (!expect('(') || !enter()) return false;
  std::uint64_t seen = 0;
  std::size_t close = pos_;
  while (true) {
    if (!skip_blank()) return false;
    close = pos_;
    if (accept(')')) break;
    std::size_t name_start = 0;
    std::string_view name;
    if (!at_identifier()) return fail("expected a field name or `)`");
    if (!identifier(name, &name_start) || !expect(':')) return false;
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == name) index = i;
    }
    if (index < fields.size()) {
      const std::uint64_t bit = std::uint64_t{1} << index;
      if ((seen & bit) != 0)
        return fail_at(name_start, "duplicate field `" + std::string(name) + "`");
      seen |= bit;
      if (!read_field(index) || !ok()) return false;
    } else if (!skip_value()) {
      return false;
    }
    if (accept(',')) continue;
    if (!skip_blank()) return false;
    close = pos_;
    if (!expect(')')) return false;
    break;
  }
  leave();
  const std::uint64_t missing = required & ~seen;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if ((missing >> i) & 1) return fail_at(close, "missing field `" + std::string(fields[i]) + "`");
  }
  return true;
}

// [SECTION] Writer

// Writes the compact form: no whitespace, no comments.
class Writer {
 public:
  void raw(std::string_view piece) { out_ += piece; }
  // A field or enumeration name; a name that is no identifier is an error.
  void identifier(std::string_view name);
  // ",name:" (no comma before the first field of a record).
  void field(std::string_view name, bool first);
  // Texts are written as UTF-8; ill-formed input bytes become U+FFFD.
  void string(std::string_view text);
  void character(char32_t c);
  void integer(std::int64_t value);
  void f32(float value);
  void boolean(bool value) { out_ += value ? "true" : "false"; }

  bool ok() const { return !error_.has_value(); }
  const std::optional<std::string>& error() const { return error_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::optional<std::string> error_;
};

bool is_identifier(std::string_view name);

}  // namespace quorvil::settings_text
