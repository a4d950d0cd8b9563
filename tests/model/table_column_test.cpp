// Index: LogColumn equality and hashing, Built-in columns, Default lists, Conversions,
// Identity hashes.
#include "model/table_column.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_map>

#include "model/extract_custom_columns.h"
#include "model/saved_column.h"

namespace quorvil {
namespace table_column_test {

// [SECTION] LogColumn equality and hashing

TEST(LogColumn, EqualityAndHashFollowKindAndKey) {
  // Six inserts leave five entries, because only the second "a" is a duplicate. The built-in line
  // kind and a custom column keyed "Line" stay apart, and the empty key counts as a key of its
  // own.
  LogColumnSet set;
  set.insert(LogColumn::line());
  set.insert(LogColumn::custom("Line"));
  set.insert(LogColumn::custom("a"));
  set.insert(LogColumn::custom("a"));
  set.insert(LogColumn::custom(""));
  set.insert(LogColumn::content());
  EXPECT_EQ(set.size(), 5u);
  EXPECT_NE(LogColumn::custom("Line"), LogColumn::line());
  // Keys are case-sensitive.
  EXPECT_NE(LogColumn::custom("a"), LogColumn::custom("A"));
  EXPECT_EQ(LogColumn::custom("a").hash(), LogColumn::custom("a").hash());

  // No hasher is passed, so this also needs a std::hash specialization for LogColumn. The lookup
  // below uses a freshly built key, so it finds the entry by value, and at() would throw if hash
  // and equality disagreed.
  std::unordered_map<LogColumn, int> by_kind{{LogColumn::timestamp(), 1},
                                             {LogColumn::custom("Pod"), 2}};
  EXPECT_EQ(by_kind.at(LogColumn::custom("Pod")), 2);
}

// [SECTION] Built-in columns

TEST(TableColumn, BuiltInConstructors) {
  // Expected fields of one built-in column. The maximum width and is_default have no field here,
  // since every row must give infinity and false.
  struct Case {
    TableColumn column;
    const char* name;
    LogColumn ty;
    float suggested, min;
    bool clip, visible, facet;
  };
  // Where a constructor takes a bool, it becomes is_visible; pod() and container() take none and
  // start hidden. Those two are also the only facets, and Content alone has a minimum width and
  // clips.
  const Case cases[] = {
      {TableColumn::line(true), "Line", LogColumn::line(), 20, 0, false, true, false},
      {TableColumn::matches(false), "Matches", LogColumn::matches(), 50, 0, false, false, false},
      {TableColumn::timestamp(true), "Timestamp", LogColumn::timestamp(), 80, 0, false, true,
       false},
      {TableColumn::actions(true), "Actions", LogColumn::actions(), 45, 0, false, true, false},
      {TableColumn::content(false), "Content", LogColumn::content(), 100, 200, true, false, false},
      {TableColumn::pod(), "Pod", LogColumn::custom("Pod"), 50, 0, false, false, true},
      {TableColumn::container(), "Container", LogColumn::custom("Container"), 50, 0, false, false,
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.column.name, c.name);
    EXPECT_EQ(c.column.ty, c.ty) << c.name;
    EXPECT_EQ(c.column.width.suggested_width, c.suggested) << c.name;
    EXPECT_EQ(c.column.width.min_width, c.min) << c.name;
    EXPECT_TRUE(std::isinf(c.column.width.max_width)) << c.name;
    EXPECT_EQ(c.column.width.clip, c.clip) << c.name;
    EXPECT_EQ(c.column.is_visible, c.visible) << c.name;
    EXPECT_EQ(c.column.is_facet, c.facet) << c.name;
    EXPECT_FALSE(c.column.is_default) << c.name;
  }
}

TEST(TableColumn, CreateTakesFlagsAsVisibleDefaultFacet) {
  // The middle flag differs from both its neighbours, so swapping is_default with either of them
  // would show up below.
  TableColumn c = TableColumn::create("x", LogColumn::custom("k"), ColumnWidth{1, 2, 3, true}, true,
                                      false, true);
  EXPECT_TRUE(c.is_visible);
  EXPECT_FALSE(c.is_default);
  EXPECT_TRUE(c.is_facet);
  EXPECT_EQ(c.width, (ColumnWidth{1, 2, 3, true}));
}

// [SECTION] Default lists

TEST(DefaultTableColumns, OrderAndContentVisibility) {
  auto shown = default_table_columns(true);
  auto hidden = default_table_columns(false);
  // This has to stop the test on a mismatch, because the loops below index up to seven entries and
  // would read past the end of a shorter list.
  ASSERT_EQ(shown.size(), 7u);
  const std::vector<LogColumn> kinds = {LogColumn::actions(),     LogColumn::line(),
                                        LogColumn::matches(),     LogColumn::timestamp(),
                                        LogColumn::custom("Pod"), LogColumn::custom("Container"),
                                        LogColumn::content()};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(shown[i].ty, kinds[i]);
  // Timestamp, Pod and Container, at indexes 3 to 5, stay hidden even when the argument is true.
  const bool visible[] = {true, true, true, false, false, false, true};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(shown[i].is_visible, visible[i]) << i;
  EXPECT_FALSE(hidden[6].is_visible);
  // Once this one flag is flipped the two lists must be equal, which proves that the argument
  // changes nothing but the visibility of Content.
  hidden[6].is_visible = true;
  EXPECT_EQ(hidden, shown);
}

TEST(DefaultExcludedKinds, ActionsAlone) {
  auto excluded = default_excluded_kinds();
  EXPECT_EQ(excluded, LogColumnSet{LogColumn::actions()});
  // The main table leaves Actions out of the visible default columns; a list
  // without excluded kinds keeps all seven.
  int drawn = 0;
  // Actions, Line, Matches and Content are visible here; dropping the excluded Actions leaves
  // three.
  for (const TableColumn& c : default_table_columns(true)) {
    if (c.is_visible && !excluded.contains(c.ty)) ++drawn;
  }
  EXPECT_EQ(drawn, 3);
  int all_visible = 0;
  // Each column is taken by value so that its flag can be set. With all seven visible, only the
  // excluded Actions is missing, which gives six.
  for (TableColumn c : default_table_columns(true)) {
    c.is_visible = true;
    if (!excluded.contains(c.ty)) ++all_visible;
  }
  EXPECT_EQ(all_visible, 6);
}

TEST(DefaultColumnData, SevenEntriesWithFacetPresent) {
  auto data = default_column_data(true);
  ASSERT_EQ(data.size(), 7u);
  // A built-in column that is no facet carries an explicit false, not an empty optional. The
  // presence check ends the test on failure, so the dereference after it never reads an empty
  // value.
  for (const CustomColumnData& d : data) {
    ASSERT_TRUE(d.facet.has_value()) << d.name;
    EXPECT_EQ(*d.facet, d.name == "Pod" || d.name == "Container") << d.name;
    EXPECT_EQ(d.sample_value, "");
  }
  // The entries keep the order of default_table_columns: Actions at index 0, Pod at index 4. Pod
  // stays hidden although the argument is true.
  EXPECT_EQ(data[0].ty, LogColumn::actions());
  EXPECT_TRUE(data[0].visible);
  EXPECT_EQ(data[4].name, "Pod");
  EXPECT_FALSE(data[4].visible);
}

// [SECTION] Conversions

TEST(TableColumn, FromColumnDataKeepsBuiltInTitlesAndFlags) {
  // Facet, default flag, title and sample are all set to values that content(true) does not have.
  // For a built-in kind only the visible flag is taken from the data, so none of them may reach
  // the column.
  CustomColumnData content{LogColumn::content(), true, true, true, "Text", "sample"};
  TableColumn c = TableColumn::from_column_data(content);
  EXPECT_EQ(c, TableColumn::content(true));
  EXPECT_FALSE(c.is_default);
  EXPECT_FALSE(c.is_facet);

  // The same holds with an absent facet and a false visible flag: the title "When" is dropped and
  // the column equals timestamp(false).
  CustomColumnData ts{LogColumn::timestamp(), false, std::nullopt, false, "When", ""};
  EXPECT_EQ(TableColumn::from_column_data(ts), TableColumn::timestamp(false));
}

TEST(TableColumn, FromColumnDataCustomFacetFlag) {
  struct Case {
    std::optional<bool> facet;
    bool is_facet;
  };
  // An absent facet flag counts as false, so the first two cases give the same column.
  for (const Case& k : {Case{std::nullopt, false}, Case{false, false}, Case{true, true}}) {
    // The key "Pod" gets no built-in treatment here: the given title, visibility and default flag
    // are kept, and the width is the general 80 for custom columns instead of the 50 that pod()
    // uses.
    CustomColumnData d{LogColumn::custom("Pod"), true, k.facet, true, "Pod name", ""};
    TableColumn c = TableColumn::from_column_data(d);
    EXPECT_EQ(c.name, "Pod name");
    EXPECT_EQ(c.ty, LogColumn::custom("Pod"));
    EXPECT_EQ(c.is_facet, k.is_facet);
    EXPECT_TRUE(c.is_default);
    EXPECT_TRUE(c.is_visible);
    EXPECT_EQ(c.width, (ColumnWidth{80, 0, std::numeric_limits<float>::infinity(), false}));
  }
}

TEST(TableColumn, PodThroughColumnDataComesBackWider) {
  // Column data holds no width, so the 50 of pod() is lost on the way out and from_column_data
  // fills in 80. Name, visibility and facet flag survive the round trip.
  TableColumn back = TableColumn::from_column_data(TableColumn::pod().to_column_data());
  EXPECT_EQ(back.width.suggested_width, 80);
  EXPECT_FALSE(back.is_visible);
  EXPECT_TRUE(back.is_facet);
  EXPECT_EQ(back.name, "Pod");
}

TEST(TableColumn, FromSavedColumnCopiesNameKindAndFlags) {
  // Every kind gets the same width, Content included (not its built-in 200-point minimum
  // and clipping); the flags keep their own names whatever their combination.
  const ColumnWidth width{100, 0, std::numeric_limits<float>::infinity(), false};
  // For each pair of flags at least one row gives them different values, so any swap of two flags
  // fails. The title "Time" must survive on a built-in kind, where from_column_data would put
  // "Timestamp".
  const SavedColumnMetadata cases[] = {
      {"Content", LogColumn::content(), false, false, true},
      {"Time", LogColumn::timestamp(), false, false, false},
      {"Pod", LogColumn::custom("Pod"), false, true, false},
      {"Message", LogColumn::custom("msg"), true, false, true},
      {"Level", LogColumn::custom("level"), true, true, false},
      {"", LogColumn::custom(""), false, true, true},
  };
  for (const SavedColumnMetadata& saved : cases) {
    const TableColumn c = TableColumn::from_saved_column(saved);
    EXPECT_EQ(c, TableColumn::create(saved.name, saved.ty, width, saved.is_visible,
                                     saved.is_default, saved.is_facet))
        << saved.name;
    // The expected value above is itself built by create(), so the flags are compared with the
    // saved fields directly as well; a mix-up inside create() could not hide here.
    EXPECT_EQ(c.is_default, saved.is_default) << saved.name;
    EXPECT_EQ(c.is_facet, saved.is_facet) << saved.name;
    EXPECT_EQ(c.is_visible, saved.is_visible) << saved.name;
  }
}

TEST(TableColumn, ToColumnDataDropsWidth) {
  TableColumn c = TableColumn::create("T", LogColumn::custom("k"), ColumnWidth{5, 6, 7, true},
                                      false, true, false);
  // The facet flag comes out as a present false, and the sample value is empty because a column
  // has none to give.
  CustomColumnData d = c.to_column_data();
  EXPECT_EQ(d, (CustomColumnData{LogColumn::custom("k"), false, false, true, "T", ""}));
}

// [SECTION] Identity hashes

TEST(TableColumn, IdentityHashIgnoresWidthAndFacet) {
  TableColumn a = TableColumn::pod();
  TableColumn b = a;
  // Three fields change at once and the hash must still match, so none of them takes part in it.
  b.width.suggested_width = 999;
  b.is_facet = !a.is_facet;
  b.is_default = !a.is_default;
  EXPECT_EQ(a.identity_hash(), b.identity_hash());
  // The earlier changes to b do not count, so the visible flag alone must account for the
  // different hash.
  b.is_visible = !a.is_visible;
  EXPECT_NE(a.identity_hash(), b.identity_hash());
  // This starts again from the unchanged a, so that only the name differs.
  TableColumn renamed = a;
  renamed.name = "Other";
  EXPECT_NE(a.identity_hash(), renamed.identity_hash());
}

}  // namespace table_column_test
}  // namespace quorvil
