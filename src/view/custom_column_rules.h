// The rules of the custom-column dialog, without its window: what opening it does, the
// column list derived from a regular expression's named groups or from the fields of a
// JSON sample line, the generator's proposal, renaming and moving columns, when "Apply"
// is possible and what it stores.
//
// Rows are told apart by a serial id that follows the row (through renames, moves and
// re-derivations that keep the column), never by their name or kind: a name changes
// while it is typed, and a JSON field "Pod" has the kind of the Pod column.
//
// Index: Constants, State, Opening, Derivation, Generator, Names, Order, Signals and Apply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/uuid.h"
#include "model/config.h"
#include "model/extract_custom_columns.h"

namespace quorvil {

// [SECTION] Constants

// The fields live streams attach to every line; no capture group may carry these names.
inline constexpr std::array<std::string_view, 2> kReservedColumnNames{"Pod", "Container"};

// "The columns Pod, Container are reserved and cannot be used."
std::string reserved_names_text();

// Only ASCII letters, digits and "_" (the empty name passes).
bool is_allowed_column_name(std::string_view name);

// [SECTION] State

using ColumnRowId = uint64_t;

// Everything of the dialog but its window (the window keeps its laid-out regex cache and
// the excluded kinds, {Actions}).
struct CustomColumnDialogState {
  std::string sample_line;
  CustomColumnConfig config;               // the set being edited; column_data entries carry the
                                           // sample line's value in `sample_value`
  std::vector<ColumnRowId> row_ids;        // one per entry of config.column_data, same order
  std::string selected_column;             // custom key of the row whose name field has focus
  std::optional<std::string> editing_key;  // the stored set's key; none for a new set
  std::optional<Regex> compiled_regex;     // config.regex compiled, when it compiles
  std::string regex_error;                 // why config.regex does not compile, or empty
  bool has_reserved_names = false;         // a group of compiled_regex is reserved
  bool open = false;
  bool focus_name = false;  // the name field asks for focus in the next frame
  ColumnRowId next_row_id = 1;
};

// The custom key of a row (what selected_column holds while its name field has focus):
// the key of a Custom kind, else the empty text.
std::string column_custom_key(const CustomColumnData& column);

// [SECTION] Opening

// From a log table's content cell: a new set (empty name and regex, the default columns
// with Content shown, version 1) with the line's text without ANSI escapes as sample.
// A JSON object switches at once to its fields.
void open_from_line(CustomColumnDialogState& state, std::string_view content);

// For a stored set (the column-sets table's "Edit"): a set of version 0 without a
// Timestamp column gains the Container, Pod and a hidden Timestamp column and becomes
// version 1. The sample line stays as it was.
void open_for_edit(CustomColumnDialogState& state, std::string key, CustomColumnConfig set);

// [SECTION] Derivation

// The columns from the named groups of compiled_regex that take part in its match of
// the sample line, after the default columns (Content hidden). A column that existed for
// a group of the same name is kept as it was (flags, place in group order, example), so
// renaming a group back and forth keeps its flags. Nothing happens while the regex does
// not compile; a regex that does not match leaves only the default columns.
void sync_columns_with_regex(CustomColumnDialogState& state);

// Switches the set to JSON extraction: one column per field path of the sample line
// (nested names joined by ".", in path order), titled with the path's first character
// upper-cased, after the default columns (Content hidden).
void columns_from_json_line(CustomColumnDialogState& state);

// [SECTION] Generator

// "Generate regex" on a sample line that is not JSON: the generator's expression with
// its columns; the level-like columns shown and facets, Message the default column and
// always shown (lines the expression does not match show their text there), Content
// hidden. Returns false, changing nothing, when the expression does not compile.
bool apply_generated_regex(CustomColumnDialogState& state);

// [SECTION] Names

enum class RenameResult {
  Renamed,     // the name changed (in regex mode the group in the regex too)
  Duplicate,   // another column has that name (ignoring case): toast, no change
  NotAllowed,  // a character outside letters, digits and "_" in regex mode: toast
  Kept,        // a built-in column, or one without a group in the regex: no change
};

struct RenameOutcome {
  RenameResult result = RenameResult::Kept;
  std::string toast;           // an information toast to show, or empty
  bool regex_changed = false;  // raise the dialog's regex_changed
};

// The user typed `name` into the name field of row `index`. Names are compared with
// those of all columns ignoring case (a change of the row's own letter case is fine). In
// JSON mode only the title changes; in regex mode the column's group in the regex is
// renamed with it (?P<old> and ?<old> both become ?<name>), and selected_column follows.
RenameOutcome rename_column(CustomColumnDialogState& state, std::size_t index,
                            std::string_view name);

// [SECTION] Order

// A row dragged from `from` and dropped at `to`: taken out and put before the row that
// was at `to`, or after the last row when `to` is past the end. Positions count the
// rows the list does not draw.
void move_column(CustomColumnDialogState& state, std::size_t from, std::size_t to);

// [SECTION] Signals and Apply

// Whether "Apply" is enabled: a name, no reserved group names, and with regex
// extraction a default column and a regex that compiles as it now stands (a set whose
// regex does not compile could only fail when applied), with JSON extraction at least
// one field.
bool can_apply(const CustomColumnDialogState& state);

// What the dialog's window raised during one frame.
struct CustomColumnSignals {
  bool sample_changed = false;
  bool regex_changed = false;
  bool generate_requested = false;
  bool close_requested = false;
  std::optional<CustomColumnConfig> apply_result = std::nullopt;
};

// Handles the signals after the window was drawn, in order: generate, then a changed
// sample or regex (re-derive the columns), then close. Returns the set to apply to the
// log view, if any. `focus_name` is cleared: its request lasts one frame.
std::optional<CustomColumnConfig> handle_signals(CustomColumnDialogState& state,
                                                 CustomColumnSignals signals);

// A click on "Apply": stores a copy of the set in the settings under the edited set's
// key, or a new random key (UUID version 4 text) for a new set, and returns the copy to
// hand to the log view (put it in apply_result and raise close_requested).
CustomColumnConfig store_column_set(const CustomColumnDialogState& state, AppConfig& settings,
                                    const UuidSource& ids = new_uuid_v4);

}  // namespace quorvil
