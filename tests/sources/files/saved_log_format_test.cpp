// Index: Helpers, Column lists, Encoding, Decoding: accepted forms, Decoding: refused input,
// The base64 line.
#include "sources/files/saved_log_format.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/msgpack.h"

namespace quorvil {
namespace saved_log_format_test {

// [SECTION] Helpers

std::string unhex(std::string_view text) {
  // Spaces are skipped between pairs, so bytes may be grouped freely, but the two digits of one
  // byte must stand together: "94 a1" gives two bytes. `std::stoi` throws on a pair it cannot
  // convert, so such a typo ends the test with an exception.
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Fills the id with sixteen consecutive byte values from `seed`, so ids made from different seeds
// differ. Seed 0 gives 00 to 0f, the bytes that the search layout test expects.
Uuid fixed_id(std::uint8_t seed) {
  Uuid id{};
  for (std::size_t i = 0; i < 16; ++i) id.data[i] = static_cast<std::uint8_t>(seed + i);
  return id;
}

// The pattern must compile, because the result of `Regex::compile` is dereferenced unchecked.
// `is_default` is not set here; a test that needs it on sets it afterwards.
SavedSearch search(std::string name, std::string pattern, char32_t icon, std::uint8_t seed) {
  SavedSearch s;
  s.id = fixed_id(seed);
  s.name = std::move(name);
  s.query = *Regex::compile(pattern);
  // The components fall on both sides of 127, the largest value MessagePack holds in a single
  // byte: 64 takes one byte, 233 and 255 take two (cc e9 and cc ff).
  s.color = Rgba{233, 64, 64, 255};
  s.icon = icon;
  return s;
}

// Sets the three optional parts as well as the columns, so the tests that compare or cut its
// encoding go through the whole record.
LogFileMetadata full_metadata() {
  LogFileMetadata m;
  m.columns = {
      {"Timestamp", LogColumn::timestamp(), false, false, false},
      {"Pod", LogColumn::custom("Pod"), false, true, false},
      {"Level", LogColumn::custom("level"), true, true, true},
      {"Content", LogColumn::content(), false, false, true},
  };
  // The values need different integer widths: 0 fits in one byte, 200 is past 127, 70,000 is past
  // the 16-bit range and 5,000,000,000 is past the 32-bit range.
  m.bookmarks = std::vector<std::uint64_t>{0, 200, 70'000, 5'000'000'000ull};
  m.column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 3};
  // One icon takes three bytes in UTF-8 and the other four. `write_search_map` knows just these
  // two, so another icon here must be added there too.
  m.searches =
      std::vector<SavedSearch>{search("Errors", "(?i)error", U'\u23FA', 1),
                               search("Grinning", "(?<who>\\w+) smiles", U'\U0001F600', 40)};
  return m;
}

// [SECTION] Column lists

TEST(SavedColumns, KeepTimestampContentAndCustomInTabOrder) {
  const auto tab =
      default_table_columns(true);  // Actions, Line, Matches, Timestamp, Pod, Container, Content
  // Actions, Line and Matches are dropped, which leaves four of the seven columns in their tab
  // order, with Timestamp first.
  const auto saved = saved_columns(tab);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].ty, LogColumn::timestamp());
  EXPECT_FALSE(saved[0].is_visible) << "hidden columns are kept";
  EXPECT_EQ(saved[1], (SavedColumnMetadata{"Pod", LogColumn::custom("Pod"), false, true, false}));
  EXPECT_EQ(saved[2].ty, LogColumn::custom("Container"));
  EXPECT_EQ(saved[3].ty, LogColumn::content());
  EXPECT_FALSE(has_default_column(saved));
  EXPECT_EQ(header_columns(saved), saved);
}

TEST(SavedColumns, ADefaultCustomColumnReplacesContent) {
  // Content stands between the other two, so its removal also shows that the remaining columns
  // keep their order: Time moves from index 2 to index 1.
  std::vector<SavedColumnMetadata> cols = {
      {"Message", LogColumn::custom("msg"), true, false, true},
      {"Content", LogColumn::content(), false, false, true},
      {"Time", LogColumn::timestamp(), false, false, true},
  };
  EXPECT_TRUE(has_default_column(cols));
  const auto header = header_columns(cols);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].name, "Message");
  EXPECT_EQ(header[1].name, "Time");

  // A Content column that is itself the default column stays.
  std::vector<SavedColumnMetadata> only_content = {
      {"Content", LogColumn::content(), true, false, true}};
  // The flag on Content itself does not count as a default column here. If it did,
  // `header_columns` would drop the one column that holds the text.
  EXPECT_FALSE(has_default_column(only_content));
  EXPECT_EQ(header_columns(only_content), only_content);
}

// [SECTION] Encoding

TEST(MetadataEncoding, GoldenBytes) {
  // Compares against fixed bytes because a round trip alone would still pass if writer and reader
  // changed together. The fields stand in the order columns, bookmarks, separator, searches; the
  // two left unset here are written as nil (c0) and keep their places.
  LogFileMetadata m;
  m.columns = {{"Content", LogColumn::content(), false, false, true}};
  m.column_separator = ColumnSeparatorConfig{SeparatorType::Space, 4};
  auto bytes = encode_log_file_metadata(m);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, unhex("94 91 95 a7 43 6f 6e 74 65 6e 74 a7 43 6f 6e 74 65 6e 74 c2 c2 c3 c0 "
                          "92 a5 53 70 61 63 65 04 c0"));

  LogFileMetadata pod;
  // A custom column's type is a map of one entry, "Custom" to its key, where a built-in kind is
  // plain text. That makes the record 20 bytes: 1 for the array header, 4 for the name, 12 for the
  // type and 3 for the flags, so the rest starts at offset 2 + 20 = 22.
  pod.columns = {{"Pod", LogColumn::custom("Pod"), false, true, false}};
  auto pod_bytes = encode_log_file_metadata(pod);
  ASSERT_TRUE(pod_bytes.ok());
  // The column record sits after the record's array header and the list's.
  EXPECT_EQ(pod_bytes->substr(2, 20),
            unhex("95 a3 50 6f 64 81 a6 43 75 73 74 6f 6d a3 50 6f 64 c2 c3 c2"));
  EXPECT_EQ(pod_bytes->substr(22), unhex("c0 c0 c0")) << "absent values are nil";
}

TEST(MetadataEncoding, SearchLayout) {
  LogFileMetadata m;
  m.searches = std::vector<SavedSearch>{search("E", "x", U'\u23FA', 0)};
  // `search` leaves this flag alone, so it is turned on here to make the last byte of the record a
  // true (c3) that can be told from the false default.
  m.searches->front().is_default = true;
  auto bytes = encode_log_file_metadata(m);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, unhex("94 90 c0 c0 91 96 c4 10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "
                          "a1 45 a1 78 94 cc e9 40 40 cc ff a3 e2 8f ba c3"));
}

TEST(MetadataEncoding, RoundTrip) {
  const LogFileMetadata m = full_metadata();
  auto bytes = encode_log_file_metadata(m);
  ASSERT_TRUE(bytes.ok());
  auto back = decode_log_file_metadata(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Compares whole records, so a field added to the metadata is checked here once its `==` covers
  // it and `full_metadata` sets it.
  EXPECT_EQ(*back, m);

  // With nothing set, the optional parts must come back absent. An empty list in their place would
  // make the records differ.
  LogFileMetadata empty;
  auto e = decode_log_file_metadata(*encode_log_file_metadata(empty));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(*e, empty);
}

TEST(MetadataEncoding, TextsThatAreNotUtf8AreNotWritten) {
  LogFileMetadata m;
  // The byte ff cannot occur anywhere in UTF-8. The encoder returns an error for it, so no header
  // is produced that the decoder would refuse.
  m.columns = {{"bad \xff name", LogColumn::content(), false, false, true}};
  EXPECT_FALSE(encode_log_file_metadata(m).ok());
  // The byte c3 opens a two-byte sequence that the text ends without completing. The name is valid
  // this time, so the refusal must come from the custom key.
  m.columns = {{"ok", LogColumn::custom("k\xc3"), false, false, true}};
  EXPECT_FALSE(encode_log_file_metadata(m).ok());
}

// [SECTION] Decoding: accepted forms

void write_column_map(MsgpackWriter& w, const SavedColumnMetadata& c) {
  // Six entries: the five column fields in an order unlike that of the array form, and one unknown
  // key. The count must match the entries written below, or the reader would take what follows the
  // map as part of it.
  w.map(6);
  w.str("is_visible");
  w.boolean(c.is_visible);
  w.str("comment");  // unknown: skipped with its value
  // The unknown value is nested, [1, {"x": nil}], so the reader has to step over a whole tree to
  // find the next key, not just one item.
  w.array(2);
  w.uint(1);
  w.map(1);
  w.str("x");
  w.nil();
  w.str("ty");
  // Mirrors the two forms of a type: a map of one entry for a custom key, plain text for a
  // built-in kind.
  if (c.ty.is_custom()) {
    w.map(1);
    w.str("Custom");
    w.str(c.ty.key());
  } else {
    w.str(kind_name(c.ty.kind()));
  }
  w.str("is_facet");
  w.boolean(c.is_facet);
  w.str("name");
  w.str(c.name);
  w.str("is_default");
  w.boolean(c.is_default);
}

void write_search_map(MsgpackWriter& w, const SavedSearch& s) {
  // The six entries here are the six known fields, with no extra key. The flag's key is "default",
  // while a column's flag is keyed "is_default".
  w.map(6);
  w.str("default");
  w.boolean(s.is_default);
  w.str("icon");
  std::string icon;
  // Chooses between the two icons of `full_metadata`. A different icon would be written as the
  // second one, and the comparison after decoding would fail.
  if (s.icon == U'\u23FA')
    icon = "\xe2\x8f\xba";
  else
    icon = "\xf0\x9f\x98\x80";
  w.str(icon);
  w.str("color");
  w.array(4);
  w.uint(s.color.r);
  w.uint(s.color.g);
  w.uint(s.color.b);
  w.uint(s.color.a);
  w.str("query");
  w.str(s.query.pattern());
  w.str("name");
  w.str(s.name);
  w.str("id");
  // The length is passed explicitly because the id is raw bytes with no terminator, and the
  // decoder accepts exactly 16 of them.
  w.bin(std::string_view(reinterpret_cast<const char*>(s.id.data), 16));
}

TEST(MetadataDecoding, MapFormsInAnyKeyOrderWithExtraKeys) {
  const LogFileMetadata m = full_metadata();
  MsgpackWriter w;
  // Four fields and the key "extra", with "columns" last although it comes first in the array
  // form. Fields must therefore be matched by key and not by position.
  w.map(5);
  w.str("searches");
  w.array(m.searches->size());
  for (const auto& s : *m.searches) write_search_map(w, s);
  w.str("column_separator");
  // The separator's map is turned round as well: the count comes before the type, the reverse of
  // the array form.
  w.map(2);
  w.str("count");
  w.uint(m.column_separator->count);
  w.str("separator_type");
  w.str("Pipe");
  w.str("extra");
  w.str("ignored");
  w.str("bookmarks");
  w.array(m.bookmarks->size());
  for (auto b : *m.bookmarks) w.uint(b);
  w.str("columns");
  w.array(m.columns.size());
  for (const auto& c : m.columns) write_column_map(w, c);

  auto back = decode_log_file_metadata(w.bytes());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, m);
}

TEST(MetadataDecoding, AbsentFields) {
  // Array of only `columns`.
  auto only_columns = decode_log_file_metadata(unhex("91 90"));
  ASSERT_TRUE(only_columns.ok());
  EXPECT_TRUE(only_columns->columns.empty());
  EXPECT_FALSE(only_columns->bookmarks);
  EXPECT_FALSE(only_columns->column_separator);
  EXPECT_FALSE(only_columns->searches);

  // Map with `columns` and nil for the others.
  MsgpackWriter w;
  // Two optional fields are given as nil and `column_separator` has no key at all; a map with
  // either kind of absence must decode.
  w.map(3);
  w.str("bookmarks");
  w.nil();
  w.str("columns");
  w.array(0);
  w.str("searches");
  w.nil();
  auto map_form = decode_log_file_metadata(w.bytes());
  ASSERT_TRUE(map_form.ok()) << map_form.error().message();
  EXPECT_FALSE(map_form->bookmarks);
  EXPECT_FALSE(map_form->searches);

  // An empty list stays an empty list, not absent.
  auto empty_lists = decode_log_file_metadata(unhex("94 90 90 c0 90"));
  ASSERT_TRUE(empty_lists.ok());
  ASSERT_TRUE(empty_lists->bookmarks);
  EXPECT_TRUE(empty_lists->bookmarks->empty());
  ASSERT_TRUE(empty_lists->searches);
}

TEST(MetadataDecoding, IntegersInAnyFormThatFits) {
  // count as uint 16, as int 8; bookmarks as uint 64 and int 64.
  for (const char* sep : {"92 a3 54 61 62 cd 00 05", "92 a3 54 61 62 d0 05",
                          "92 a3 54 61 62 cf 00 00 00 00 00 00 00 05"}) {
    // The separator is the third field, so it is spliced in after empty columns and nil bookmarks.
    // The three spellings carry the same value 5 and must give equal configs.
    auto m = decode_log_file_metadata(unhex(std::string("94 90 c0 ") + sep + " c0"));
    ASSERT_TRUE(m.ok()) << sep << ": " << m.error().message();
    EXPECT_EQ(m->column_separator, (ColumnSeparatorConfig{SeparatorType::Tab, 5}));
  }
  // The 7 is in an unsigned form and the 9 in a signed one. A signed form is accepted as long as
  // its value is not negative.
  auto b = decode_log_file_metadata(
      unhex("94 90 92 cf 00 00 00 00 00 00 00 07 d3 00 00 00 00 00 00 00 09 c0 c0"));
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(*b->bookmarks, (std::vector<std::uint64_t>{7, 9}));
}

TEST(MetadataDecoding, AnUnknownKeyIsSkippedWhateverItsValue) {
  // {"x": <value>, "columns": []}: MessagePack maps may have keys of any kind,
  // so a value under a key that names no field may too.
  const char* values[] = {
      "81 01 02",                                // {1: 2}
      "82 c4 01 00 c0 92 01 02 81 c3 c2",        // {bin: nil, [1, 2]: {true: false}}
      "d6 ff 00 00 00 01",                       // fixext 4 (a timestamp)
      "cb 3f f0 00 00 00 00 00 00",              // float 64
      "dc 00 02 e0 d3 80 00 00 00 00 00 00 00",  // negative integers in an array 16
  };
  for (const char* v : values) {
    // The unknown key comes before "columns" on purpose. If skipping its value took one byte too
    // many or too few, the next key would be misread and the required field not found.
    auto m = decode_log_file_metadata(
        unhex(std::string("82 a1 78 ") + v + " a7 63 6f 6c 75 6d 6e 73 90"));
    ASSERT_TRUE(m.ok()) << v << ": " << m.error().message();
    EXPECT_TRUE(m->columns.empty());
  }
}

TEST(MetadataDecoding, DeepButBoundedNestingInSkippedValues) {
  // Each 0x91 opens an array of one element, so `levels` of them nest that deep around a single
  // nil.
  auto with_extra = [](std::size_t levels) {
    // {"columns": [], "x": [[[...nil...]]]}: the record itself is level 1.
    return unhex("82 a7 63 6f 6c 75 6d 6e 73 90 a1 78") + std::string(levels, '\x91') + '\xc0';
  };
  // 1023 arrays inside the record make 1024 levels, the deepest accepted. One more makes 1025 and
  // is refused with an error, which keeps hostile or damaged input from driving the nesting
  // without bound.
  EXPECT_TRUE(decode_log_file_metadata(with_extra(1023)).ok());
  auto deep = decode_log_file_metadata(with_extra(1024));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().message().find("nesting deeper than 1024"), std::string::npos);
}

// [SECTION] Decoding: refused input

// A one-column header whose column record is `column` (hex).
std::string with_column(const std::string& column) {
  // The other three fields are nil and the record is the list's sole entry, so an error inside it
  // is reported under `columns[0]`.
  return "94 91 " + column + " c0 c0 c0";
}
// A header with one search whose record is `search` (hex).
std::string with_search(const std::string& search) {
  // Columns are an empty list, since that field may not be nil; bookmarks and separator are
  // absent. Errors in the record are reported under `searches[0]`.
  return "94 90 c0 c0 91 " + search;
}

// Valid pieces of a search record in their encoded form. A case swaps one of them for a bad piece
// and keeps the others, so the refusal can be traced to the swap.
const std::string kId = "c4 10 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f";
const std::string kColor = "94 01 02 03 04";
const std::string kIcon = "a3 e2 8f ba";

TEST(MetadataDecoding, RefusesMalformedRecords) {
  struct Case {
    const char* what;
    std::string hex;
    const char* error_part;  // a piece of the error text
  };
  // Several cases sit just past a limit: a count of 256 where 255 is the largest, ids of 15 and 17
  // bytes around the required 16, records one field short. Many error parts include the path, such
  // as `columns[0].ty`, so the place reported is checked along with the reason.
  const Case cases[] = {
      {"empty array", "90", "1 to 4 fields has 0"},
      {"array of five", "95 90 c0 c0 c0 c0", "1 to 4 fields has 5"},
      {"not a record", "c0", "expected a record"},
      {"map without columns", "81 a9 62 6f 6f 6b 6d 61 72 6b 73 c0", "missing field `columns`"},
      {"repeated field", "82 a7 63 6f 6c 75 6d 6e 73 90 a7 63 6f 6c 75 6d 6e 73 90",
       "repeated field `columns`"},
      {"columns nil", "91 c0", "columns: expected an array"},
      {"non-text key", "81 01 90", "field name"},
      {"column of four", with_column("94 a1 61 a7 43 6f 6e 74 65 6e 74 c2 c2"),
       "columns[0]: a record of 5 fields has 4"},
      {"column map without is_visible",
       with_column("84 a4 6e 61 6d 65 a1 61 a2 74 79 a4 4c 69 6e 65 aa 69 73 5f 64 65 66 61 75 6c "
                   "74 c2 a8 69 73 5f 66 61 63 65 74 c2"),
       "missing field `is_visible`"},
      {"unknown kind", with_column("95 a1 61 a3 46 6f 6f c2 c2 c2"),
       "columns[0].ty: unknown column kind"},
      {"kind in lower case", with_column("95 a1 61 a7 63 6f 6e 74 65 6e 74 c2 c2 c2"),
       "unknown column kind"},
      {"built-in kind as a map", with_column("95 a1 61 81 a7 43 6f 6e 74 65 6e 74 a1 78 c2 c2 c2"),
       "unknown column kind with data"},
      {"custom map of two",
       with_column("95 a1 61 82 a6 43 75 73 74 6f 6d a1 78 a1 79 a1 7a c2 c2 c2"),
       "map of one entry"},
      {"custom without its key", with_column("95 a1 61 a6 43 75 73 74 6f 6d c2 c2 c2"),
       "unknown column kind"},
      {"flag as integer", with_column("95 a1 61 a7 43 6f 6e 74 65 6e 74 00 c2 c2"),
       "columns[0].is_default: expected a boolean"},
      {"name not UTF-8", with_column("95 a2 c3 28 a7 43 6f 6e 74 65 6e 74 c2 c2 c2"),
       "columns[0].name: text is not valid UTF-8"},
      {"custom key not UTF-8", with_column("95 a1 61 81 a6 43 75 73 74 6f 6d a1 ff c2 c2 c2"),
       "not valid UTF-8"},
      {"separator of one", "94 90 c0 91 a3 54 61 62 c0",
       "column_separator: a record of 2 fields has 1"},
      {"unknown separator", "94 90 c0 92 a4 54 61 62 73 01 c0", "unknown separator type"},
      {"count 256", "94 90 c0 92 a3 54 61 62 cd 01 00 c0", "out of range 0 to 255"},
      {"negative count", "94 90 c0 92 a3 54 61 62 ff c0", "negative integer"},
      {"negative bookmark", "94 90 91 d0 ff c0 c0", "bookmarks[0]: negative integer"},
      {"search of five", with_search("95 " + kId + " a1 61 a1 61 " + kColor + " " + kIcon),
       "searches[0]: a record of 6 fields has 5"},
      {"id of 15 bytes",
       with_search("96 c4 0f 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e a1 61 a1 61 " + kColor +
                   " " + kIcon + " c2"),
       "searches[0].id: an id has 16 bytes, not 15"},
      {"id of 17 bytes",
       with_search("96 c4 11 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 a1 61 a1 61 " +
                   kColor + " " + kIcon + " c2"),
       "an id has 16 bytes, not 17"},
      {"id as text",
       with_search("96 b0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f a1 61 a1 61 " + kColor +
                   " " + kIcon + " c2"),
       "expected a bin"},
      {"colour of three", with_search("96 " + kId + " a1 61 a1 61 93 01 02 03 " + kIcon + " c2"),
       "a colour has 4 components"},
      {"colour 256",
       with_search("96 " + kId + " a1 61 a1 61 94 01 02 03 cd 01 00 " + kIcon + " c2"),
       "out of range"},
      {"icon of two characters",
       with_search("96 " + kId + " a1 61 a1 61 " + kColor + " a2 61 62 c2"), "one character"},
      {"empty icon", with_search("96 " + kId + " a1 61 a1 61 " + kColor + " a0 c2"),
       "one character"},
      {"query that does not compile",
       with_search("96 " + kId + " a1 61 a1 28 " + kColor + " " + kIcon + " c2"),
       "searches[0].query: invalid regular expression: "},
      {"query not UTF-8", with_search("96 " + kId + " a1 61 a1 ff " + kColor + " " + kIcon + " c2"),
       "not valid UTF-8"},
      {"trailing bytes", "91 90 c0", "1 bytes follow the header record"},
      {"reserved byte", "94 90 c1 c0 c0", "invalid byte 0xc1"},
  };
  for (const Case& c : cases) {
    auto m = decode_log_file_metadata(unhex(c.hex));
    // An assertion and not an expectation, because the next line reads the error, which an
    // accepted record does not have.
    ASSERT_FALSE(m.ok()) << c.what;
    EXPECT_NE(m.error().message().find(c.error_part), std::string::npos)
        << c.what << ": " << m.error().message();
  }
}

TEST(MetadataDecoding, ARegexErrorCarriesTheEnginesMessage) {
  auto m = decode_log_file_metadata(
      unhex(with_search("96 " + kId + " a1 61 a2 61 28 " + kColor + " " + kIcon + " c2")));
  ASSERT_FALSE(m.ok());
  // Compiles the same pattern, "a(", and takes the message from the engine, so the test does not
  // depend on the engine's wording.
  const std::string engine = Regex::compile("a(").error().message();
  EXPECT_NE(m.error().message().find(engine), std::string::npos) << m.error().message();
}

TEST(MetadataDecoding, ListsAreBoundedBeforeTheyAreRead) {
  auto with_columns = [](std::size_t n) {
    LogFileMetadata m;
    m.columns.assign(n, SavedColumnMetadata{"c", LogColumn::custom("c"), false, false, true});
    // Dereferenced unchecked even for 1001 entries: the encoder sets no limit on the list, and the
    // bound is applied when decoding.
    return *encode_log_file_metadata(m);
  };
  auto with_searches = [](std::size_t n) {
    LogFileMetadata m;
    // The copies share one id, so this also relies on the decoder accepting repeated ids.
    m.searches = std::vector<SavedSearch>(n, search("s", "x", U'*', 0));
    return *encode_log_file_metadata(m);
  };
  // The limit itself is allowed. The messages below spell out 1000 and 1001, so they must change
  // together with the constants.
  const auto at_limit = decode_log_file_metadata(with_columns(kMaxSavedColumns));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().message();
  EXPECT_EQ(at_limit->columns.size(), kMaxSavedColumns);
  const auto searches_at_limit = decode_log_file_metadata(with_searches(kMaxSavedSearches));
  ASSERT_TRUE(searches_at_limit.ok()) << searches_at_limit.error().message();
  EXPECT_EQ(searches_at_limit->searches->size(), kMaxSavedSearches);

  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  };
  // Two different checks are told apart by their text: "a list of" is the limit on entries, "array
  // of" is a count larger than the remaining bytes could hold. The latter must be refused before
  // memory is reserved for some four billion entries.
  const Case cases[] = {
      {"one column more", with_columns(kMaxSavedColumns + 1),
       "columns: a list of 1001 entries is longer than the 1000 a header may hold"},
      {"one search more", with_searches(kMaxSavedSearches + 1),
       "searches: a list of 1001 entries is longer than the 1000 a header may hold"},
      {"200,000 searches", with_searches(200'000), "searches: a list of 200000 entries"},
      // Counts that the bytes cannot hold: every entry takes at least a byte.
      {"4 G bookmarks", unhex("94 90 dd ff ff ff ff 01 02 03 c0 c0"), "bookmarks: array of"},
      {"4 G columns", unhex("94 dd ff ff ff ff c0 c0 c0"), "columns: array of"},
  };
  for (const Case& c : cases) {
    auto m = decode_log_file_metadata(c.bytes);
    ASSERT_FALSE(m.ok()) << c.what;
    EXPECT_NE(m.error().message().find(c.error), std::string::npos)
        << c.what << ": " << m.error().message();
  }

  // Bookmarks have no limit of their own beyond the bytes.
  LogFileMetadata many;
  // Gives the optional an empty list to fill; without it the `push_back` below would go through an
  // absent value.
  many.bookmarks.emplace();
  for (std::uint64_t i = 0; i < 100'000; ++i) many.bookmarks->push_back(i * 3);
  auto back = decode_log_file_metadata(*encode_log_file_metadata(many));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->bookmarks, many.bookmarks);
}

TEST(MetadataDecoding, EveryTruncationIsRefused) {
  // The array header announces four fields and the last one here is a list of searches, so the
  // record is incomplete until its final byte. The loop runs from the empty string to one byte
  // short of the whole.
  const std::string bytes = *encode_log_file_metadata(full_metadata());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decode_log_file_metadata(bytes.substr(0, n)).ok()) << "prefix of " << n;
  }
}

// [SECTION] The base64 line

TEST(MetadataLine, IsThePaddedBase64OfTheEncoding) {
  LogFileMetadata m;
  m.columns = {{"Content", LogColumn::content(), false, false, true}};
  m.column_separator = ColumnSeparatorConfig{};
  auto line = metadata_line(m);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, base64_encode(*encode_log_file_metadata(m)));
  // The comparison above would still hold if the encoding changed, since both sides would follow
  // it. This fixed text pins the line itself, and with it the default values of
  // `ColumnSeparatorConfig`.
  EXPECT_EQ(*line, "lJGVp0NvbnRlbnSnQ29udGVudMLCw8CSpVNwYWNlBMA=");
}

}  // namespace saved_log_format_test
}  // namespace quorvil
