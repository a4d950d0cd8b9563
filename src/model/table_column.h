// The columns of a log table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace quorvil {

struct CustomColumnData;
struct SavedColumnMetadata;

// What the cells of a column show. `Custom` carries the key of the custom
// field (a capture-group name, a JSON field path, "Pod" or "Container").
class LogColumn {
 public:
  // The numbering is part of stored forms: never reorder.
  enum class Kind : std::uint8_t {
    Line = 0,
    Matches = 1,
    Timestamp = 2,
    Actions = 3,
    Content = 4,
    Custom = 5
  };

  static LogColumn line() { return LogColumn(Kind::Line, {}); }
  static LogColumn matches() { return LogColumn(Kind::Matches, {}); }
  static LogColumn timestamp() { return LogColumn(Kind::Timestamp, {}); }
  static LogColumn actions() { return LogColumn(Kind::Actions, {}); }
  static LogColumn content() { return LogColumn(Kind::Content, {}); }
  static LogColumn custom(std::string key) { return LogColumn(Kind::Custom, std::move(key)); }

  Kind kind() const { return kind_; }
  bool is_custom() const { return kind_ == Kind::Custom; }
  // The field key of a `Custom` column; empty for the built-in kinds.
  const std::string& key() const { return key_; }

  // Same kind and, for `Custom`, the same key byte for byte: `Custom` "Line" is not `Line`.
  friend bool operator==(const LogColumn&, const LogColumn&) = default;

  std::size_t hash() const;

 private:
  LogColumn(Kind kind, std::string key) : kind_(kind), key_(std::move(key)) {}

  Kind kind_;
  std::string key_;
};

// The name of a built-in kind ("Line" ... "Content"), or "Custom".
const char* kind_name(LogColumn::Kind kind);

// How the table sizes a column; every column of the system is sized from its content.
struct ColumnWidth {
  float suggested_width = 0;
  float min_width = 0;
  float max_width = std::numeric_limits<float>::infinity();
  bool clip = false;  // may become narrower than its content, which is then cut off

  friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

struct TableColumn {
  std::string name;  // the title in the header, the column list and the detail view
  LogColumn ty = LogColumn::content();
  ColumnWidth width;
  bool is_visible = true;
  bool is_facet = false;    // counted in the facets pane (takes effect for Custom only)
  bool is_default = false;  // a Custom column that stands in for Content

  // Flags in the order visible, default, facet.
  static TableColumn create(std::string name, LogColumn ty, ColumnWidth width, bool visible,
                            bool is_default, bool facet);

  static TableColumn line(bool visible);
  static TableColumn matches(bool visible);
  static TableColumn timestamp(bool visible);
  static TableColumn actions(bool visible);
  static TableColumn content(bool visible);
  static TableColumn pod();        // hidden facet
  static TableColumn container();  // hidden facet

  // The entry of a column set for this column; the width is dropped and the
  // facet flag is always present.
  CustomColumnData to_column_data() const;

  // The column for a column set's entry. Built-in kinds keep their fixed
  // titles and flags; only the visibility is taken from the entry.
  static TableColumn from_column_data(const CustomColumnData& data);

  // The column for a saved file's column: name, kind and the three flags copied, sized
  // from its content (100 points to start, no minimum, no clipping), whatever the kind.
  static TableColumn from_saved_column(const SavedColumnMetadata& saved);

  // The identity by which the column list tells rows apart: name, kind and
  // visibility only.
  std::size_t identity_hash() const;

  friend bool operator==(const TableColumn&, const TableColumn&) = default;
};

// The seven columns of a new tab: Actions, Line, Matches, Timestamp (hidden),
// Pod and Container (hidden facets), Content (shown as asked).
std::vector<TableColumn> default_table_columns(bool content_visible);

// default_table_columns converted entry by entry; every new column set starts from it.
std::vector<CustomColumnData> default_column_data(bool content_visible);

}  // namespace quorvil

template <>
struct std::hash<quorvil::LogColumn> {
  std::size_t operator()(const quorvil::LogColumn& c) const noexcept { return c.hash(); }
};

namespace quorvil {

// Kinds a table leaves out even when their column is visible.
using LogColumnSet = std::unordered_set<LogColumn>;

// `Actions` alone: the main table never draws the row buttons.
LogColumnSet default_excluded_kinds();

}  // namespace quorvil
