// Index: Constants, Rows, Opening, Derivation, Generator, Names, Order, Signals and Apply.
#include "view/custom_column_rules.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "model/json_object.h"
#include "model/regex_generator.h"
#include "model/table_column.h"
#include "model/text_case.h"

namespace quorvil {

// [SECTION] Constants

std::string reserved_names_text() {
  std::string names;
  for (std::string_view name : kReservedColumnNames) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return fmt::format("The columns {} are reserved and cannot be used.", names);
}

bool is_allowed_column_name(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string column_custom_key(const CustomColumnData& column) {
  return column.ty.is_custom() ? column.ty.key() : std::string();
}

// [SECTION] Rows

namespace {

bool is_reserved(std::string_view name) {
  return std::find(kReservedColumnNames.begin(), kReservedColumnNames.end(), name) !=
         kReservedColumnNames.end();
}

// Replaces the column list. Each new row takes the id of an old row of the same kind
// (each old id once, in order), so a row that survives a re-derivation keeps its id and
// the name field being typed in keeps its focus; other rows get fresh ids.
void replace_columns(CustomColumnDialogState& state, std::vector<CustomColumnData> columns) {
  std::unordered_map<LogColumn, std::vector<ColumnRowId>> old_ids;
  for (std::size_t i = state.config.column_data.size(); i-- > 0;) {
    if (i < state.row_ids.size())
      old_ids[state.config.column_data[i].ty].push_back(state.row_ids[i]);
  }
  std::vector<ColumnRowId> ids;
  ids.reserve(columns.size());
  for (const auto& column : columns) {
    auto it = old_ids.find(column.ty);
    if (it != old_ids.end() && !it->second.empty()) {
      ids.push_back(it->second.back());
      it->second.pop_back();
    } else {
      ids.push_back(state.next_row_id++);
    }
  }
  state.config.column_data = std::move(columns);
  state.row_ids = std::move(ids);
}

void set_new_columns(CustomColumnDialogState& state) {
  state.row_ids.clear();
  for (std::size_t i = 0; i < state.config.column_data.size(); ++i) {
    state.row_ids.push_back(state.next_row_id++);
  }
}

// compiled_regex and has_reserved_names for the regex as it stands.
void recompile(CustomColumnDialogState& state) {
  auto regex = Regex::compile(state.config.regex);
  state.compiled_regex.reset();
  state.has_reserved_names = false;
  state.regex_error.clear();
  if (!regex) {
    // The engine's own words only: the dialog shows them under the field.
    state.regex_error = regex.error().message();
    return;
  }
  state.compiled_regex = std::move(regex).value();
  for (const auto& group : state.compiled_regex->named_groups()) {
    if (is_reserved(group.name)) state.has_reserved_names = true;
  }
}

void hide_content(std::vector<CustomColumnData>& columns) {
  for (auto& column : columns) {
    if (column.ty.kind() == LogColumn::Kind::Content) column.visible = false;
  }
}

CustomColumnData* find_custom(std::vector<CustomColumnData>& columns, std::string_view key) {
  for (auto& column : columns) {
    if (column.ty.is_custom() && column.ty.key() == key) return &column;
  }
  return nullptr;
}

}  // namespace

// [SECTION] Opening

void open_from_line(CustomColumnDialogState& state, std::string_view content) {
  state.open = true;
  state.config = new_column_set();
  set_new_columns(state);
  state.editing_key.reset();
  state.focus_name = true;
  state.sample_line = std::string(content);
  state.selected_column.clear();
  // What was compiled for an earlier set says nothing about this one.
  recompile(state);
  if (is_json_object(state.sample_line)) columns_from_json_line(state);
}

void open_for_edit(CustomColumnDialogState& state, std::string key, CustomColumnConfig set) {
  const bool has_timestamp = std::any_of(
      set.column_data.begin(), set.column_data.end(),
      [](const CustomColumnData& c) { return c.ty.kind() == LogColumn::Kind::Timestamp; });
  if (set.version == 0 && !has_timestamp) {
    set.column_data.push_back(TableColumn::container().to_column_data());
    set.column_data.push_back(TableColumn::pod().to_column_data());
    set.column_data.push_back(TableColumn::timestamp(false).to_column_data());
    set.version = 1;
  }
  state.config = std::move(set);
  set_new_columns(state);
  state.editing_key = std::move(key);
  state.open = true;
  state.selected_column.clear();
  // Apply and the reserved-names note go by the stored regex, not by the one a set
  // edited earlier left behind.
  recompile(state);
}

// [SECTION] Derivation

void sync_columns_with_regex(CustomColumnDialogState& state) {
  if (!state.compiled_regex) return;
  const Regex& regex = *state.compiled_regex;

  std::map<std::string, CustomColumnData, std::less<>> set_aside;
  for (const auto& column : state.config.column_data) {
    if (column.ty.is_custom()) set_aside.try_emplace(column.ty.key(), column);
  }

  std::vector<CustomColumnData> columns = default_column_data(false);
  state.has_reserved_names = false;
  for (const auto& group : regex.named_groups()) {
    if (is_reserved(group.name)) state.has_reserved_names = true;
  }

  if (auto m = regex.first_match(state.sample_line)) {
    for (const auto& group : regex.named_groups()) {
      const auto index = static_cast<std::size_t>(group.index);
      if (index >= m->groups.size() || !m->groups[index]) continue;  // took no part
      if (auto it = set_aside.find(group.name); it != set_aside.end()) {
        columns.push_back(std::move(it->second));
        set_aside.erase(it);
        continue;
      }
      const MatchSpan span = *m->groups[index];
      CustomColumnData column;
      column.ty = LogColumn::custom(group.name);
      column.name = group.name;
      column.visible = true;
      column.is_default = false;
      column.sample_value = state.sample_line.substr(span.start, span.end - span.start);
      columns.push_back(std::move(column));
    }
  }
  replace_columns(state, std::move(columns));
}

void columns_from_json_line(CustomColumnDialogState& state) {
  const auto value = parse_json_object(state.sample_line);
  if (!value) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  flatten_json("", *value, pairs);
  std::map<std::string, std::string> by_path;
  for (auto& [path, text] : pairs) by_path.insert_or_assign(std::move(path), std::move(text));

  state.config.extraction_type = ExtractionType::Json;
  state.config.regex.clear();
  state.compiled_regex.reset();
  state.regex_error.clear();
  // Reserved names are about capture groups, and there are none now.
  state.has_reserved_names = false;
  std::vector<std::string> paths;
  paths.reserve(by_path.size());
  for (const auto& entry : by_path) paths.push_back(entry.first);
  state.config.json_fields = std::move(paths);

  // Content stays shown: a JSON set has no default column, and a line that is no JSON
  // object (another pod's, a stack trace's) shows its text there instead of a blank row.
  std::vector<CustomColumnData> columns = default_column_data(true);
  for (auto& [path, text] : by_path) {
    CustomColumnData column;
    column.name = capitalize_first(path);
    column.ty = LogColumn::custom(path);
    column.sample_value = std::move(text);
    column.visible = true;
    column.is_default = false;
    column.facet = false;
    columns.push_back(std::move(column));
  }
  replace_columns(state, std::move(columns));
}

// [SECTION] Generator

bool apply_generated_regex(CustomColumnDialogState& state) {
  auto generated = generate_regex_text({state.sample_line});
  if (!generated) return false;
  state.config.extraction_type = ExtractionType::Regex;
  state.config.json_fields.reset();
  state.config.regex = generated->expression;
  state.compiled_regex = generated->regex;
  state.regex_error.clear();
  sync_columns_with_regex(state);

  auto& columns = state.config.column_data;
  hide_content(columns);
  if (CustomColumnData* message = find_custom(columns, "Message")) {
    message->is_default = true;
    // Always shown: it is where a line the expression does not match shows its text
    // (lines of other pods or formats), and Content is hidden; hiding it would leave
    // such rows blank.
    message->visible = true;
  }
  for (const auto& mark : generated->marks) {
    if (CustomColumnData* column = find_custom(columns, mark.name)) {
      column->visible = true;
      if (mark.facet) column->facet = true;
    }
  }
  return true;
}

// [SECTION] Names

RenameOutcome rename_column(CustomColumnDialogState& state, std::size_t index,
                            std::string_view name) {
  auto& columns = state.config.column_data;
  if (index >= columns.size()) return {};
  CustomColumnData& column = columns[index];

  const std::string wanted = lower_case(name);
  const bool taken = std::any_of(columns.begin(), columns.end(), [&](const CustomColumnData& c) {
    return lower_case(c.name) == wanted;
  });
  if (taken && lower_case(column.name) != wanted) {
    return {RenameResult::Duplicate, fmt::format("Column with name {} already exists", name),
            false};
  }
  if (state.config.extraction_type == ExtractionType::Json) {
    // The column keeps reading its JSON path; only the title changes.
    column.name = std::string(name);
    return {RenameResult::Renamed, {}, false};
  }
  if (!is_allowed_column_name(name)) {
    return {RenameResult::NotAllowed, "Only alphanummeric values are valid.", false};
  }
  if (!column.ty.is_custom()) return {};

  // The group's opener in either syntax, whichever comes first. A column without a group
  // in the regex (Pod, Container) keeps its kind: renaming it would leave it reading a
  // field no line has.
  const std::string& key = column.ty.key();
  std::string& regex = state.config.regex;
  std::size_t at = std::string::npos;
  std::size_t length = 0;
  for (const std::string& opener : {"?<" + key + ">", "?P<" + key + ">"}) {
    const std::size_t found = regex.find(opener);
    if (found < at) {
      at = found;
      length = opener.size();
    }
  }
  if (at == std::string::npos) return {};
  regex.replace(at, length, fmt::format("?<{}>", name));
  // The field being typed in keeps its group highlighted under the new name.
  if (state.selected_column == key) state.selected_column = std::string(name);
  column.ty = LogColumn::custom(std::string(name));
  column.name = std::string(name);
  return {RenameResult::Renamed, {}, true};
}

// [SECTION] Order

void move_column(CustomColumnDialogState& state, std::size_t from, std::size_t to) {
  auto& columns = state.config.column_data;
  const std::size_t n = columns.size();
  if (from >= n || state.row_ids.size() != n) return;
  // The place of the row that was at `to`, once the dragged row is out of the list.
  std::size_t target = to >= n ? n - 1 : (from < to ? to - 1 : to);
  if (target == from) return;
  CustomColumnData column = std::move(columns[from]);
  const ColumnRowId id = state.row_ids[from];
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(from));
  state.row_ids.erase(state.row_ids.begin() + static_cast<std::ptrdiff_t>(from));
  columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(target), std::move(column));
  state.row_ids.insert(state.row_ids.begin() + static_cast<std::ptrdiff_t>(target), id);
}

// [SECTION] Signals and Apply

bool can_apply(const CustomColumnDialogState& state) {
  const CustomColumnConfig& config = state.config;
  if (config.name.empty() || state.has_reserved_names) return false;
  if (config.extraction_type == ExtractionType::Json) {
    return config.json_fields && !config.json_fields->empty();
  }
  const bool has_default = std::any_of(config.column_data.begin(), config.column_data.end(),
                                       [](const CustomColumnData& c) { return c.is_default; });
  // The compiled form must be of the text as it stands: a rename may have just written
  // a group name that breaks the regex ("?<>").
  return has_default && !config.regex.empty() && state.compiled_regex &&
         state.compiled_regex->pattern() == config.regex;
}

std::optional<CustomColumnConfig> handle_signals(CustomColumnDialogState& state,
                                                 CustomColumnSignals signals) {
  if (signals.generate_requested) {
    if (is_json_object(state.sample_line)) {
      columns_from_json_line(state);
    } else {
      apply_generated_regex(state);
    }
  }
  if (signals.sample_changed || signals.regex_changed) {
    if (state.editing_key) {
      // A stored set's columns stay as stored: the sample line is not shown while a set
      // is edited and may be one of another log, so the columns are not derived from it
      // again (that would drop them). Only a rename changes the regex here.
      recompile(state);
    } else if (is_json_object(state.sample_line)) {
      columns_from_json_line(state);
    } else {
      if (state.config.extraction_type == ExtractionType::Json) {
        // The sample is no JSON object any more: back to a regex, or the dialog would
        // keep the old line's fields and hide the regex row for good.
        state.config.extraction_type = ExtractionType::Regex;
        state.config.json_fields.reset();
      }
      recompile(state);
      sync_columns_with_regex(state);
    }
  }
  if (signals.close_requested) state.open = false;
  state.focus_name = false;
  return std::move(signals.apply_result);
}

CustomColumnConfig store_column_set(const CustomColumnDialogState& state, AppConfig& settings,
                                    const UuidSource& ids) {
  if (!settings.custom_column_config) settings.custom_column_config.emplace();
  const std::string key = state.editing_key ? *state.editing_key : uuid_text(ids());
  (*settings.custom_column_config)[key] = state.config;
  return state.config;
}

}  // namespace quorvil
