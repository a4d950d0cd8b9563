/*
 * Builds table columns and converts them to and from column-set entries and saved columns. The
 * factories, both conversions into a column and the default layout all go through create, which
 * fills every member. Entries carry no width, so each conversion into a column picks one anew.
 * Hashing works in two layers: the hash of a column's kind and key feeds the identity hash of the
 * whole column.
 */
#include "model/table_column.h"

#include <boost/container_hash/hash.hpp>

#include "model/extract_custom_columns.h"
#include "model/saved_column.h"

namespace quorvil {

std::size_t LogColumn::hash() const {
  std::size_t seed = static_cast<std::size_t>(kind_);
  // Only Custom mixes in its key; the built-in factories leave the key empty, so equal values
  // still hash alike. Custom "Line" starts from seed 5 and mixes in its key, while Line is plainly
  // 0.
  if (kind_ == Kind::Custom) boost::hash_combine(seed, key_);
  return seed;
}

const char* kind_name(LogColumn::Kind kind) {
  switch (kind) {
    case LogColumn::Kind::Line:
      return "Line";
    case LogColumn::Kind::Matches:
      return "Matches";
    case LogColumn::Kind::Timestamp:
      return "Timestamp";
    case LogColumn::Kind::Actions:
      return "Actions";
    case LogColumn::Kind::Content:
      return "Content";
    case LogColumn::Kind::Custom:
      return "Custom";
  }
  // Reached only by a value outside the enumerators, since every listed kind returns above.
  return "Custom";
}

// The three flags are adjacent bools, so swapped arguments compile silently. The struct declares
// is_facet before is_default, the reverse of this parameter order; assigning by name keeps them
// apart.
TableColumn TableColumn::create(std::string name, LogColumn ty, ColumnWidth width, bool visible,
                                bool is_default, bool facet) {
  TableColumn c;
  c.name = std::move(name);
  c.ty = std::move(ty);
  c.width = width;
  c.is_visible = visible;
  c.is_default = is_default;
  c.is_facet = facet;
  return c;
}

namespace {

// The maximum is unbounded for every column made here. Only content passes a minimum and clipping:
// it starts at 100 with a minimum of 200.
ColumnWidth auto_width(float suggested, float min = 0, bool clip = false) {
  return ColumnWidth{suggested, min, std::numeric_limits<float>::infinity(), clip};
}

}  // namespace

TableColumn TableColumn::line(bool visible) {
  return create("Line", LogColumn::line(), auto_width(20), visible, false, false);
}
TableColumn TableColumn::matches(bool visible) {
  return create("Matches", LogColumn::matches(), auto_width(50), visible, false, false);
}
TableColumn TableColumn::timestamp(bool visible) {
  return create("Timestamp", LogColumn::timestamp(), auto_width(80), visible, false, false);
}
TableColumn TableColumn::actions(bool visible) {
  return create("Actions", LogColumn::actions(), auto_width(45), visible, false, false);
}
TableColumn TableColumn::content(bool visible) {
  return create("Content", LogColumn::content(), auto_width(100, 200, true), visible, false, false);
}
TableColumn TableColumn::pod() {
  return create("Pod", LogColumn::custom("Pod"), auto_width(50), false, false, true);
}
TableColumn TableColumn::container() {
  return create("Container", LogColumn::custom("Container"), auto_width(50), false, false, true);
}

CustomColumnData TableColumn::to_column_data() const {
  CustomColumnData d;
  d.ty = ty;
  d.visible = is_visible;
  d.facet = is_facet;
  d.is_default = is_default;
  d.name = name;
  return d;
}

TableColumn TableColumn::from_column_data(const CustomColumnData& data) {
  switch (data.ty.kind()) {
    case LogColumn::Kind::Line:
      return line(data.visible);
    case LogColumn::Kind::Matches:
      return matches(data.visible);
    case LogColumn::Kind::Timestamp:
      return timestamp(data.visible);
    case LogColumn::Kind::Actions:
      return actions(data.visible);
    case LogColumn::Kind::Content:
      return content(data.visible);
    case LogColumn::Kind::Custom:
      break;
  }
  // A custom column keeps its entry's title and flags but starts at 80. The Pod column, created at
  // 50, therefore comes back at 80 after a trip through to_column_data.
  return create(data.name, data.ty, auto_width(80), data.visible, data.is_default, data.is_facet());
}

TableColumn TableColumn::from_saved_column(const SavedColumnMetadata& saved) {
  return create(saved.name, saved.ty, auto_width(100), saved.is_visible, saved.is_default,
                saved.is_facet);
}

// Toggling visibility changes this hash, while a new width, facet or default flag does not.
// Columns that differ only in those compare unequal yet share an identity.
std::size_t TableColumn::identity_hash() const {
  std::size_t seed = 0;
  boost::hash_combine(seed, name);
  boost::hash_combine(seed, ty.hash());
  boost::hash_combine(seed, is_visible);
  return seed;
}

std::vector<TableColumn> default_table_columns(bool content_visible) {
  return {TableColumn::actions(true),           TableColumn::line(true), TableColumn::matches(true),
          TableColumn::timestamp(false),        TableColumn::pod(),      TableColumn::container(),
          TableColumn::content(content_visible)};
}

std::vector<CustomColumnData> default_column_data(bool content_visible) {
  std::vector<CustomColumnData> out;
  for (const TableColumn& c : default_table_columns(content_visible))
    out.push_back(c.to_column_data());
  return out;
}

// Membership follows LogColumn equality, so a Custom column keyed "Actions" is not excluded.
LogColumnSet default_excluded_kinds() {
  return {LogColumn::actions()};
}

}  // namespace quorvil
