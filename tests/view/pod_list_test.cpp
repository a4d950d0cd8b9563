/*
 * Checks the rules of the pod list: filtering, ticking, sorting, and what a row shows. Filtering
 * gives row indexes into an unchanged list order, and sorting rearranges such indexes without
 * touching the pods. The filter also changes ticks: how it does so depends on PodSelection, which
 * select_all_changed and pod_ticked_by_hand switch between following the filter and keeping the
 * user's own choice. After a load the ticks and the select-all box are cleared.
 */
#include "view/pod_list.h"

#include <gtest/gtest.h>

#include "sources/source_records.h"

namespace quorvil {
namespace pod_list_test {

using Clock = std::chrono::system_clock;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

static_assert(PodRecord<PodData>, "the rules take the sources' pod record");

// A fixed time keeps the age texts and the sort by age the same on every run.
const Clock::time_point kNow = Clock::time_point{} + hours(24 * 20'000);

PodData pod(std::string name, std::string ns = "default",
            std::optional<Clock::time_point> created = std::nullopt) {
  PodData p;
  p.name = std::move(name);
  p.namespace_name = std::move(ns);
  p.created_at = created;
  return p;
}

// Rows are indexes into the pods, so the result shows both which pods were picked and in what
// order.
std::vector<std::string> names(const std::vector<PodData>& pods,
                               const std::vector<std::size_t>& rows) {
  std::vector<std::string> out;
  for (std::size_t r : rows) out.push_back(pods[r].name);
  return out;
}

std::vector<std::string> ticked(const std::vector<PodData>& pods) {
  std::vector<std::string> out;
  for (const auto& p : pods) {
    if (p.selected) out.push_back(p.name);
  }
  return out;
}

TEST(PodFilter, SelectAllFollowsTheFilterUntilAPodIsTickedByHand) {
  std::vector<PodData> pods = {pod("api-1"), pod("API-2"), pod("web-1"), pod("worker")};
  PodSelection selection;

  // "Select all pods" ticks every shown pod; narrowing the filter unticks what it hides.
  selection.select_all = true;
  // Setting the flag is not enough: this call hands the ticks over to the box, and the next filter
  // run applies them.
  select_all_changed(selection);
  EXPECT_EQ(names(pods, apply_pod_filter(pods, "", selection)),
            (std::vector<std::string>{"api-1", "API-2", "web-1", "worker"}));
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"api-1", "API-2", "web-1", "worker"}));
  EXPECT_EQ(names(pods, apply_pod_filter(pods, "Api", selection)),
            (std::vector<std::string>{"api-1", "API-2"}));
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"api-1", "API-2"}));
  // The returned rows are not needed here; the call matters for the ticks it changes.
  apply_pod_filter(pods, "", selection);  // widened again: ticked again
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"api-1", "API-2", "web-1", "worker"}));

  // A tick by hand clears the box and keeps the other ticks.
  pods[2].selected = false;
  // The caller changes the tick first and then reports it. From here on, filtering no longer ticks
  // pods.
  pod_ticked_by_hand(selection);
  EXPECT_FALSE(selection.select_all);
  apply_pod_filter(pods, "", selection);
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"api-1", "API-2", "worker"}));

  // Now the filter only unticks; widening does not tick again.
  apply_pod_filter(pods, "w", selection);
  // "w" shows web-1 and worker. The two api pods are hidden and lose their ticks, while web-1
  // stays unticked as the user left it.
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"worker"}));
  apply_pod_filter(pods, "", selection);
  EXPECT_EQ(ticked(pods), (std::vector<std::string>{"worker"}));

  // The box takes over again when it changes.
  selection.select_all = true;
  select_all_changed(selection);
  apply_pod_filter(pods, "", selection);
  EXPECT_EQ(ticked(pods).size(), 4u);
  selection.select_all = false;
  // Clearing the box counts as a change too, so the next filter run unticks every shown pod.
  select_all_changed(selection);
  apply_pod_filter(pods, "", selection);
  EXPECT_TRUE(ticked(pods).empty());
}

TEST(PodFilter, IgnoresCaseBeyondAscii) {
  std::vector<PodData> pods = {pod("ÄRGER-1"), pod("ärger-2"), pod("other")};
  EXPECT_EQ(names(pods, apply_pod_filter(pods, "äRG", PodSelection{})),
            (std::vector<std::string>{"ÄRGER-1", "ärger-2"}));
}

// Pods with equal keys keep their list order in both directions, so descending is not ascending
// read backwards: by name, pods 0 and 2 are both "b" and stay in the order 0, 2 either way.
TEST(SortPods, StableByNameNamespaceAndAge) {
  // A larger number means an older pod: t(5) is the newest here and t(60) the oldest.
  const auto t = [](int minutes_ago) { return std::optional(kNow - minutes(minutes_ago)); };
  const std::vector<PodData> pods = {
      pod("b", "ns2", t(10)), pod("a", "ns1", std::nullopt), pod("b", "ns1", t(5)),
      pod("c", "ns1", t(60)), pod("B", "ns3", std::nullopt), pod("a", "ns2", t(10)),
  };
  const struct {
    const char* name;
    PodSortColumn column;
    bool ascending;
    std::vector<std::size_t> want;
  } cases[] = {
      {"name: bytes, capitals first, equal names in list order",
       PodSortColumn::Name,
       true,
       {4, 1, 5, 0, 2, 3}},
      {"name descending keeps equal names in list order",
       PodSortColumn::Name,
       false,
       {3, 0, 2, 1, 5, 4}},
      {"namespace", PodSortColumn::Namespace, true, {1, 2, 3, 0, 5, 4}},
      {"age: newest first, no creation time last", PodSortColumn::Age, true, {2, 0, 5, 3, 1, 4}},
      {"age descending: no creation time first", PodSortColumn::Age, false, {1, 4, 3, 0, 5, 2}},
  };
  for (const auto& c : cases) {
    // Rows start in list order for each case, because a stable sort would otherwise carry the
    // previous case's order into the ties.
    std::vector<std::size_t> rows = {0, 1, 2, 3, 4, 5};
    sort_pod_rows(rows, pods, c.column, c.ascending);
    EXPECT_EQ(rows, c.want) << c.name;
  }
}

// A click on the current column flips the direction; a click on another column selects it and
// starts ascending, whatever the direction was before.
TEST(SortPods, HeaderClicks) {
  PodSortColumn column = PodSortColumn::Name;
  bool ascending = true;
  click_sort_header(PodSortColumn::Name, column, ascending);
  EXPECT_EQ(column, PodSortColumn::Name);
  EXPECT_FALSE(ascending);
  click_sort_header(PodSortColumn::Age, column, ascending);
  EXPECT_EQ(column, PodSortColumn::Age);
  EXPECT_TRUE(ascending);
  click_sort_header(PodSortColumn::Age, column, ascending);
  EXPECT_FALSE(ascending);
}

// No tick gives no value instead of an empty list. Otherwise the ticked pods come in list order,
// so the second of a and c is c.
TEST(PodsToLoad, TickedCopiesAndTheResetAfterALoad) {
  std::vector<PodData> pods = {pod("a"), pod("b"), pod("c")};
  EXPECT_EQ(ticked_pods(pods), std::nullopt);
  pods[0].selected = pods[2].selected = true;
  const auto load = ticked_pods(pods);
  ASSERT_TRUE(load.has_value());
  EXPECT_EQ(load->size(), 2u);
  EXPECT_EQ((*load)[1].name, "c");

  PodSelection selection{true, true};
  clear_ticks_after_load(&pods, selection);
  EXPECT_TRUE(ticked(pods).empty());
  EXPECT_FALSE(selection.select_all);
  EXPECT_TRUE(selection.manual_selection) << "left as it was";
  // A null list is accepted. The type has to be spelled out because it cannot be deduced from
  // nullptr.
  clear_ticks_after_load<PodData>(nullptr, selection);  // no finished list
}

// Whole minutes are the smallest unit shown: 26 h 3 min gives "1d 2h 3m", 61 s gives "1m" and 59 s
// gives nothing. A creation time in the future, as with clocks that disagree, gives an empty text
// and no negative age.
TEST(PodAge, FormattedTimeSinceCreation) {
  const std::pair<std::optional<Clock::time_point>, const char*> cases[] = {
      {kNow - hours(26) - minutes(3), "1d 2h 3m"},
      {kNow - seconds(59), ""},
      {kNow - seconds(61), "1m"},
      {kNow + hours(1), ""},
      {std::nullopt, ""},
  };
  for (const auto& [created, text] : cases) EXPECT_EQ(pod_age_text(kNow, created), text);
}

TEST(PodState, GlyphColourAndHoverText) {
  const struct {
    PodState state;
    std::string_view glyph;
    Rgba colour;
    std::string_view hover;
  } cases[] = {
      {PodState::Unknown, "?", {160, 160, 160, 255}, "Undefined"},
      {PodState::Pending, "\u23FA", {223, 216, 86, 255}, "Pending"},
      {PodState::Running, "\u23FA", {86, 159, 95, 255}, "Running"},
      {PodState::Failed, "\u23FA", {233, 64, 64, 255}, "Terminating"},
      {PodState::Succeeded, "\u2714", {160, 160, 160, 255}, "Succeeded"},
  };
  for (const auto& c : cases) {
    const PodStateLook look = pod_state_look(c.state);
    EXPECT_EQ(look.glyph, c.glyph);
    EXPECT_EQ(look.colour, c.colour);
    EXPECT_EQ(look.hover, c.hover);
  }
  // A raw value of 200 gets the same hover text as the unknown state.
  EXPECT_EQ(pod_state_look(std::uint8_t{200}).hover, "Undefined");
}

}  // namespace pod_list_test
}  // namespace quorvil
