/*
 * Checks how a run of log lines becomes the text and the coloured pieces of a details view. A
 * selection names a starting line and a count. build_log_details takes the rows from there on,
 * joins the columns picked by detail_columns with a separator, and returns the lines together with
 * their text. It also updates the selection, moving its row when the line has shifted.
 * details_layout then splits that text into display lines and colours, so the test hands it the
 * separator the text was built with.
 */
#include "view/log_details.h"

#include <gtest/gtest.h>

#include "model/config.h"
#include "view_test_util.h"

namespace quorvil {
namespace log_details_test {

using testing::at;
using testing::LineInit;
using testing::make_line;

// Expected texts are put together from this same string, so the cases do not depend on how the
// separator is spelled.
const std::string kSep = separator_text(SeparatorType::Space, 4);

// The key doubles as the column's name, which is what the order test below compares.
TableColumn custom(const char* key, bool visible, bool is_default) {
  return TableColumn::create(key, LogColumn::custom(key), {}, visible, is_default, false);
}

TEST(DetailColumns, VisibleTimestampContentAndCustomInListOrder) {
  const std::vector<TableColumn> columns = {
      TableColumn::line(true),      TableColumn::matches(true),  custom("level", true, false),
      TableColumn::timestamp(true), TableColumn::actions(true),  custom("hidden", false, false),
      TableColumn::content(true),   TableColumn::content(false),
  };
  std::vector<std::string> names;
  for (const auto& c : detail_columns(columns)) names.push_back(c.name);
  // Line, matches and actions are dropped although visible, and so are the hidden custom column
  // and the hidden second content column. Indexes 3 and 6 are the visible timestamp and content.
  EXPECT_EQ(names, (std::vector<std::string>{"level", columns[3].name, columns[6].name}));
}

TEST(BuildLogDetails, EachLineIsItsColumnsJoinedBySeparators) {
  // The escape codes stay in the joined text; turning them into colours is left to details_layout.
  LineRef with_fields =
      make_line(LineInit{3, "\x1b[31mred\x1b[0m raw", at("2024-03-05T14:07:09.120Z"), {}});
  insert_custom_field(*with_fields, "level", FieldValue::string("warn"));
  const std::vector<LineRef> rows = {
      make_line(LineInit{1, "first", at("2024-03-05T14:07:08Z"), {}}),
      make_line(LineInit{2, "no time", std::nullopt, {}}),
      with_fields,
  };
  const struct {
    const char* name;
    std::vector<TableColumn> columns;
    std::string want;
  } cases[] = {
      {"timestamp then content, a hidden custom column left out",
       {TableColumn::line(true), TableColumn::matches(true), TableColumn::timestamp(true),
        TableColumn::content(true), custom("level", false, false)},
       "2024-03-05 14:07:08 UTC" + kSep + "first\n" + kSep + "no time\n" +
           "2024-03-05 14:07:09.120 UTC" + kSep + "\x1b[31mred\x1b[0m raw\n"},
      {"a custom field, empty when missing",
       {custom("level", true, false), TableColumn::content(true)},
       kSep + "first\n" + kSep + "no time\n" + "warn" + kSep + "\x1b[31mred\x1b[0m raw\n"},
      {"a default custom column stands in with the raw line",
       {custom("level", true, true)},
       "first\nno time\nwarn\n"},
      {"no detail column", {TableColumn::line(true)}, "\n\n\n"},
  };
  for (const auto& c : cases) {
    DetailsSelection selection = DetailsSelection::at(rows, 0);
    const auto details = build_log_details(rows, selection, c.columns, kSep);
    ASSERT_TRUE(details.has_value()) << c.name;
    EXPECT_EQ(details->text, c.want) << c.name;
    EXPECT_EQ(details->lines, rows) << c.name;
  }
}

// The block is cut at the store's 250 rows. From row 150 a count of 100 ends at row 249, so
// nothing is left to load; from row 100 it ends at 199 and there is more.
TEST(BuildLogDetails, BlockNearTheEndEndsWithTheLastLine) {
  auto store = testing::store_with_lines(250);
  auto reader = store->read();
  const std::vector<TableColumn> columns = {TableColumn::content(true)};
  const struct {
    std::size_t row;
    std::uint32_t count;
    std::size_t lines;
    bool more;
  } cases[] = {
      {0, 100, 100, true},   {100, 100, 100, true}, {150, 100, 100, false},
      {200, 100, 50, false}, {249, 100, 1, false},  {0, 300, 250, false},
  };
  for (const auto& c : cases) {
    DetailsSelection selection = DetailsSelection::at(reader, c.row);
    selection.line_count = c.count;
    const auto details = build_log_details(reader, selection, columns, kSep);
    ASSERT_TRUE(details.has_value());
    EXPECT_EQ(details->lines.size(), c.lines) << c.row;
    // For row 200 and count 100, row + count - 1 is 299, so the clamp gives 249, the last row.
    EXPECT_EQ(details->lines.back(),
              reader[AllPos(std::min<std::size_t>(249, c.row + c.count - 1))]);
    EXPECT_EQ(details_has_more(selection, reader.size()), c.more) << c.row << "+" << c.count;
  }
}

TEST(BuildLogDetails, GrowsBelowTheSameLineAfterEarlierLinesArrive) {
  auto store = AllLinesStore::make();
  const DateTime base = at("2024-03-05T10:00:00Z");
  auto timed = [&](std::uint64_t id, int second) {
    return make_line(
        LineInit{id, "line " + std::to_string(id), DateTime{base.seconds + second, 0}, {}});
  };
  for (std::uint64_t id = 1; id <= 300; ++id)
    insert_line(*store, timed(id, 1000 + static_cast<int>(id)));
  const std::vector<TableColumn> columns = {TableColumn::content(true)};

  DetailsSelection selection;
  {
    // The block scope ends this reader before more lines are inserted into the same store; the
    // selection outlives it and carries the line's identity.
    auto rows = store->read();
    selection = DetailsSelection::at(rows, 150);  // line 151
    ASSERT_TRUE(build_log_details(rows, selection, columns, kSep).has_value());
  }
  for (std::uint64_t id = 1001; id <= 1010; ++id)
    insert_line(*store, timed(id, static_cast<int>(id) - 1000));

  selection.line_count += kDetailsBatch;  // "Loading" became visible
  auto rows = store->read();
  const auto details = build_log_details(rows, selection, columns, kSep);
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->lines.front()->line_id(), LineId(151));
  // The build itself moved the row. The store now has 310 rows, so 310 - 160 = 150 lines remain,
  // and the grown count covers them.
  EXPECT_EQ(selection.row, 160u);
  EXPECT_EQ(details->lines.size(), 150u) << "to the end of the log";
  EXPECT_FALSE(details_has_more(selection, rows.size()));

  const std::vector<LineRef> without_it = {rows[AllPos(0)], rows[AllPos(1)]};
  EXPECT_FALSE(build_log_details(without_it, selection, columns, kSep).has_value())
      << "a cleared or filtered-out line leaves the block as it was";
}

// Two log lines become three display lines: the line feed inside "msg" ends the first, and the one
// between the log lines ends the second.
TEST(DetailsLayout, ColoursTheContentAndSplitsAtLineFeeds) {
  LineRef line = make_line(LineInit{1, "\x1b[31mred\x1b[0m plain", at("2024-03-05T14:07:09Z"), {}});
  insert_custom_field(*line, "msg", FieldValue::string("two\nlines"));
  const LineRef bare = make_line(LineInit{2, "bare", std::nullopt, {}});
  const std::vector<LineRef> rows = {line, bare};
  const std::vector<TableColumn> columns = {TableColumn::timestamp(true),
                                            custom("msg", true, false), TableColumn::content(true)};
  DetailsSelection selection = DetailsSelection::at(rows, 0);
  const auto details = build_log_details(rows, selection, columns, " | ").value();

  const Rgba text = details_text_colour(false, {1, 2, 3, 255});
  EXPECT_EQ(text, (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(details_text_colour(true, {1, 2, 3, 255}), (Rgba{230, 230, 230, 255}));
  // The expected red comes from parse_ansi, so the test checks that the layout passes the parsed
  // colour on, without fixing its exact value.
  const Rgba red = parse_ansi("\x1b[31mx", false).front().fg.value();
  const auto lines = details_layout(details, " | ", false, text);
  // The bare line has neither time nor "msg". Empty columns give no piece of their own, so two
  // separators stand directly before its content.
  const std::vector<std::vector<CellPiece>> want = {
      {{"2024-03-05 14:07:09 UTC", text, std::nullopt},
       {" | ", text, std::nullopt},
       {"two", text, std::nullopt}},
      {{"lines", text, std::nullopt},
       {" | ", text, std::nullopt},
       {"red", red, std::nullopt},
       {" plain", text, std::nullopt}},
      {{" | ", text, std::nullopt}, {" | ", text, std::nullopt}, {"bare", text, std::nullopt}},
  };
  EXPECT_EQ(lines, want);
}

}  // namespace log_details_test
}  // namespace quorvil
