/*
 * Covers the facet filter and the facet counts. Tests build a filter by calling
 * set_facet_value_state, where the last state set for a value wins, and then ask whether a line's
 * custom fields pass. An excluded value rejects the line at once; otherwise every column with
 * included values must hold one of them. States of None stay in the filter but have no effect on
 * passing.
 */
#include "model/facets.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace facets_test {

// Makes every value a string field; the number case builds its fields from JSON instead.
CustomFields fields(std::vector<std::pair<std::string, std::string>> members) {
  std::vector<std::pair<std::string, FieldValue>> v;
  for (auto& [k, s] : members) v.emplace_back(k, FieldValue::string(s));
  return CustomFields::from_members(std::move(v));
}

using S = FacetValueState;

TEST(FacetFilter, PassRules) {
  // The states are applied in the listed order, so a value may appear twice to show a change. Each
  // line entry pairs a line's fields with whether it should pass.
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, std::string, S>> states;
    std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, bool>> lines;
  } cases[] = {
      {"include a, exclude b",
       {{"X", "a", S::Include}, {"X", "b", S::Exclude}},
       {{{{"X", "a"}}, true}, {{{"X", "b"}}, false}, {{{"X", "c"}}, false}, {{}, false}}},
      {"only excludes: a line without the column passes",
       {{"X", "b", S::Exclude}},
       {{{}, true}, {{{"X", "a"}}, true}, {{{"X", "b"}}, false}}},
      {"includes in two columns must both match",
       {{"X", "a", S::Include}, {"X", "b", S::Include}, {"Y", "y", S::Include}},
       {{{{"X", "a"}, {"Y", "y"}}, true},
        {{{"X", "b"}, {"Y", "y"}}, true},
        {{{"X", "a"}, {"Y", "z"}}, false},
        {{{"X", "a"}}, false}}},
      {"exclusion wins over inclusion in another column",
       {{"X", "a", S::Include}, {"Y", "y", S::Exclude}},
       {{{{"X", "a"}, {"Y", "y"}}, false}, {{{"X", "a"}, {"Y", "q"}}, true}}},
      {"values set back to none are ignored",
       {{"X", "a", S::Include}, {"X", "a", S::None}, {"Y", "y", S::Exclude}},
       {{{{"X", "zzz"}}, true}}},
      {"no active value lets everything pass",
       {{"X", "a", S::None}},
       {{{}, true}, {{{"X", "b"}}, true}}},
      {"texts compare exactly",
       {{"X", "a", S::Include}},
       {{{{"X", "A"}}, false}, {{{"X", "a "}}, false}}},
  };
  for (const auto& c : cases) {
    FacetFilter f;
    // For "values set back to none", X goes from Include to None. What remains is the exclusion of
    // Y=y, so a line with X=zzz passes.
    for (const auto& [col, val, st] : c.states) set_facet_value_state(f, col, val, st);
    for (const auto& [members, passes] : c.lines) {
      EXPECT_EQ(passes_facet_filter(f, fields(members)), passes) << c.name;
    }
  }
}

TEST(FacetFilter, NumbersCompareByTheirFieldText) {
  FacetFilter f;
  set_facet_value_state(f, "code", "404", S::Include);
  LineParts parts;
  parts.raw = "x";
  // The field holds the JSON number 404 while the filter holds the text "404"; they match because
  // the comparison uses the field's text.
  parts.custom_fields = CustomFields::from_json(nlohmann::json{{"code", 404}});
  EXPECT_TRUE(passes_facet_filter(f, *make_log_line(std::move(parts))));
}

TEST(FacetFilter, ActiveCounts) {
  FacetFilter f;
  set_facet_value_state(f, "X", "a", S::Include);
  // Setting a state replaces the earlier one, so a value is never included and excluded at the
  // same time and counts once.
  set_facet_value_state(f, "X", "a", S::Exclude);
  EXPECT_EQ(f.active_count(), 1);
  EXPECT_EQ(f.active_per_column().at("X"), 1);
  set_facet_value_state(f, "X", "a", S::None);
  EXPECT_EQ(f.active_count(), 0);
  set_facet_value_state(f, "Y", "new", S::None);
  EXPECT_EQ(f.active_count(), 0);
  // A column whose values are all None keeps an entry with count 0; at() would throw if the entry
  // were missing.
  EXPECT_EQ(f.active_per_column().at("Y"), 0);
  EXPECT_EQ(f.columns().at("Y").at("new"), S::None);
}

TEST(FacetFilter, WithoutAColumn) {
  FacetFilter f;
  set_facet_value_state(f, "X", "a", S::Include);
  set_facet_value_state(f, "X", "b", S::Exclude);
  set_facet_value_state(f, "Y", "y", S::Include);
  set_facet_value_state(f, "Y", "n", S::None);
  set_facet_value_state(f, "Z", "z", S::None);
  const FacetFilter no_x = facet_filter_without(f, "X");
  EXPECT_EQ(no_x.columns().count("X"), 0u);
  // Of the remaining values just Y=y is active, since Y=n and Z=z are None.
  EXPECT_EQ(no_x.active_count(), 1);
  EXPECT_EQ(no_x.active_per_column().at("Y"), 1);
  // The reduced filter drops Z altogether, unlike the zero entry that a directly built filter
  // keeps for such a column.
  EXPECT_EQ(no_x.active_per_column().count("Z"), 0u);
  // Only X's values active: the reduced filter lets every line pass.
  FacetFilter only_x;
  set_facet_value_state(only_x, "X", "a", S::Include);
  const FacetFilter reduced = facet_filter_without(only_x, "X");
  EXPECT_EQ(reduced.active_count(), 0);
  // The full filter would reject this line because X=a is required. Leaving out a column lifts its
  // own restriction.
  EXPECT_TRUE(passes_facet_filter(reduced, fields({{"X", "other"}})));
}

TEST(FacetCounts, IncrementCreatesAtZeroAndCountsInByteOrder) {
  FacetCounts counts;
  increment_facet_count(counts, "Pod", "web-2");
  increment_facet_count(counts, "Pod", "web-1");
  increment_facet_count(counts, "Pod", "web-2");
  // These two bytes are one UTF-8 letter. std::string compares bytes as unsigned, so 0xc3 sorts
  // after "z" even where char is signed.
  increment_facet_count(counts, "Container", "\xc3\xa9");
  increment_facet_count(counts, "Container", "z");
  EXPECT_EQ(counts.at("Pod").at("web-1"), 1u);
  EXPECT_EQ(counts.at("Pod").at("web-2"), 2u);
  EXPECT_EQ(counts.begin()->first, "Container");
  EXPECT_EQ(counts.at("Container").begin()->first, "z");  // bytes above 0x7f sort last
}

}  // namespace facets_test
}  // namespace quorvil
