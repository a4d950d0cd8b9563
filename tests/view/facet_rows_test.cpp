// Index: The pane's include/exclude state.
#include "view/facet_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/facets_pane_state.h"

namespace quorvil {
namespace facet_rows_test {

using Rows = std::vector<FacetRow>;

// Keeps row order and duplicates but drops the counts, so expectations built on it check which
// rows appear and in what order, not their numbers.
std::vector<std::string> values_of(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.value);
  return out;
}
// For results given as pointers to rows. The strings are copied, so the returned list stays usable
// after the rows change; the pointers must not be null.
std::vector<std::string> values_of(const std::vector<const FacetRow*>& rows) {
  std::vector<std::string> out;
  for (const auto* r : rows) out.push_back(r->value);
  return out;
}

TEST(FacetRows, FilterIgnoresCaseAndHidesZeroCounts) {
  // The "API" case also covers the zero count: its text would match "API-gateway", yet only
  // "api-server" is expected. The order with an empty filter is by byte: 'a', 'w', then the lead
  // bytes 0xC3 and 0xCE.
  const FacetValueCounts counts{
      {"api-server", 4},
      {"web", 2},
      {"API-gateway", 0},   // filtered out elsewhere: not listed
      {"\xc3\x84PFEL", 1},  // ÄPFEL
      {"\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3", 1}};  // ΣΊΣΥΦΟΣ
  // "-SERV" starts in the middle of "api-server", so the filter has to match anywhere in the value
  // and not just at its start.
  struct Case {
    const char* filter;
    std::vector<std::string> values;
  } cases[] = {
      {"",
       {"api-server", "web", "\xc3\x84PFEL",
        "\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3"}},
      {"API", {"api-server"}},
      {"-SERV", {"api-server"}},
      {"\xc3\xa4pf", {"\xc3\x84PFEL"}},  // äpf: not ASCII, still without regard to case
      // σίσυφος: the whole text is lower-cased (a final sigma included), not letter by letter.
      {"\xcf\x83\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82",
       {"\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_of(facet_rows(counts, c.filter, {})), c.values) << c.filter;
  }
}

TEST(FacetRows, SortCycleKeepsTiesInValueOrder) {
  // b and c share the count 3. By falling count they still come out as b, c, so descending is not
  // ascending reversed: that would give c, b, d, a.
  const FacetValueCounts counts{{"a", 1}, {"b", 3}, {"c", 3}, {"d", 2}};
  FacetSort sort;  // by value, ascending
  EXPECT_EQ(values_of(facet_rows(counts, "", sort)),
            (std::vector<std::string>{"a", "b", "c", "d"}));

  // The steps run on one shared sort, so each click starts from the state the last one left, and
  // reordering them changes what they expect. Clicking the column already in use flips its
  // direction.
  struct Step {
    uint8_t click;
    FacetSort after;
    std::vector<std::string> order;
  } steps[] = {
      {FacetSort::kCountColumn, {true, 1}, {"b", "c", "d", "a"}},
      {FacetSort::kCountColumn, {false, 1}, {"a", "d", "b", "c"}},
      {FacetSort::kValueColumn, {true, 0}, {"d", "c", "b", "a"}},
      {FacetSort::kValueColumn, {false, 0}, {"a", "b", "c", "d"}},
  };
  for (const auto& s : steps) {
    click_sort_header(sort, s.click);
    EXPECT_EQ(sort, s.after);
    EXPECT_EQ(values_of(facet_rows(counts, "", sort)), s.order);
  }
}

TEST(FacetRows, ValuesCompareByBytesAndCountsUnsigned) {
  const FacetSort by_value;
  EXPECT_TRUE(compare_facet_values({"B", 0}, {"a", 0}, by_value));
  // Bytes have to compare as unsigned: 0xC3 held in a signed char is negative and would sort
  // before 'z' (0x7A).
  EXPECT_TRUE(compare_facet_values({"z", 0}, {"\xc3\xa9", 0}, by_value));  // é after z
  EXPECT_TRUE(compare_facet_values({"ab", 0}, {"abc", 0}, by_value));
  const FacetSort by_count{false, FacetSort::kCountColumn};
  // 4,000,000,000 does not fit a signed 32-bit integer; read as one it would be -294,967,296 and
  // sort before 2.
  EXPECT_TRUE(compare_facet_values({"a", 2}, {"b", 4'000'000'000u}, by_count));
  // Equal counts are not "less", as a strict ordering requires. The comparison does not fall back
  // to the value, so ties keep value order only if the rows enter the sort in that order and the
  // sort preserves it.
  EXPECT_FALSE(compare_facet_values({"a", 2}, {"b", 2}, by_count));
}

TEST(FacetRows, ValueColumnWidth) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The width does not simply grow with the space: 300 gives 300 - 65 = 235 and 66 gives 1, but
  // 65, where the subtraction would leave nothing, gives the full 65. Zero, negative and
  // non-finite space yield no width. NaN needs its own care because every ordered comparison with
  // it is false, and infinity because it passes a test for being positive.
  struct Case {
    float available;
    std::optional<float> width;
  } cases[] = {
      {300, 235.0f},      {66, 1.0f},           {65, 65.0f},
      {50, 35.0f},        {0.5f, 0.5f},         {0, std::nullopt},
      {-5, std::nullopt}, {kNaN, std::nullopt}, {kInf, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(facet_value_column_width(c.available), c.width) << c.available;
}

TEST(FacetRows, FittedValueWidth) {
  // The result is the larger of base and widest, capped at available: max(35, 90) = 90 fits into
  // 100, while max(35, 400) = 400 is cut to 100.
  struct Case {
    float base, widest, available, width;
  } cases[] = {
      {235, 100, 300, 235},  // the values fit the width the count column leaves
      {35, 90, 100, 90},     // a narrow pane: the widest value, the count scrolls sideways
      {35, 400, 100, 100},   // never wider than the pane
      {35, 0, 100, 35},      // nothing measured yet
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(fitted_facet_value_width(c.base, c.widest, c.available), c.width)
        << c.base << " " << c.widest << " " << c.available;
  }
}

TEST(FacetRowsCache, CopiesOnANewVersionAndSortsOnlyWhenAskedDifferently) {
  auto [tx, rx] = make_processor_channel();
  const auto svc = SearchSvc::create(tx, {});
  {
    // The block ends both handles before refresh opens its own. It leaves Pod with web 1 and api
    // 1, and Container with app 1.
    const auto r = svc->read();
    const auto counts = r.facets_mut();
    increment_facet_count(*counts, "Pod", "web");
    increment_facet_count(*counts, "Pod", "api");
    increment_facet_count(*counts, "Container", "app");
  }
  FacetRowsCache cache;
  // Version and contents come from the same handle, so the version passed in describes exactly the
  // data passed with it. True means the cache took a new copy.
  const auto refresh = [&] {
    const auto r = svc->read();
    const auto f = r.facets();
    return cache.refresh(svc, f.version(), *f);
  };
  EXPECT_TRUE(refresh());
  EXPECT_FALSE(refresh());
  EXPECT_EQ(cache.columns(), (std::vector<std::string>{"Container", "Pod"}));

  const FacetSort sort;
  EXPECT_EQ(values_of(cache.rows("Pod", "", sort)), (std::vector<std::string>{"api", "web"}));
  // The result is dropped on purpose: the repeated question is there to show that the build count
  // stays at 1.
  cache.rows("Pod", "", sort);
  EXPECT_EQ(cache.builds(), 1u);
  EXPECT_EQ(values_of(cache.rows("Pod", "W", sort)), (std::vector<std::string>{"web"}));
  EXPECT_EQ(cache.builds(), 2u);
  EXPECT_TRUE(cache.rows("Missing", "", sort).empty());

  {
    // This raises api from 1 to 2 without adding a value, which still has to count as a new
    // version for the refresh below.
    const auto r = svc->read();
    increment_facet_count(*r.facets_mut(), "Pod", "api");
  }
  EXPECT_TRUE(refresh());
  const auto& by_count = cache.rows("Pod", "", FacetSort{true, FacetSort::kCountColumn});
  // The size is asserted, not just expected, because indexing a shorter result would be undefined
  // behaviour.
  ASSERT_EQ(by_count.size(), 2u);
  EXPECT_EQ(*by_count[0], (FacetRow{"api", 2}));
  EXPECT_EQ(*by_count[1], (FacetRow{"web", 1}));
  // Only counts moved: the filtered rows are built again from the kept values.
  EXPECT_EQ(values_of(cache.rows("Pod", "A", sort)), (std::vector<std::string>{"api"}));

  // A new value (and a new column) after counts-only refreshes.
  {
    const auto r = svc->read();
    increment_facet_count(*r.facets_mut(), "Pod", "Web-2");
    increment_facet_count(*r.facets_mut(), "level", "info");
  }
  EXPECT_TRUE(refresh());
  EXPECT_EQ(cache.columns(), (std::vector<std::string>{"Container", "Pod", "level"}));
  // The filter ignores case but the order does not: 'W' (0x57) sorts before 'w' (0x77), so "Web-2"
  // leads here and comes last when descending.
  EXPECT_EQ(values_of(cache.rows("Pod", "w", sort)), (std::vector<std::string>{"Web-2", "web"}));
  EXPECT_EQ(values_of(cache.rows("Pod", "", FacetSort{true, FacetSort::kValueColumn})),
            (std::vector<std::string>{"web", "api", "Web-2"}));

  // Another tab's service: nothing of the first is kept.
  auto [tx2, rx2] = make_processor_channel();
  // A version number alone cannot tell two services apart, which is why refresh is also given the
  // service. Pod had three values before and must have one now.
  const auto other = SearchSvc::create(tx2, {});
  {
    const auto r = other->read();
    increment_facet_count(*r.facets_mut(), "Pod", "web");
  }
  {
    const auto r = other->read();
    const auto f = r.facets();
    EXPECT_TRUE(cache.refresh(other, f.version(), *f));
  }
  EXPECT_EQ(cache.columns(), (std::vector<std::string>{"Pod"}));
  EXPECT_EQ(cache.rows("Pod", "", sort).size(), 1u);

  cache.clear();
  EXPECT_TRUE(cache.columns().empty());
  EXPECT_TRUE(refresh());
}

// [SECTION] The pane's include/exclude state

TEST(FacetValueStates, ButtonsToggleTheirOwnStateAndSwitchTheOther) {
  using S = FacetValueState;
  // The table covers each of the three states with both buttons. Pressing the button of the
  // current state gives None; any other press gives the button's state.
  struct Case {
    S current, button, next;
  } cases[] = {
      {S::None, S::Include, S::Include},    {S::Include, S::Include, S::None},
      {S::Exclude, S::Include, S::Include}, {S::None, S::Exclude, S::Exclude},
      {S::Exclude, S::Exclude, S::None},    {S::Include, S::Exclude, S::Exclude},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_facet_value_state(c.current, c.button), c.next);
  }
}

TEST(FacetsPaneState, ClicksKeepTheActiveCountsInStep) {
  FacetsPaneState pane;
  pane.press("Pod", "web", FacetValueState::Include);
  EXPECT_EQ(pane.state("Pod", "web"), FacetValueState::Include);
  EXPECT_TRUE(pane.has_active("Pod"));
  EXPECT_EQ(pane.filter().active_count(), 1);

  // Switching from Include to Exclude replaces the active state, so the count stays at 1 instead
  // of growing to 2.
  pane.press("Pod", "web", FacetValueState::Exclude);
  EXPECT_EQ(pane.state("Pod", "web"), FacetValueState::Exclude);
  EXPECT_EQ(pane.filter().active_count(), 1);

  pane.press("Pod", "web", FacetValueState::Exclude);
  EXPECT_EQ(pane.state("Pod", "web"), FacetValueState::None);
  EXPECT_FALSE(pane.has_active("Pod"));
  EXPECT_EQ(pane.filter().active_count(), 0);
  // States are kept per column: "web" under Container is a separate entry from "web" under Pod.
  EXPECT_EQ(pane.state("Container", "web"), FacetValueState::None);
}

TEST(FacetsPaneState, ClearingAColumnLeavesTheOthers) {
  FacetsPaneState pane;
  pane.press("Pod", "a", FacetValueState::Include);
  pane.press("Pod", "b", FacetValueState::Exclude);
  pane.press("Pod", "c", FacetValueState::Include);
  pane.press("Pod", "c", FacetValueState::Include);  // back to None, still listed
  pane.press("level", "ERROR", FacetValueState::Include);
  // Active are a, b and ERROR. The listed but inactive c must not be counted, here or when the
  // column is cleared: 3 - 2 = 1, whereas subtracting all three Pod entries would give 0.
  ASSERT_EQ(pane.filter().active_count(), 3);

  pane.clear_column("Pod");
  EXPECT_FALSE(pane.has_active("Pod"));
  EXPECT_EQ(pane.filter().columns().count("Pod"), 0u);
  EXPECT_EQ(pane.filter().active_per_column().count("Pod"), 0u);
  EXPECT_EQ(pane.filter().active_count(), 1);
  EXPECT_EQ(pane.state("level", "ERROR"), FacetValueState::Include);

  // Clearing a column that has no entries must leave the total alone.
  pane.clear_column("never-touched");
  EXPECT_EQ(pane.filter().active_count(), 1);
}

TEST(FacetsPaneState, TitlesSortsAndFilterTexts) {
  FacetsPaneState pane;
  EXPECT_EQ(pane.title("level"), "level");

  CustomColumnConfig set = new_column_set();
  CustomColumnData level;
  // Titles are looked up by the custom column's key, "level", and not by its display name; a key
  // without a title is returned unchanged.
  level.ty = LogColumn::custom("level");
  level.name = "Level";
  level.facet = true;
  CustomColumnData message;
  message.ty = LogColumn::custom("msg");
  message.name = "Message";  // not a facet: no title
  set.column_data.push_back(level);
  set.column_data.push_back(message);
  pane.take_column_set(set);
  EXPECT_EQ(pane.title("level"), "Level");
  EXPECT_EQ(pane.title("Pod"), "Pod");
  EXPECT_EQ(pane.title("msg"), "msg");

  pane.take_column_set(new_column_set());  // the previous set's titles go
  EXPECT_EQ(pane.title("level"), "level");

  EXPECT_EQ(pane.sort("Pod"), FacetSort{});
  // sort hands out a reference to the pane's own state, so the click is still visible when the
  // sort is read again at the end.
  click_sort_header(pane.sort("Pod"), FacetSort::kCountColumn);
  // The reference is held across the insertion below. Storage that moves its elements when it
  // grows would leave it dangling, so the addresses are compared as well as the text.
  std::string& text = pane.filter_text("Pod");
  text = "api";
  pane.filter_text("Container");  // more entries do not move the first
  EXPECT_EQ(&pane.filter_text("Pod"), &text);
  EXPECT_EQ(pane.filter_text("Pod"), "api");
  EXPECT_EQ(pane.sort("Pod"), (FacetSort{true, FacetSort::kCountColumn}));
}

}  // namespace facet_rows_test
}  // namespace quorvil
