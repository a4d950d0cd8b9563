// Index: Column lists, Encoding, Decoding.
#include "sources/files/saved_log_format.h"

#include <array>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/msgpack.h"
#include "model/settings_text.h"
#include "model/utf8_repair.h"

namespace quorvil {

// [SECTION] Column lists

SavedColumnMetadata saved_column_from(const TableColumn& column) {
  return SavedColumnMetadata{column.name, column.ty, column.is_default, column.is_facet,
                             column.is_visible};
}

// Keeps the tab's column order and drops Line, Matches and Actions, so these three are never in a
// saved header even when visible.
std::vector<SavedColumnMetadata> saved_columns(const std::vector<TableColumn>& columns) {
  std::vector<SavedColumnMetadata> out;
  for (const TableColumn& c : columns) {
    switch (c.ty.kind()) {
      case LogColumn::Kind::Timestamp:
      case LogColumn::Kind::Content:
      case LogColumn::Kind::Custom:
        out.push_back(saved_column_from(c));
        break;
      case LogColumn::Kind::Line:
      case LogColumn::Kind::Matches:
      case LogColumn::Kind::Actions:
        break;
    }
  }
  return out;
}

// A Content column flagged as default does not count: the question is whether some other column
// takes its place.
bool has_default_column(const std::vector<SavedColumnMetadata>& columns) {
  for (const SavedColumnMetadata& c : columns) {
    if (c.is_default && c.ty.kind() != LogColumn::Kind::Content) return true;
  }
  return false;
}

// Drops Content only when another column is the default. Timestamp, Content and a default custom
// column become Timestamp and the custom one; without that default flag all three stay. The body
// is written from the same list, so header and body agree.
std::vector<SavedColumnMetadata> header_columns(std::vector<SavedColumnMetadata> columns) {
  if (!has_default_column(columns)) return columns;
  std::erase_if(columns, [](const SavedColumnMetadata& c) {
    return c.ty.kind() == LogColumn::Kind::Content;
  });
  return columns;
}

// [SECTION] Encoding

namespace {

// The position of each name is its SeparatorType value, used as an index when writing and cast
// back when reading. Reordering either side alone would give saved files another meaning.
constexpr std::array<std::string_view, 5> kSeparatorNames = {"Tab", "Space", "Comma", "Pipe",
                                                             "Semicolon"};
// Indexed by LogColumn::Kind in the same two-way manner. Custom has no entry, since it carries a
// key and is written as a map; it must be tested for before this table is indexed.
constexpr std::array<std::string_view, 5> kBuiltinKinds = {"Line", "Matches", "Timestamp",
                                                           "Actions", "Content"};

// Writes the header as nested arrays without field names, so the order of the calls is the format:
// it must match the kFields lists of the read functions below. Errors do not stop the writing;
// encode_log_file_metadata looks at them at the end and throws the bytes away.
class Encoder {
 public:
  // Keeps only the first bad text's place, as later ones would hide it. The text is written even
  // then, which keeps the enclosing array's element count true.
  void text(std::string_view where, std::string_view s) {
    if (!error_ && first_invalid_utf8_offset(s))
      error_ = fmt::format("{} is not valid UTF-8", where);
    w.str(s);
  }

  void column(const SavedColumnMetadata& c) {
    w.array(5);
    text("column name", c.name);
    // A built-in kind is a bare string, a custom one a map of one entry from "Custom" to its key,
    // so a custom column whose key is "Content" cannot be mistaken for the built-in one.
    if (c.ty.is_custom()) {
      w.map(1);
      w.str("Custom");
      text("custom column key", c.ty.key());
    } else {
      w.str(kBuiltinKinds[static_cast<std::size_t>(c.ty.kind())]);
    }
    w.boolean(c.is_default);
    w.boolean(c.is_facet);
    w.boolean(c.is_visible);
  }

  void search(const SavedSearch& s) {
    w.array(6);
    // The id goes out as its 16 raw bytes, the exact length read_search insists on.
    w.bin(std::string_view(reinterpret_cast<const char*>(s.id.data), 16));
    text("search name", s.name);
    // Only the pattern's text is saved; read_search compiles it again.
    text("search query", s.query.pattern());
    w.array(4);
    w.uint(s.color.r);
    w.uint(s.color.g);
    w.uint(s.color.b);
    w.uint(s.color.a);
    // The icon is a single code point in memory but a UTF-8 string in the file, up to 4 bytes
    // long.
    std::string icon;
    settings_text::append_utf8(icon, s.icon);
    w.str(icon);
    w.boolean(s.is_default);
  }

  // Always writes four values, with nil for an absent one, because a left-out value would shift
  // those after it into the wrong field.
  void metadata(const LogFileMetadata& m) {
    w.array(4);
    w.array(m.columns.size());
    for (const auto& c : m.columns) column(c);
    if (m.bookmarks) {
      w.array(m.bookmarks->size());
      for (std::uint64_t b : *m.bookmarks) w.uint(b);
    } else {
      w.nil();
    }
    if (m.column_separator) {
      w.array(2);
      w.str(kSeparatorNames[static_cast<std::size_t>(m.column_separator->separator_type)]);
      w.uint(m.column_separator->count);
    } else {
      w.nil();
    }
    if (m.searches) {
      w.array(m.searches->size());
      for (const auto& s : *m.searches) search(s);
    } else {
      w.nil();
    }
  }

  MsgpackWriter w;
  std::optional<std::string> error_;
};

}  // namespace

Result<std::string> encode_log_file_metadata(const LogFileMetadata& metadata) {
  Encoder e;
  e.metadata(metadata);
  // A text error comes first as it names the value at fault; the writer's own state only tells
  // that some length did not fit.
  if (e.error_) return Error(*e.error_);
  if (!e.w.ok()) return Error("a list or text is too long for the header");
  return e.w.take();
}

// The record is binary and may contain newline bytes, so it is turned into Base64 to fit on one
// header line.
Result<std::string> metadata_line(const LogFileMetadata& metadata) {
  auto bytes = encode_log_file_metadata(metadata);
  if (!bytes) return bytes.error();
  return base64_encode(*bytes);
}

// [SECTION] Decoding

namespace {

// Errors grow a path on their way out: ".searches[0].query: invalid ...".
// Texts made at the failing value never start with "." or "[".
Error nest(std::string_view segment, const Error& e) {
  const std::string& m = e.message();
  // Only the innermost step adds ": ". A message "bad" becomes ".query: bad", then "[0].query:
  // bad", then ".searches[0].query: bad", as from the second step on the text starts with a path.
  const bool has_path = !m.empty() && (m.front() == '.' || m.front() == '[');
  return Error(fmt::format("{}{}{}", segment, has_path ? "" : ": ", m));
}

Error within(std::string_view field, const Error& e) {
  return nest(fmt::format(".{}", field), e);
}

Error within(std::size_t index, const Error& e) {
  return nest(fmt::format("[{}]", index), e);
}

// Reads one record in either form; `on_field(i)` reads the value of field i.
// The array form holds `min_fields` to all fields (the missing ones at the end
// keep the caller's defaults); the map form must hold the fields whose bits
// are set in `required`, and skips keys that name no field.
template <typename OnField>
Result<void> read_record(MsgpackReader& r, std::span<const std::string_view> fields,
                         std::size_t min_fields, std::uint32_t required, OnField&& on_field) {
  auto type = r.peek();
  if (!type) return type.error();
  if (*type == MsgpackType::Array) {
    auto n = r.read_array();
    if (!n) return n.error();
    // Values are matched by position, so a longer array is refused: there is no name by which to
    // skip the extra ones.
    if (*n < min_fields || *n > fields.size()) {
      return Error(min_fields == fields.size()
                       ? fmt::format("a record of {} fields has {} values", fields.size(), *n)
                       : fmt::format("a record of {} to {} fields has {} values", min_fields,
                                     fields.size(), *n));
    }
    for (std::size_t i = 0; i < *n; ++i) {
      auto f = on_field(i);
      if (!f) return within(fields[i], f.error());
    }
    // Pairs with read_array above. The error returns leave it out because decoding ends with them
    // and the reader is not used again.
    r.leave();
    return {};
  }
  if (*type != MsgpackType::Map) {
    return Error(
        fmt::format("expected a record (array or map), found {}", msgpack_type_name(*type)));
  }
  auto n = r.read_map();
  if (!n) return n.error();
  std::uint32_t seen = 0;
  for (std::uint32_t entry = 0; entry < *n; ++entry) {
    auto key = r.read_str();
    if (!key) return Error(fmt::format("field name: {}", key.error().message()));
    if (first_invalid_utf8_offset(*key)) return Error("field name is not valid UTF-8");
    std::size_t i = 0;
    while (i < fields.size() && fields[i] != *key) ++i;
    // The value of an unknown key must still be consumed, or the next read_str would take it for a
    // key.
    if (i == fields.size()) {
      auto skipped = r.skip();
      if (!skipped) return skipped.error();
      continue;
    }
    // Bit i of seen stands for field i, which limits a record to 32 fields. A repeated field is an
    // error, so no value silently replaces an earlier one.
    if (seen & (1u << i)) return Error(fmt::format("repeated field `{}`", fields[i]));
    seen |= 1u << i;
    auto f = on_field(i);
    if (!f) return within(fields[i], f.error());
  }
  // Checked after the whole map is read, since its entries may come in any order.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if ((required & (1u << i)) && !(seen & (1u << i))) {
      return Error(fmt::format("missing field `{}`", fields[i]));
    }
  }
  r.leave();
  return {};
}

// Sets the lowest n bits: 5 fields give 31. n must stay below 32, as a shift by the full width is
// undefined.
constexpr std::uint32_t all_fields(std::size_t n) {
  return (1u << n) - 1;
}

Result<std::string> read_text(MsgpackReader& r) {
  auto s = r.read_str();
  if (!s) return s.error();
  if (first_invalid_utf8_offset(*s)) return Error("text is not valid UTF-8");
  return std::string(*s);
}

// The check comes before the narrowing cast, so 256 for a byte is an error and not 0. The caller
// must pass a max that fits T.
template <typename T>
Result<T> read_bounded(MsgpackReader& r, std::uint64_t max) {
  auto v = r.read_uint();
  if (!v) return v.error();
  if (*v > max) return Error(fmt::format("integer {} is out of range 0 to {}", *v, max));
  return static_cast<T>(*v);
}

// Reads a list of at most `max_count` elements, which `read_one` reads into
// `out`. The reader has checked the count against the bytes left, so the
// reservation is bounded by the input as well.
template <typename T, typename ReadOne>
Result<void> read_list(MsgpackReader& r, std::vector<T>& out, std::size_t max_count,
                       ReadOne&& read_one) {
  auto n = r.read_array();
  if (!n) return n.error();
  // The limit is tested before the reservation, so an oversized count costs no memory.
  if (*n > max_count) {
    return Error(
        fmt::format("a list of {} entries is longer than the {} a header may hold", *n, max_count));
  }
  out.clear();
  out.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto v = read_one();
    if (!v) return within(i, v.error());
    out.push_back(std::move(v).value());
  }
  r.leave();
  return {};
}

// nil reads as absent; anything else through `read_present`.
template <typename T, typename ReadPresent>
Result<void> read_optional(MsgpackReader& r, std::optional<T>& out, ReadPresent&& read_present) {
  auto type = r.peek();
  if (!type) return type.error();
  if (*type == MsgpackType::Nil) {
    out.reset();
    return r.read_nil();
  }
  // Reads into a local value first, so a failure halfway leaves out as it was.
  T value{};
  auto ok = read_present(value);
  if (!ok) return ok;
  out = std::move(value);
  return {};
}

// Takes the two forms Encoder::column writes and tells them apart by the type of the next value,
// without consuming it.
Result<LogColumn> read_log_column(MsgpackReader& r) {
  auto type = r.peek();
  if (!type) return type.error();
  if (*type == MsgpackType::Str) {
    auto name = r.read_str();
    if (!name) return name.error();
    for (std::size_t i = 0; i < kBuiltinKinds.size(); ++i) {
      if (*name == kBuiltinKinds[i]) {
        // The loop index is the kind's value. It is at most 4 and the other four names have cases,
        // so default is reached for Content alone.
        switch (static_cast<LogColumn::Kind>(i)) {
          case LogColumn::Kind::Line:
            return LogColumn::line();
          case LogColumn::Kind::Matches:
            return LogColumn::matches();
          case LogColumn::Kind::Timestamp:
            return LogColumn::timestamp();
          case LogColumn::Kind::Actions:
            return LogColumn::actions();
          default:
            return LogColumn::content();
        }
      }
    }
    return Error("unknown column kind");
  }
  if (*type != MsgpackType::Map) return Error("expected a column kind (str or map)");
  auto n = r.read_map();
  if (!n) return n.error();
  // Only the first entry is read below; with more, the rest would be taken for the next field's
  // value.
  if (*n != 1) return Error("a column kind with data must be a map of one entry");
  auto name = r.read_str();
  if (!name) return name.error();
  if (*name != "Custom") return Error("unknown column kind with data");
  auto key = read_text(r);
  if (!key) return within("Custom", key.error());
  r.leave();
  return LogColumn::custom(std::move(key).value());
}

Result<SavedColumnMetadata> read_column(MsgpackReader& r) {
  static constexpr std::array<std::string_view, 5> kFields = {"name", "ty", "is_default",
                                                              "is_facet", "is_visible"};
  SavedColumnMetadata c;
  // Every field is required in both forms, so no column is built partly from defaults.
  auto ok = read_record(r, kFields, 5, all_fields(5), [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: {
        auto v = read_text(r);
        if (!v) return v.error();
        c.name = std::move(v).value();
        return {};
      }
      case 1: {
        auto v = read_log_column(r);
        if (!v) return v.error();
        c.ty = std::move(v).value();
        return {};
      }
      default: {
        auto v = r.read_bool();
        if (!v) return v.error();
        (i == 2 ? c.is_default : i == 3 ? c.is_facet : c.is_visible) = *v;
        return {};
      }
    }
  });
  if (!ok) return ok.error();
  return c;
}

Result<void> read_separator(MsgpackReader& r, ColumnSeparatorConfig& out) {
  static constexpr std::array<std::string_view, 2> kFields = {"separator_type", "count"};
  return read_record(r, kFields, 2, all_fields(2), [&](std::size_t i) -> Result<void> {
    if (i == 0) {
      auto name = r.read_str();
      if (!name) return name.error();
      for (std::size_t k = 0; k < kSeparatorNames.size(); ++k) {
        if (*name == kSeparatorNames[k]) {
          out.separator_type = static_cast<SeparatorType>(k);
          return {};
        }
      }
      return Error("unknown separator type");
    }
    // Accepts the full range of a byte, 0 included.
    auto v = read_bounded<std::uint8_t>(r, 255);
    if (!v) return v.error();
    out.count = *v;
    return {};
  });
}

// Takes an array only, in the order r, g, b, a; unlike the records here it has no form with names.
Result<Rgba> read_color(MsgpackReader& r) {
  auto n = r.read_array();
  if (!n) return n.error();
  if (*n != 4) return Error(fmt::format("a colour has 4 components, not {}", *n));
  std::array<std::uint8_t, 4> c{};
  for (auto& channel : c) {
    auto v = read_bounded<std::uint8_t>(r, 255);
    if (!v) return v.error();
    channel = *v;
  }
  r.leave();
  return Rgba{c[0], c[1], c[2], c[3]};
}

Result<char32_t> read_icon(MsgpackReader& r) {
  auto s = read_text(r);
  if (!s) return s.error();
  std::size_t pos = 0;
  // Must precede next_code_point, which would otherwise be asked to read at the end of the text.
  if (s->empty()) return Error("an icon is one character, not an empty text");
  const char32_t c = settings_text::next_code_point(*s, pos);
  // After one code point pos must be at the end: "é" as one code point ends at 2 of 2 bytes, while
  // "ab" stops at 1 of 2 and is refused. A character built from several code points is refused
  // too.
  if (pos != s->size()) return Error("an icon is one character");
  return c;
}

Result<SavedSearch> read_search(MsgpackReader& r) {
  static constexpr std::array<std::string_view, 6> kFields = {"id",    "name", "query",
                                                              "color", "icon", "default"};
  SavedSearch s;
  auto ok = read_record(r, kFields, 6, all_fields(6), [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0: {
        auto b = r.read_bin();
        if (!b) return b.error();
        // The copy below writes as many bytes as were read into an id that holds 16, so this check
        // guards its memory.
        if (b->size() != 16) return Error(fmt::format("an id has 16 bytes, not {}", b->size()));
        std::copy(b->begin(), b->end(), reinterpret_cast<char*>(s.id.data));
        return {};
      }
      case 1: {
        auto v = read_text(r);
        if (!v) return v.error();
        s.name = std::move(v).value();
        return {};
      }
      case 2: {
        auto v = read_text(r);
        if (!v) return v.error();
        auto re = Regex::compile(*v);
        // A pattern that does not compile fails the whole header, not just this search, because
        // the error passes up through read_list and read_record.
        if (!re) return Error("invalid regular expression: " + re.error().message());
        s.query = std::move(re).value();
        return {};
      }
      case 3: {
        auto v = read_color(r);
        if (!v) return v.error();
        s.color = *v;
        return {};
      }
      case 4: {
        auto v = read_icon(r);
        if (!v) return v.error();
        s.icon = *v;
        return {};
      }
      default: {
        auto v = r.read_bool();
        if (!v) return v.error();
        s.is_default = *v;
        return {};
      }
    }
  });
  if (!ok) return ok.error();
  return s;
}

Result<LogFileMetadata> read_metadata(MsgpackReader& r) {
  static constexpr std::array<std::string_view, 4> kFields = {"columns", "bookmarks",
                                                              "column_separator", "searches"};
  LogFileMetadata m;
  // The first 1 is the shortest array accepted, the second a mask with bit 0 set: both demand just
  // the columns. An array holding only the column list is valid and leaves bookmarks, separator
  // and searches absent.
  auto ok = read_record(r, kFields, 1, 1, [&](std::size_t i) -> Result<void> {
    switch (i) {
      case 0:
        return read_list(r, m.columns, kMaxSavedColumns, [&] { return read_column(r); });
      case 1:
        return read_optional(r, m.bookmarks, [&](std::vector<std::uint64_t>& out) {
          // Bookmarks have no limit of their own, unlike columns and searches; the count is held
          // only by the reader's check against the bytes left.
          return read_list(r, out, SIZE_MAX, [&] { return r.read_uint(); });
        });
      case 2:
        return read_optional(r, m.column_separator,
                             [&](ColumnSeparatorConfig& out) { return read_separator(r, out); });
      default:
        return read_optional(r, m.searches, [&](std::vector<SavedSearch>& out) {
          return read_list(r, out, kMaxSavedSearches, [&] { return read_search(r); });
        });
    }
  });
  if (!ok) return ok.error();
  return m;
}

}  // namespace

// Reads exactly one record from the bytes, the reverse of encode_log_file_metadata; Base64 must
// already be undone by the caller.
Result<LogFileMetadata> decode_log_file_metadata(std::string_view bytes) {
  MsgpackReader r(bytes, kMaxMetadataDepth);
  auto m = read_metadata(r);
  if (!m) {
    const std::string& text = m.error().message();
    // Drops the dot that the outermost field put in front, so ".columns[2].name: ..." reads
    // "columns[2].name: ...". Errors of the record itself have no path and stay as they are.
    return Error(text.starts_with(".") ? text.substr(1) : text);
  }
  // Bytes after the record are an error, so a header that decodes is fully accounted for.
  if (!r.at_end())
    return Error(fmt::format("{} bytes follow the header record", bytes.size() - r.offset()));
  return m;
}

}  // namespace quorvil
