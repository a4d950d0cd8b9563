// The stored text of the settings: encoding and decoding of AppConfig and its
// member records on top of the settings-text reader and writer.
//
// Index: Encoding, Decoding.
#include <fmt/format.h>

#include <array>

#include "model/config.h"
#include "model/settings_text.h"

namespace quorvil {

// [SECTION] Encoding

namespace {

using settings_text::Reader;
using settings_text::Writer;

// Position ties these names to the enums: encoding indexes an array with the enum's value, and
// decoding casts the index found by read_enum back. "Light" is at index 1, so it reads as the
// theme with value 1. Each enum's values must stay within its array, and a respelled name makes
// settings already stored under the old spelling unreadable.
constexpr std::array<std::string_view, 2> kThemeNames = {"Dark", "Light"};
constexpr std::array<std::string_view, 5> kSeparatorNames = {"Tab", "Space", "Comma", "Pipe",
                                                             "Semicolon"};
constexpr std::array<std::string_view, 2> kExtractionNames = {"Regex", "Json"};

// The value callback runs just when the option is present, which is what lets callers dereference
// their optional inside it. A present integer 3 becomes Some(3), an absent one None.
template <typename F>
void write_option(Writer& w, bool present, F&& write_value) {
  if (!present) {
    w.raw("None");
    return;
  }
  w.raw("Some(");
  write_value();
  w.raw(")");
}

// Ids are stored as quoted text, the form that read_uuid parses back.
void write_uuid(Writer& w, const Uuid& id) {
  w.string(uuid_text(id));
}

// A custom column carries its key, as in Custom("level"), while the other kinds are a bare name.
// read_log_column matches names against its own kKinds list, so kind_name has to give the same
// spellings for the text to be readable.
void write_log_column(Writer& w, const LogColumn& c) {
  w.identifier(kind_name(c.kind()));
  if (c.is_custom()) {
    w.raw("(");
    w.string(c.key());
    w.raw(")");
  }
}

// The second argument of field is true for the first field of a record and false for the later
// ones, so moving a field to the front means moving the flag too. The names must match kFields in
// read_saved_search, which requires all six.
void write_saved_search(Writer& w, const SavedSearch& s) {
  w.raw("(");
  w.field("id", true);
  write_uuid(w, s.id);
  w.field("name", false);
  w.string(s.name);
  w.field("query", false);
  // The pattern text is what is stored; read_regex compiles it again on loading.
  w.string(s.query.pattern());
  w.field("color", false);
  // Two pairs of parentheses, a record around a four-part tuple: red 255 with alpha 255 gives
  // ((255,0,0,255)). read_color expects exactly this nesting.
  w.raw(fmt::format("(({},{},{},{}))", s.color.r, s.color.g, s.color.b, s.color.a));
  w.field("icon", false);
  w.character(s.icon);
  w.field("default", false);
  w.boolean(s.is_default);
  w.raw(")");
}

void write_column_data(Writer& w, const CustomColumnData& d) {
  w.raw("(");
  w.field("ty", true);
  write_log_column(w, d.ty);
  w.field("visible", false);
  w.boolean(d.visible);
  w.field("facet", false);
  // The facet has three states, None, Some(true) and Some(false), so an unset facet is not
  // confused with one set to false.
  write_option(w, d.facet.has_value(), [&] { w.boolean(*d.facet); });
  w.field("is_default", false);
  w.boolean(d.is_default);
  w.field("name", false);
  w.string(d.name);
  w.raw(")");
}

void write_column_set(Writer& w, const CustomColumnConfig& s) {
  w.raw("(");
  w.field("name", true);
  w.string(s.name);
  w.field("regex", false);
  w.string(s.regex);
  w.field("json_fields", false);
  // An absent list is written as None and an empty one as Some([]), so the two stay distinct after
  // a round trip.
  write_option(w, s.json_fields.has_value(), [&] {
    w.raw("[");
    for (std::size_t i = 0; i < s.json_fields->size(); ++i) {
      if (i > 0) w.raw(",");
      w.string((*s.json_fields)[i]);
    }
    w.raw("]");
  });
  w.field("extraction_type", false);
  w.identifier(kExtractionNames[static_cast<std::size_t>(s.extraction_type)]);
  w.field("version", false);
  w.integer(s.version);
  w.field("column_data", false);
  w.raw("[");
  for (std::size_t i = 0; i < s.column_data.size(); ++i) {
    if (i > 0) w.raw(",");
    write_column_data(w, s.column_data[i]);
  }
  // Closes the column list and then the record opened at the top.
  w.raw("])");
}

}  // namespace

// Individual writes are not checked here: the writer keeps its error state and the one test at the
// end decides. A failed encoding therefore returns an error and no partial text.
Result<std::string> serialize_app_config(const AppConfig& c) {
  Writer w;
  w.raw("(");
  w.field("version", true);
  write_option(w, c.version.has_value(), [&] { w.integer(*c.version); });
  w.field("saved_searches", false);
  w.raw("[");
  for (std::size_t i = 0; i < c.saved_searches.size(); ++i) {
    if (i > 0) w.raw(",");
    write_saved_search(w, c.saved_searches[i]);
  }
  w.raw("]");
  w.field("context", false);
  write_option(w, c.context.has_value(), [&] { w.string(*c.context); });
  w.field("suppress_version_check", false);
  write_option(w, c.suppress_version_check.has_value(), [&] {
    w.raw("[");
    bool first = true;
    // The set iterates in sorted order, so equal sets give the same text whatever order their
    // entries were added in.
    for (const std::string& v : *c.suppress_version_check) {
      if (!first) w.raw(",");
      first = false;
      w.string(v);
    }
    w.raw("]");
  });
  w.field("theme", false);
  w.identifier(kThemeNames[static_cast<std::size_t>(c.theme)]);
  w.field("custom_column_config", false);
  write_option(w, c.custom_column_config.has_value(), [&] {
    w.raw("{");
    bool first = true;
    // Entries are written as key, colon, record, in the map's key order, which keeps the text
    // stable between saves of equal settings.
    for (const auto& [key, set] : *c.custom_column_config) {
      if (!first) w.raw(",");
      first = false;
      w.string(key);
      w.raw(":");
      write_column_set(w, set);
    }
    w.raw("}");
  });
  w.field("proxy_config", false);
  write_option(w, c.proxy_config.has_value(), [&] {
    w.raw("(");
    w.field("use_proxy", true);
    w.boolean(c.proxy_config->use_proxy);
    w.field("proxy_url", false);
    w.string(c.proxy_config->proxy_url);
    w.raw(")");
  });
  w.field("device_id", false);
  write_option(w, c.device_id.has_value(), [&] { write_uuid(w, *c.device_id); });
  w.field("column_separator", false);
  write_option(w, c.column_separator.has_value(), [&] {
    w.raw("(");
    w.field("separator_type", true);
    w.identifier(kSeparatorNames[static_cast<std::size_t>(c.column_separator->separator_type)]);
    w.field("count", false);
    w.integer(c.column_separator->count);
    w.raw(")");
  });
  w.field("zoom_factor", false);
  write_option(w, c.zoom_factor.has_value(), [&] { w.f32(*c.zoom_factor); });
  w.raw(")");
  // The error is dereferenced just on the failing path, and take hands over the text once nothing
  // more is to be written.
  if (!w.ok()) return Error("Failed to encode the settings: " + *w.error());
  return w.take();
}

// [SECTION] Decoding

namespace {

// A mask with the low N bits set, one per field index, for records where every field is required.
// For N = 6 it is 64 - 1 = 63, or 0b111111. N must stay below 64, since shifting a 64-bit value by
// 64 is undefined.
template <std::size_t N>
constexpr std::uint64_t all_fields() {
  return (std::uint64_t{1} << N) - 1;
}

// One of `names`, as its index.
template <std::size_t N>
bool read_enum(Reader& r, const std::array<std::string_view, N>& names, std::string_view what,
               std::size_t& out) {
  std::size_t start = 0;
  std::string_view name;
  // If the reader has already failed, the short circuit returns false and leaves the earlier error
  // in place; a new message is set just when the reader was fine but no name follows.
  if (!r.at_identifier()) return r.ok() && r.fail(fmt::format("expected {}", what));
  if (!r.identifier(name, &start)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      out = i;
      return true;
    }
  }
  // The name has been consumed by now, so the error is placed at its saved start. Matching is
  // exact, including case: "dark" is not accepted for "Dark".
  return r.fail_at(start, fmt::format("unknown {}", what));
}

// Blanks are skipped before the offset is taken, so a malformed id is reported where its string
// begins and not in the space before it. The output is assigned after the text has parsed.
bool read_uuid(Reader& r, Uuid& out) {
  if (!r.skip_blank()) return false;
  const std::size_t start = r.offset();
  std::string text;
  if (!r.read_string(text)) return false;
  auto id = parse_uuid(text);
  if (!id) return r.fail_at(start, "expected a UUID");
  out = *id;
  return true;
}

// Fills the optional only when the pattern compiles. The offset is taken after the blanks, as in
// read_uuid, so the error points at the string.
bool read_regex(Reader& r, std::optional<Regex>& out) {
  if (!r.skip_blank()) return false;
  const std::size_t start = r.offset();
  std::string pattern;
  if (!r.read_string(pattern)) return false;
  auto compiled = Regex::compile(pattern);
  // The engine's message quotes the pattern, which may hold a secret: only say what failed.
  if (!compiled) return r.fail_at(start, "invalid regular expression");
  out = std::move(compiled).value();
  return true;
}

// Reads the doubled parentheses that write_saved_search produces. Each enter is paired with a
// leave once its closing parenthesis is found, so the nesting level is back where it began on
// success. A trailing comma is tolerated at both levels, so ((1,2,3,4,),) reads like ((1,2,3,4)).
bool read_color(Reader& r, Rgba& out) {
  if (!r.expect('(') || !r.enter() || !r.expect('(') || !r.enter()) return false;
  if (!r.read_int(out.r) || !r.expect(',') || !r.read_int(out.g) || !r.expect(',') ||
      !r.read_int(out.b) || !r.expect(',') || !r.read_int(out.a)) {
    return false;
  }
  r.accept(',');
  if (!r.expect(')')) return false;
  r.leave();
  r.accept(',');
  if (!r.expect(')')) return false;
  r.leave();
  return true;
}

// Items are appended, so the caller passes an empty vector if it wants just the items of this
// list.
bool read_string_list(Reader& r, std::vector<std::string>& out) {
  return r.read_list([&] {
    std::string s;
    if (!r.read_string(s)) return false;
    out.push_back(std::move(s));
    return true;
  });
}

// The callback gets a field's index in kFields, so the cases must follow that array's order;
// default stands for index 5, "default". Fields may thus arrive in a different order from the one
// written.
bool read_saved_search(Reader& r, SavedSearch& out) {
  static constexpr std::array<std::string_view, 6> kFields = {"id",    "name", "query",
                                                              "color", "icon", "default"};
  std::optional<Regex> query;
  const bool ok = r.read_record("SavedSearch", kFields, all_fields<6>(), [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_uuid(r, out.id);
      case 1:
        return r.read_string(out.name);
      case 2:
        return read_regex(r, query);
      case 3:
        return read_color(r, out.color);
      case 4:
        return r.read_char(out.icon);
      default:
        return r.read_bool(out.is_default);
    }
  });
  if (!ok) return false;
  // The dereference relies on the full required mask: a record without a query must already have
  // failed in read_record.
  out.query = std::move(*query);
  return true;
}

// The order of kKinds must equal the values of LogColumn::Kind, because the index found is cast
// straight to that enum. Every kind but Custom is complete after its name; Custom leaves the
// switch to read its key in parentheses.
bool read_log_column(Reader& r, std::optional<LogColumn>& out) {
  static constexpr std::array<std::string_view, 6> kKinds = {"Line",    "Matches", "Timestamp",
                                                             "Actions", "Content", "Custom"};
  std::size_t kind = 0;
  if (!read_enum(r, kKinds, "column kind", kind)) return false;
  switch (static_cast<LogColumn::Kind>(kind)) {
    case LogColumn::Kind::Line:
      out = LogColumn::line();
      return true;
    case LogColumn::Kind::Matches:
      out = LogColumn::matches();
      return true;
    case LogColumn::Kind::Timestamp:
      out = LogColumn::timestamp();
      return true;
    case LogColumn::Kind::Actions:
      out = LogColumn::actions();
      return true;
    case LogColumn::Kind::Content:
      out = LogColumn::content();
      return true;
    case LogColumn::Kind::Custom:
      break;
  }
  std::string key;
  if (!r.expect('(') || !r.enter() || !r.read_string(key)) return false;
  r.accept(',');
  if (!r.expect(')')) return false;
  r.leave();
  out = LogColumn::custom(std::move(key));
  return true;
}

bool read_column_data(Reader& r, CustomColumnData& out) {
  static constexpr std::array<std::string_view, 5> kFields = {"ty", "visible", "facet",
                                                              "is_default", "name"};
  // facet may be missing.
  constexpr std::uint64_t kRequired = 0b11011;
  // Bit i of kRequired stands for kFields[i], so 0b11011 leaves just bit 2 optional. Bit 0 is set,
  // which is what makes dereferencing ty after a successful read valid.
  std::optional<LogColumn> ty;
  const bool ok = r.read_record("CustomColumnData", kFields, kRequired, [&](std::size_t i) {
    switch (i) {
      case 0:
        return read_log_column(r, ty);
      case 1:
        return r.read_bool(out.visible);
      case 2: {
        // The value goes through locals so that the facet is touched just for Some; None leaves it
        // as it was on entry.
        bool present = false;
        bool value = false;
        if (!r.read_option(present, [&] { return r.read_bool(value); })) return false;
        if (present) out.facet = value;
        return true;
      }
      case 3:
        return r.read_bool(out.is_default);
      default:
        return r.read_string(out.name);
    }
  });
  if (!ok) return false;
  out.ty = std::move(*ty);
  return true;
}

bool read_column_set(Reader& r, CustomColumnConfig& out) {
  static constexpr std::array<std::string_view, 6> kFields = {
      "name", "regex", "json_fields", "extraction_type", "version", "column_data"};
  // json_fields, extraction_type and version may be missing.
  constexpr std::uint64_t kRequired = 0b100011;
  // The mask 0b100011 sets bits 0, 1 and 5: name, regex and column_data. A missing optional field
  // never reaches the callback, so it keeps the value the caller's object started with.
  return r.read_record("CustomColumnConfig", kFields, kRequired, [&](std::size_t i) {
    switch (i) {
      case 0:
        return r.read_string(out.name);
      case 1:
        return r.read_string(out.regex);
      case 2: {
        bool present = false;
        std::vector<std::string> fields;
        if (!r.read_option(present, [&] { return read_string_list(r, fields); })) return false;
        if (present) out.json_fields = std::move(fields);
        return true;
      }
      case 3: {
        std::size_t index = 0;
        if (!read_enum(r, kExtractionNames, "extraction type", index)) return false;
        out.extraction_type = static_cast<ExtractionType>(index);
        return true;
      }
      case 4:
        return r.read_int(out.version);
      default:
        return r.read_list([&] {
          // A fresh object per element, so a facet missing from one column cannot inherit the
          // value read for the previous one.
          CustomColumnData d;
          if (!read_column_data(r, d)) return false;
          out.column_data.push_back(std::move(d));
          return true;
        });
    }
  });
}

bool read_proxy(Reader& r, ProxyConfig& out) {
  static constexpr std::array<std::string_view, 2> kFields = {"use_proxy", "proxy_url"};
  return r.read_record("ProxyConfig", kFields, all_fields<2>(), [&](std::size_t i) {
    return i == 0 ? r.read_bool(out.use_proxy) : r.read_string(out.proxy_url);
  });
}

// As elsewhere, the type is found by name and its position in kSeparatorNames becomes the enum
// value: "Comma" gives 2.
bool read_separator(Reader& r, ColumnSeparatorConfig& out) {
  static constexpr std::array<std::string_view, 2> kFields = {"separator_type", "count"};
  return r.read_record("ColumnSeparatorConfig", kFields, all_fields<2>(), [&](std::size_t i) {
    if (i == 1) return r.read_int(out.count);
    std::size_t index = 0;
    if (!read_enum(r, kSeparatorNames, "separator type", index)) return false;
    out.separator_type = static_cast<SeparatorType>(index);
    return true;
  });
}

// An optional field: "None" leaves `out` absent.
template <typename T, typename F>
bool read_optional(Reader& r, std::optional<T>& out, F&& read_value) {
  // The value is built in a local and moved out after the whole option has been read, so a failure
  // leaves the output untouched. The type must be default-constructible for this.
  bool present = false;
  T value{};
  if (!r.read_option(present, [&] { return read_value(value); })) return false;
  if (present) {
    out = std::move(value);
  } else {
    out.reset();
  }
  return true;
}

bool read_app_config(Reader& r, AppConfig& c) {
  static constexpr std::array<std::string_view, 10> kFields = {"version",
                                                               "saved_searches",
                                                               "context",
                                                               "suppress_version_check",
                                                               "theme",
                                                               "custom_column_config",
                                                               "proxy_config",
                                                               "device_id",
                                                               "column_separator",
                                                               "zoom_factor"};
  // The mask is 2 + 16 = 18. The other eight fields may be missing, and then keep the value
  // AppConfig is constructed with.
  constexpr std::uint64_t kRequired = (1 << 1) | (1 << 4);  // saved_searches, theme
  return r.read_record("AppConfig", kFields, kRequired, [&](std::size_t i) -> bool {
    switch (i) {
      case 0:
        return read_optional(r, c.version, [&](std::int32_t& v) { return r.read_int(v); });
      case 1:
        return r.read_list([&] {
          // Placeholder values for all six members; read_saved_search overwrites each, since it
          // succeeds only with every field present.
          SavedSearch s{Uuid{}, {}, Regex{}, {}, 0, false};
          if (!read_saved_search(r, s)) return false;
          c.saved_searches.push_back(std::move(s));
          return true;
        });
      case 2:
        return read_optional(r, c.context, [&](std::string& v) { return r.read_string(v); });
      case 3:
        return read_optional(r, c.suppress_version_check, [&](std::set<std::string>& set) {
          // The list is read whole and then inserted into the set, so repeated entries merge: a,
          // b, a becomes a, b.
          std::vector<std::string> items;
          if (!read_string_list(r, items)) return false;
          set.insert(items.begin(), items.end());
          return true;
        });
      case 4: {
        std::size_t index = 0;
        if (!read_enum(r, kThemeNames, "theme", index)) return false;
        c.theme = static_cast<QuorvilTheme>(index);
        return true;
      }
      case 5:
        return read_optional(
            r, c.custom_column_config, [&](std::map<std::string, CustomColumnConfig>& sets) {
              return r.read_map([&] {
                std::string key;
                CustomColumnConfig set;
                if (!r.read_string(key) || !r.expect(':') || !read_column_set(r, set)) return false;
                sets.insert_or_assign(std::move(key),
                                      std::move(set));  // a repeated key: the later wins
                return true;
              });
            });
      case 6:
        return read_optional(r, c.proxy_config, [&](ProxyConfig& p) { return read_proxy(r, p); });
      case 7:
        return read_optional(r, c.device_id, [&](Uuid& id) { return read_uuid(r, id); });
      case 8:
        return read_optional(r, c.column_separator,
                             [&](ColumnSeparatorConfig& s) { return read_separator(r, s); });
      default:
        return read_optional(r, c.zoom_factor, [&](float& z) { return r.read_f32(z); });
    }
  });
}

}  // namespace

// The checks run in order and stop at the first failure: the reader's state after construction,
// the settings record, then the end of the text, so that leftover input after the record is an
// error too. On failure the partly filled settings are dropped and the caller gets the reader's
// error text.
Result<AppConfig> deserialize_app_config(std::string_view text) {
  Reader r(text);
  AppConfig c;
  if (!r.ok() || !read_app_config(r, c) || !r.end()) return Error(r.error().text());
  return c;
}

}  // namespace quorvil
