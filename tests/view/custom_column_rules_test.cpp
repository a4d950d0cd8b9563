// Index: Helpers, Opening and derivation, Generator, Names, Order, Apply, Editing stored sets,
// Sample changes and allowed names.
#include "view/custom_column_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "model/table_column.h"

namespace quorvil {
namespace custom_column_rules_test {

// [SECTION] Helpers

std::vector<std::string> names_of(const CustomColumnDialogState& state) {
  // Keeps the stored order, so comparing the result also checks the order of the columns.
  std::vector<std::string> out;
  for (const auto& c : state.config.column_data) out.push_back(c.name);
  return out;
}

// Exact, case-sensitive lookup that gives null for an unknown name. The pointer leads into the
// state's own vector, so fetch it again after a call that may rebuild or reorder the columns.
const CustomColumnData* column(const CustomColumnDialogState& state, std::string_view name) {
  for (const auto& c : state.config.column_data) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::size_t index_of(const CustomColumnDialogState& state, std::string_view name) {
  const auto& columns = state.config.column_data;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return i;
  }
  // The failure is recorded and the size returned, an index one past the end. A following `at`, as
  // in id_of, then throws instead of reading beyond the vector.
  ADD_FAILURE() << "no column " << name;
  return columns.size();
}

// Relies on `row_ids` running parallel to `column_data`: the same index means the same row.
ColumnRowId id_of(const CustomColumnDialogState& state, std::string_view name) {
  return state.row_ids.at(index_of(state, name));
}

// Seven entries, so the first column derived from a line sits at index 7. Some tests below use
// that number directly.
const std::vector<std::string> kDefaultNames{"Actions", "Line",      "Matches", "Timestamp",
                                             "Pod",     "Container", "Content"};

// Derived columns are expected behind the defaults, in the order given.
std::vector<std::string> defaults_and(std::vector<std::string> more) {
  std::vector<std::string> out = kDefaultNames;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// A dialog opened on `sample` with `regex` typed into the regex field.
CustomColumnDialogState typed(std::string_view sample, std::string regex) {
  CustomColumnDialogState state;
  open_from_line(state, sample);
  // can_apply refuses a set without a name, so one is filled in here to keep that condition out of
  // the way of the others.
  state.config.name = "set";
  state.config.regex = std::move(regex);
  // Writing the regex into the config compiles nothing. This signal does, and it also derives the
  // columns from the sample; signals not named here keep their defaults.
  handle_signals(state, {.regex_changed = true});
  return state;
}

// [SECTION] Opening and derivation

TEST(CustomColumnOpen, FromALogLine) {
  CustomColumnDialogState state;
  state.has_reserved_names = true;  // left behind by an earlier set
  open_from_line(state, "INFO started");
  EXPECT_TRUE(state.open);
  EXPECT_TRUE(state.focus_name);
  EXPECT_EQ(state.sample_line, "INFO started");
  EXPECT_EQ(state.config.extraction_type, ExtractionType::Regex);
  EXPECT_EQ(state.config.version, 1);
  EXPECT_EQ(names_of(state), kDefaultNames);
  EXPECT_TRUE(column(state, "Content")->visible);
  EXPECT_FALSE(state.has_reserved_names);
  EXPECT_FALSE(state.editing_key);
  // A set drops duplicates, so equal sizes mean that no two rows share an id.
  const std::set<ColumnRowId> ids(state.row_ids.begin(), state.row_ids.end());
  EXPECT_EQ(ids.size(), state.config.column_data.size());
}

TEST(CustomColumnDerivation, JsonLineGivesOneColumnPerPath) {
  CustomColumnDialogState state;
  // Spaces around the object do not stop it from being taken as JSON. A nested object is flattened
  // into a dotted path, while an array stays one value and a null still gets a column.
  open_from_line(state, R"(  {"level":"info","http":{"method":"GET"},"n":[1,2],"z":null} )");
  EXPECT_EQ(state.config.extraction_type, ExtractionType::Json);
  EXPECT_EQ(state.config.regex, "");
  EXPECT_FALSE(state.compiled_regex);
  // Sorted by path, not in the order of the line, where "level" comes before "http".
  EXPECT_EQ(state.config.json_fields, (std::vector<std::string>{"http.method", "level", "n", "z"}));
  EXPECT_EQ(names_of(state), defaults_and({"Http.method", "Level", "N", "Z"}));
  const CustomColumnData& method = *column(state, "Http.method");
  // The title gets a capital first letter, but the key keeps the path as it is in the data; the
  // value is looked up by the key.
  EXPECT_EQ(method.ty, LogColumn::custom("http.method"));
  EXPECT_EQ(method.sample_value, "GET");
  // Explicitly false and not merely unset: an empty optional would not equal false. Columns from
  // regex groups have an unset facet instead.
  EXPECT_EQ(method.facet, false);
  EXPECT_TRUE(method.visible);
  // An array is shown as its JSON text, whereas the string "GET" above comes without quotes.
  EXPECT_EQ(column(state, "N")->sample_value, "[1,2]");
  EXPECT_EQ(column(state, "Z")->sample_value, "null");
  // Where lines that are no JSON object show their text.
  EXPECT_TRUE(column(state, "Content")->visible);

  // The JSON field "Pod" has the kind of the Pod column: the rows still differ.
  open_from_line(state, R"({"Pod":"x"})");
  // An id made from the kind of a column would be the same for both Pod rows.
  const std::set<ColumnRowId> ids(state.row_ids.begin(), state.row_ids.end());
  EXPECT_EQ(ids.size(), state.config.column_data.size());
}

TEST(CustomColumnDerivation, ColumnsFromNamedGroups) {
  struct Case {
    const char* sample;
    const char* regex;
    // A group gets a column only if it took part in matching the sample. With an optional `code`,
    // "INFO" gives just `level`, while "INFO 42" gives both. No match at all gives no columns.
    std::vector<std::string> added;
  } cases[] = {
      {"INFO hello", R"((?<level>\w+) (?<msg>.*))", {"level", "msg"}},
      {"INFO hello", R"((?P<level>\w+) (?:x)?(?<msg>.*))", {"level", "msg"}},
      {"no digits", R"((?<code>\d+))", {}},                     // no match
      {"INFO", R"((?<level>[A-Z]+)(?<code>\d+)?)", {"level"}},  // group without a part
      {"INFO 42", R"((?<level>[A-Z]+) (?<code>\d+)?)", {"level", "code"}},
  };
  for (const auto& c : cases) {
    const auto state = typed(c.sample, c.regex);
    EXPECT_EQ(names_of(state), defaults_and(c.added)) << c.regex;
    // Holds for the sample without a match too: an expression that compiles hides Content, unlike
    // JSON mode, where it stays visible.
    EXPECT_FALSE(column(state, "Content")->visible);
  }
  const auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  EXPECT_EQ(column(state, "msg")->sample_value, "hello");
  // Unset, so neither on nor off has been chosen for this column yet.
  EXPECT_EQ(column(state, "level")->facet, std::nullopt);
}

TEST(CustomColumnDerivation, ABrokenRegexKeepsTheColumns) {
  auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  EXPECT_EQ(state.regex_error, "");
  // The closing parenthesis is missing, a state that a user passes through while typing.
  state.config.regex = "(?<level>\\w+";
  handle_signals(state, {.regex_changed = true});
  // The old compiled expression is dropped although the columns derived from it stay. Without the
  // kept columns, flags set on them would be lost at each unfinished keystroke.
  EXPECT_FALSE(state.compiled_regex);
  EXPECT_EQ(names_of(state), defaults_and({"level", "msg"}));
  // The engine's reason, for the dialog to show under the field.
  EXPECT_NE(state.regex_error.find("missing )"), std::string::npos) << state.regex_error;
  state.config.regex = "(?<level>\\w+)";
  handle_signals(state, {.regex_changed = true});
  // A successful compile must clear the message, or the dialog would go on showing the reason of
  // an earlier attempt.
  EXPECT_EQ(state.regex_error, "");
}

// [SECTION] Generator

TEST(CustomColumnGenerator, WorkedExampleMarksTheColumns) {
  CustomColumnDialogState state;
  open_from_line(state, "2024-05-01 12:00:01 INFO [main] Starting server on port 8080");
  handle_signals(state, {.generate_requested = true});
  // Group by group, "2024-05-01" is Date, "12:00:01" Time, "INFO" Level, "[main]" Brackets,
  // "Starting" String and "server" String2, numbered because group names must be unique. The
  // remaining "on port 8080" is Message. The separator before Message is \s? and not \s+, so a
  // line that ends after the second word still matches, with an empty Message.
  EXPECT_EQ(state.config.regex,
            R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+)"
            R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<Brackets>\[.*\])\s+)"
            R"((?<String>\w+\S*)\s+(?<String2>\w+\S*)\s?(?<Message>.*))");
  EXPECT_EQ(names_of(state),
            defaults_and({"Date", "Time", "Level", "Brackets", "String", "String2", "Message"}));
  EXPECT_EQ(column(state, "Level")->facet, true);
  EXPECT_TRUE(column(state, "Level")->visible);
  EXPECT_EQ(column(state, "Date")->facet, std::nullopt);
  // The default column is what can_apply asks for in regex mode, so a generated set needs nothing
  // but a name to be applied.
  EXPECT_TRUE(column(state, "Message")->is_default);
  EXPECT_TRUE(column(state, "Message")->visible);  // 9 tokens > 1 mark + 1
  EXPECT_EQ(column(state, "Message")->sample_value, "on port 8080");
  EXPECT_FALSE(column(state, "Content")->visible);
  state.config.name = "Server";
  EXPECT_TRUE(can_apply(state));
}

TEST(CustomColumnGenerator, EmptyLineAndJsonLine) {
  CustomColumnDialogState state;
  // Without tokens only the closing group is left. It matches the empty text, and an empty match
  // counts as taking part, so the Message column exists.
  open_from_line(state, "");
  handle_signals(state, {.generate_requested = true});
  EXPECT_EQ(state.config.regex, "(?<Message>.*)");
  EXPECT_TRUE(column(state, "Message")->is_default);
  EXPECT_TRUE(column(state, "Message")->visible);

  // "Generate" on a JSON line derives the fields instead.
  open_from_line(state, R"({"a":1})");
  // Set back by hand, so the test shows that generating looks at the sample again and does not
  // trust the stored type.
  state.config.extraction_type = ExtractionType::Regex;
  handle_signals(state, {.generate_requested = true});
  EXPECT_EQ(state.config.extraction_type, ExtractionType::Json);
  EXPECT_EQ(names_of(state), defaults_and({"A"}));
}

TEST(CustomColumnGenerator, CasesOfTheSampleLine) {
  struct Case {
    const char* line;
    // The cases use short lines, where a word like "started" becomes String and leaves Message
    // empty. The Message column must be there all the same.
    std::vector<std::string> added;  // the columns after the defaults
    std::vector<std::string> shown;  // of those, the visible ones
    std::vector<std::string> facets;
    // True when a derived column would take the name of a reserved stream field, as Pod does for
    // the key "pod".
    bool reserved;
  } cases[] = {
      // New columns are shown, Message too (where unmatched lines show their text).
      {"level=INFO started",
       {"Level", "String", "Message"},
       {"Level", "String", "Message"},
       {"Level"},
       false},
      {"GET index 200",
       {"HttpMethod", "String", "Number", "Message"},
       {"HttpMethod", "String", "Number", "Message"},
       {"HttpMethod"},
       false},
      {"INFO one two three four",
       {"Level", "String", "String2", "Message"},
       {"Level", "String", "String2", "Message"},
       {"Level"},
       false},
      // A key named like a stream field gives a reserved group: pointed out, not applied.
      {"pod=web-1 ready", {"Pod", "String", "Message"}, {}, {}, true},
  };
  for (const auto& c : cases) {
    CustomColumnDialogState state;
    open_from_line(state, c.line);
    state.config.name = "set";
    handle_signals(state, {.generate_requested = true});
    std::vector<std::string> added, shown, facets;
    // Skips the defaults, which come first, so the lists hold nothing but derived columns.
    for (std::size_t i = kDefaultNames.size(); i < state.config.column_data.size(); ++i) {
      const auto& col = state.config.column_data[i];
      added.push_back(col.name);
      if (col.visible) shown.push_back(col.name);
      // An unset facet counts as none, the same as an explicit false.
      if (col.facet.value_or(false)) facets.push_back(col.name);
    }
    EXPECT_EQ(added, c.added) << c.line;
    if (!c.reserved) {  // a reserved set cannot be applied; its flags do not matter
      EXPECT_EQ(shown, c.shown) << c.line;
      EXPECT_EQ(facets, c.facets) << c.line;
    }
    EXPECT_EQ(state.has_reserved_names, c.reserved) << c.line;
    EXPECT_EQ(can_apply(state), !c.reserved) << c.line;
  }
}

// What a row of the log table shows for `line` under the set's visible columns: the
// values of the groups that matched, and a default column's fallback to the whole line
// where the line has no value for it.
std::string shown_text(const CustomColumnDialogState& state, std::string_view line) {
  // The state must hold a compiled expression; callers assert that first, as the optional is read
  // without a check.
  const Regex& regex = *state.compiled_regex;
  const std::optional<Captures> match = regex.first_match(line);
  std::string out;
  for (const CustomColumnData& c : state.config.column_data) {
    // Columns of other kinds, such as Line or Pod, are left out because they do not take their
    // value from a group of the expression.
    if (!c.visible || c.ty.kind() != LogColumn::Kind::Custom) continue;
    std::optional<std::string_view> value;
    for (const NamedGroup& g : regex.named_groups()) {
      // Without a match no group gives a value, so each visible default column falls back to the
      // line below.
      if (g.name != c.ty.key() || !match) continue;
      // The span is empty for a group that took no part in the match, which leaves `value` unset.
      if (const auto& span = match->groups.at(static_cast<std::size_t>(g.index))) {
        value = line.substr(span->start, span->end - span->start);
      }
    }
    // An empty match is a value and does not trigger the fallback. For "level=INFO started" the
    // Message group matches nothing at the end and adds no text, instead of repeating the whole
    // line.
    if (!value && c.is_default) value = line;
    if (value) out += *value;
  }
  return out;
}

TEST(CustomColumnGenerator, LinesTheExpressionDoesNotMatchAreNeverBlank) {
  struct Case {
    const char* sample;  // the line the set is generated from
    const char* other;   // a line of another pod that the expression does not match
  } cases[] = {
      {"level=INFO started", "GET /index.html 200"},
      {"2024-05-01 12:00:01 INFO ready", "plain text without a date"},
      {"2024-05-01 12:00:01 INFO [main] Starting server on port 8080   ",
       "2024-05-01 12:00:01 INFO"},
  };
  for (const Case& c : cases) {
    CustomColumnDialogState state;
    open_from_line(state, c.sample);
    handle_signals(state, {.generate_requested = true});
    // An assert, not an expect, because shown_text below reads the compiled expression without
    // checking it.
    ASSERT_TRUE(state.compiled_regex) << c.sample;
    EXPECT_FALSE(column(state, "Content")->visible) << c.sample;
    // Makes sure the case tests what it is meant to: if `other` matched, the fallback would not be
    // needed.
    EXPECT_FALSE(state.compiled_regex->is_match(c.other)) << c.sample;
    // Position 0 means that the shown text begins with the complete line.
    EXPECT_EQ(shown_text(state, c.other).find(c.other), 0u) << c.sample << " / " << c.other;
  }
}

TEST(CustomColumnGenerator, AnExpressionThatDoesNotCompileChangesNothing) {
  // "message=started" names a second group Message; "date=x" a second Date.
  for (const char* line : {"message=started", "2024-01-01 date=x"}) {
    // Starts from an expression that works, so there is a config, a list of ids and a compiled
    // expression that a failed attempt could damage.
    auto state = typed(line, R"((?<all>.*))");
    const CustomColumnConfig before = state.config;
    const std::vector<ColumnRowId> ids = state.row_ids;
    // Called directly first, to see the reported failure, then through the signal, as the dialog
    // does it. Neither way may leave a trace.
    EXPECT_FALSE(apply_generated_regex(state)) << line;
    handle_signals(state, {.generate_requested = true});
    EXPECT_EQ(state.config, before) << line;
    EXPECT_EQ(state.row_ids, ids) << line;
    ASSERT_TRUE(state.compiled_regex);
    // The compiled expression must still belong to the unchanged text; if the two drifted apart,
    // the set could no longer be applied.
    EXPECT_EQ(state.compiled_regex->pattern(), R"((?<all>.*))");
  }
}

// [SECTION] Names

TEST(CustomColumnNames, RenamingInRegexMode) {
  const auto start = [] {
    // The first group is written (?P<name> on purpose, so the table shows which renames rewrite a
    // group and which leave the text alone.
    auto state = typed("INFO hello", R"(^(?P<level>\w+) (?<msg>.*)$)");
    return state;
  };
  struct Case {
    const char* row;
    // Names are compared without regard to case, but not with the row itself: `level` may become
    // "LEVEL", while "MSG" is refused because another row is called `msg`.
    const char* name;
    RenameResult result;
    const char* toast;
    // A successful rename writes the group as (?<new>, also where it was (?P<old>; the other group
    // is not touched. A refused or ignored rename keeps the text byte for byte, with the P still
    // in it. The empty name is accepted and gives (?<>, which does not compile.
    const char* regex;
  } cases[] = {
      {"level", "severity", RenameResult::Renamed, "", R"(^(?<severity>\w+) (?<msg>.*)$)"},
      {"level", "LEVEL", RenameResult::Renamed, "", R"(^(?<LEVEL>\w+) (?<msg>.*)$)"},
      {"level", "MSG", RenameResult::Duplicate, "Column with name MSG already exists",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      {"level", "line", RenameResult::Duplicate, "Column with name line already exists",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      // The stream's fields are columns of the set: their names are taken.
      {"level", "pod", RenameResult::Duplicate, "Column with name pod already exists",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      {"msg", "Container", RenameResult::Duplicate, "Column with name Container already exists",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      {"msg", "Msg", RenameResult::Renamed, "", R"(^(?P<level>\w+) (?<Msg>.*)$)"},
      {"level", "level_2", RenameResult::Renamed, "", R"(^(?<level_2>\w+) (?<msg>.*)$)"},
      {"level", "a b", RenameResult::NotAllowed, "Only alphanummeric values are valid.",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      {"level", "a-b", RenameResult::NotAllowed, "Only alphanummeric values are valid.",
       R"(^(?P<level>\w+) (?<msg>.*)$)"},
      {"level", "", RenameResult::Renamed, "", R"(^(?<>\w+) (?<msg>.*)$)"},
      {"Line", "Row", RenameResult::Kept, "", R"(^(?P<level>\w+) (?<msg>.*)$)"},
      // Pod has no group in the regex: it keeps reading the stream's field.
      {"Pod", "Node", RenameResult::Kept, "", R"(^(?P<level>\w+) (?<msg>.*)$)"},
  };
  for (const auto& c : cases) {
    auto state = start();
    // Looked up before the call, because a successful rename means that the old name can no longer
    // be found.
    const std::size_t row = index_of(state, c.row);
    const RenameOutcome outcome = rename_column(state, row, c.name);
    EXPECT_EQ(outcome.result, c.result) << c.row << " -> " << c.name;
    EXPECT_EQ(outcome.toast, c.toast) << c.name;
    // The caller has to pass this flag on to handle_signals, since rename_column changes the text
    // of the expression but leaves compiling to the signal.
    EXPECT_EQ(outcome.regex_changed, c.result == RenameResult::Renamed) << c.name;
    EXPECT_EQ(state.config.regex, c.regex) << c.name;
    if (c.result == RenameResult::Renamed) {
      // In regex mode the key changes together with the title. The column reads its value from the
      // group of that name, so an old key would find no group any more.
      EXPECT_EQ(state.config.column_data[row].ty, LogColumn::custom(c.name));
      EXPECT_EQ(state.config.column_data[row].name, c.name);
    } else {
      EXPECT_EQ(state.config.column_data[row].name, c.row);
    }
  }
}

TEST(CustomColumnNames, ABrokenRenameDisablesApply) {
  auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  // Without a default column can_apply would be false from the start, and the check after the
  // rename would prove nothing.
  state.config.column_data[index_of(state, "msg")].is_default = true;
  ASSERT_TRUE(can_apply(state));
  const auto outcome = rename_column(state, index_of(state, "level"), "");
  // Apply is off at once, before the window's signals are handled ...
  EXPECT_FALSE(can_apply(state));
  handle_signals(state, {.regex_changed = outcome.regex_changed});
  // ... and after: the regex no longer compiles, the columns stay.
  EXPECT_FALSE(state.compiled_regex);
  EXPECT_FALSE(can_apply(state));
  // The column keeps its empty name, so the user can go on typing in the same row.
  EXPECT_EQ(names_of(state), defaults_and({"", "msg"}));
}

TEST(CustomColumnNames, RenamingBackAndForthKeepsFlagsAndRow) {
  auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  // A flag that deriving from the sample does not set by itself, so finding it later proves that
  // it was carried over.
  state.config.column_data[index_of(state, "level")].facet = true;
  const ColumnRowId id = id_of(state, "level");
  const ColumnRowId line_id = id_of(state, "Line");

  // The selection is stored as the key of the column and not as an index, so a rename has to
  // update it as well.
  state.selected_column = column_custom_key(state.config.column_data[7]);  // focus gained
  for (const char* name : {"severity", "level"}) {
    const auto outcome = rename_column(state, 7, name);  // the first column after the defaults
    EXPECT_EQ(state.selected_column, name);
    ASSERT_EQ(outcome.result, RenameResult::Renamed);
    // Derives the columns again after each rename. The flags and the row id survive if the
    // existing column is found by its new key; otherwise a fresh column with an unset facet would
    // take its place.
    handle_signals(state, {.regex_changed = outcome.regex_changed});
    EXPECT_EQ(names_of(state), defaults_and({name, "msg"}));
    EXPECT_EQ(column(state, name)->facet, true);
    EXPECT_EQ(id_of(state, name), id);
    // Rows that were not renamed must keep their ids too.
    EXPECT_EQ(id_of(state, "Line"), line_id);
  }
}

TEST(CustomColumnNames, JsonModeRenamesTheTitleOnly) {
  CustomColumnDialogState state;
  open_from_line(state, R"({"level":"info","http":{"method":"GET"}})");
  const std::size_t level = index_of(state, "Level");
  EXPECT_EQ(rename_column(state, level, "Log level").result, RenameResult::Renamed);
  // The key is the path in the JSON data, which a new title must not change. That is also why a
  // title may contain a space here, which regex mode refuses.
  EXPECT_EQ(state.config.column_data[level].ty, LogColumn::custom("level"));
  EXPECT_EQ(state.config.column_data[level].name, "Log level");
  // Clashes with the title "Http.method", as case is ignored here too.
  const auto dup = rename_column(state, level, "HTTP.METHOD");
  EXPECT_EQ(dup.result, RenameResult::Duplicate);
  EXPECT_EQ(dup.toast, "Column with name HTTP.METHOD already exists");
  EXPECT_EQ(rename_column(state, level, "log LEVEL").result, RenameResult::Renamed);
  // An index past the last column is ignored instead of being read out of bounds.
  EXPECT_EQ(rename_column(state, 99, "x").result, RenameResult::Kept);
}

// [SECTION] Order

TEST(CustomColumnOrder, MovesByTheDropRule) {
  struct Case {
    // `to` names a gap between rows, counted before the move: 0 to 2 puts A in front of C and
    // gives B, A, C, D. Dropping a row on the gap before or after itself (1 to 1, 1 to 2) changes
    // nothing. A target past the end counts as the end, and a source past the end is ignored.
    std::size_t from, to;
    std::vector<std::string> order;
  } cases[] = {
      {0, 2, {"B", "A", "C", "D"}}, {0, 4, {"B", "C", "D", "A"}}, {3, 0, {"D", "A", "B", "C"}},
      {1, 1, {"A", "B", "C", "D"}}, {1, 2, {"A", "B", "C", "D"}}, {2, 9, {"A", "B", "D", "C"}},
      {7, 0, {"A", "B", "C", "D"}},
  };
  for (const auto& c : cases) {
    CustomColumnDialogState state;
    for (const char* name : {"A", "B", "C", "D"}) {
      CustomColumnData d;
      d.ty = LogColumn::custom(name);
      d.name = name;
      state.config.column_data.push_back(d);
      // No opening function ran for this state, so the ids are added by hand, one per column, to
      // keep both vectors in step.
      state.row_ids.push_back(state.next_row_id++);
    }
    const std::vector<ColumnRowId> ids_before = state.row_ids;
    move_column(state, c.from, c.to);
    EXPECT_EQ(names_of(state), c.order) << c.from << "->" << c.to;
    for (std::size_t i = 0; i < 4; ++i) {
      // The letter gives the starting index ('C' - 'A' = 2), so this checks that every id
      // travelled with its column.
      EXPECT_EQ(state.row_ids[i],
                ids_before[static_cast<std::size_t>(state.config.column_data[i].name[0] - 'A')]);
    }
  }
}

// [SECTION] Apply

TEST(CustomColumnApply, WhenTheSetCanBeApplied) {
  // A set that can be applied. The variants below each spoil one condition, so a refusal has a
  // single cause.
  const auto regex_set = [] {
    auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
    state.config.column_data[index_of(state, "msg")].is_default = true;
    return state;
  };
  auto ready = regex_set();
  EXPECT_TRUE(can_apply(ready));

  auto unnamed = regex_set();
  unnamed.config.name.clear();
  EXPECT_FALSE(can_apply(unnamed));

  auto no_default = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  // Naming the groups is not enough: typing an expression marks no column as default, unlike the
  // generator.
  EXPECT_FALSE(can_apply(no_default));

  auto changed = regex_set();
  changed.config.regex += "(";  // typed this frame, not compiled yet
  EXPECT_FALSE(can_apply(changed));

  auto reserved = typed("a b", R"((?<Pod>\w+) (?<msg>.*))");
  reserved.config.column_data[index_of(reserved, "msg")].is_default = true;
  EXPECT_TRUE(reserved.has_reserved_names);
  EXPECT_FALSE(can_apply(reserved));
  EXPECT_EQ(reserved_names_text(), "The columns Pod, Container are reserved and cannot be used.");
  reserved.config.regex = R"((?<Node>\w+) (?<msg>.*))";
  // Compiling the new text clears the flag. The default mark set on `msg` above survives the new
  // derivation, or the next can_apply would fail.
  handle_signals(reserved, {.regex_changed = true});
  EXPECT_FALSE(reserved.has_reserved_names);
  EXPECT_TRUE(can_apply(reserved));

  CustomColumnDialogState json;
  open_from_line(json, R"({"a":1})");
  EXPECT_FALSE(can_apply(json));  // no name yet
  json.config.name = "J";
  // Unlike a regex set, a JSON set gets by without the test marking a default column.
  EXPECT_TRUE(can_apply(json));
  // An empty list, not an unset one: a JSON set without any field has nothing to show and is
  // refused.
  json.config.json_fields = std::vector<std::string>{};
  EXPECT_FALSE(can_apply(json));
}

TEST(CustomColumnApply, StoresUnderTheKeyAndHandsBackACopy) {
  const Uuid fixed = *parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  AppConfig settings;
  auto state = typed("INFO hello", R"((?<level>\w+) (?<msg>.*))");
  // The source of new keys is passed in, which makes the key predictable. The optional map in the
  // settings is created by the first set that is stored.
  const CustomColumnConfig applied = store_column_set(state, settings, [&] { return fixed; });
  ASSERT_TRUE(settings.custom_column_config);
  EXPECT_EQ(settings.custom_column_config->at("0f8fad5b-d9cb-469f-a165-70867728950e"), applied);
  EXPECT_EQ(applied, state.config);

  // With an editing key the set goes under that key and no new one is made.
  state.editing_key = "kept";
  state.config.name = "renamed";
  // The key source throws, so the test fails if it is asked for a key at all.
  store_column_set(state, settings, []() -> Uuid { throw std::logic_error("no new key"); });
  // Two entries, because the set stored first has a different key and must not be overwritten.
  EXPECT_EQ(settings.custom_column_config->size(), 2u);
  EXPECT_EQ(settings.custom_column_config->at("kept").name, "renamed");

  // The signals after the window: close, pass the set on, end the focus request.
  state.focus_name = true;
  // All signals of one frame are handled in one call: the set is passed on even though the dialog
  // closes at the same time.
  const auto result = handle_signals(state, {.close_requested = true, .apply_result = applied});
  EXPECT_FALSE(state.open);
  EXPECT_FALSE(state.focus_name);
  EXPECT_EQ(result, applied);
}

// [SECTION] Editing stored sets

TEST(CustomColumnEdit, OldSetsGainTheStreamColumns) {
  CustomColumnConfig old;
  old.name = "old";
  old.regex = R"((?<level>\w+))";
  // Version 0 together with none of the stream's columns is what makes this set count as old.
  old.version = 0;
  CustomColumnData level;
  level.ty = LogColumn::custom("level");
  level.name = "level";
  level.is_default = true;
  old.column_data = {level};

  CustomColumnDialogState state;
  state.has_reserved_names = true;  // left behind by an earlier set
  state.sample_line = "kept";
  open_for_edit(state, "k1", old);
  EXPECT_EQ(state.config.version, 1);
  // The missing columns are added behind the stored ones, so the order the user chose is kept.
  // Timestamp comes in hidden, so an old table does not suddenly change its look.
  EXPECT_EQ(names_of(state), (std::vector<std::string>{"level", "Container", "Pod", "Timestamp"}));
  EXPECT_FALSE(column(state, "Timestamp")->visible);
  EXPECT_EQ(state.config.column_data[1], TableColumn::container().to_column_data());
  EXPECT_EQ(state.editing_key, "k1");
  EXPECT_EQ(state.sample_line, "kept");
  EXPECT_FALSE(state.has_reserved_names);
  // can_apply needs a compiled expression, so opening a stored set has to compile its regex
  // without waiting for a signal.
  EXPECT_TRUE(can_apply(state));

  // One stream column is enough to leave a set as it is: nothing is added and the version stays 0,
  // so two columns remain.
  old.column_data.push_back(TableColumn::timestamp(true).to_column_data());
  open_for_edit(state, "k2", old);
  EXPECT_EQ(state.config.version, 0);
  EXPECT_EQ(state.config.column_data.size(), 2u);
}

TEST(CustomColumnEdit, RenamingAStoredSetKeepsItsColumns) {
  CustomColumnDialogState state;
  // Leaves a JSON sample behind that has nothing to do with the stored set. Looking at it during
  // the rename must not turn the regex set into a JSON set or replace its columns.
  open_from_line(state, R"({"unrelated":"sample of another tab"})");
  CustomColumnConfig stored;
  stored.name = "stored";
  stored.regex = R"((?<level>\w+) (?<msg>.*))";
  stored.version = 1;
  stored.column_data = default_column_data(false);
  for (const char* name : {"level", "msg"}) {
    CustomColumnData d;
    d.ty = LogColumn::custom(name);
    d.name = name;
    // `name` is a plain pointer, and comparing it with == would compare addresses, so it is
    // wrapped to compare the text.
    d.facet = std::string_view(name) == "level";
    d.is_default = std::string_view(name) == "msg";
    stored.column_data.push_back(d);
  }
  open_for_edit(state, "key", stored);
  const auto outcome = rename_column(state, index_of(state, "level"), "severity");
  handle_signals(state, {.regex_changed = outcome.regex_changed});
  EXPECT_EQ(state.config.extraction_type, ExtractionType::Regex);
  EXPECT_EQ(state.config.regex, R"((?<severity>\w+) (?<msg>.*))");
  // Exactly the stored columns with the new name in place: nothing was derived from the unrelated
  // sample.
  EXPECT_EQ(names_of(state), defaults_and({"severity", "msg"}));
  EXPECT_EQ(column(state, "severity")->facet, true);
  EXPECT_TRUE(can_apply(state));
}

// [SECTION] Sample changes and allowed names

TEST(CustomColumnDerivation, ASampleThatStopsBeingJsonReturnsToRegex) {
  CustomColumnDialogState state;
  open_from_line(state, R"({"a":1})");
  ASSERT_EQ(state.config.extraction_type, ExtractionType::Json);
  // Changing the text alone has no effect; the type and the columns follow with the signal below.
  state.sample_line = "INFO plain";
  handle_signals(state, {.sample_changed = true});
  EXPECT_EQ(state.config.extraction_type, ExtractionType::Regex);
  // Unset again and not just empty, since regex mode has no list of fields. The column for "a" has
  // to go with it.
  EXPECT_FALSE(state.config.json_fields);
  EXPECT_EQ(names_of(state), kDefaultNames);
}

TEST(CustomColumnNames, AllowedCharactersAndKeys) {
  EXPECT_TRUE(is_allowed_column_name("abc_XYZ_019"));
  // The empty name passes here because a user may clear the field before typing a new name.
  // Applying is then stopped by the expression, which no longer compiles.
  EXPECT_TRUE(is_allowed_column_name(""));
  // Letters outside ASCII are refused as well: é arrives as two bytes, neither of which is an
  // allowed character.
  for (const char* bad : {"a b", "a-b", "a.b", "\xc3\xa9", "a\tb"}) {
    EXPECT_FALSE(is_allowed_column_name(bad)) << bad;
  }
  CustomColumnData d;
  d.ty = LogColumn::custom("level");
  EXPECT_EQ(column_custom_key(d), "level");
  d.ty = LogColumn::timestamp();
  // A built-in column has no custom key, and the empty text stands for that.
  EXPECT_EQ(column_custom_key(d), "");
}

}  // namespace custom_column_rules_test
}  // namespace quorvil
