/*
 * Checks the rules behind choosing a context and ticking namespaces. The filter picks row indexes
 * and leaves the items as they are. A tick is first flipped on the item, then apply_namespace_tick
 * settles the conflict between "All" and single namespaces, and ticked_namespaces reads the
 * result.
 */
#include "view/namespace_list.h"

#include <gtest/gtest.h>

#include "sources/source_records.h"

namespace quorvil {
namespace namespace_list_test {

static_assert(NamespaceRecord<NamespaceItem>, "the rules take the sources' namespace row");

std::vector<std::string> ticked_names(const std::vector<NamespaceItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    if (i.selected) out.push_back(i.display_name);
  }
  return out;
}

// A stored context wins even when it is not listed, or when the list is empty; the first listed
// one is used when nothing is stored.
TEST(StartContext, StoredElseFirstElseNone) {
  using Names = std::vector<std::string>;
  const struct {
    std::optional<std::string> stored;
    Names listed;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, {"a", "b"}, "a"},  {"b", {"a", "b"}, "b"},
      {"gone", {"a", "b"}, "gone"},     {"gone", {}, "gone"},
      {std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_start_context(c.stored, c.listed), c.want);
}

TEST(NamespaceFilter, SubstringIgnoringCase) {
  const struct {
    const char* name;
    const char* filter;
    bool shown;
  } cases[] = {
      {"kube-system", "", true},
      {"kube-system", "KUBE", true},
      {"kube-system", "sys", true},
      {"kube-system", "x", false},
      {"", "", true},
      {"", "a", false},
      {"Über", "über", true},
      {"a%s##b", "%S#", true},
  };
  // The filter is plain text, so "%" and "#" have no special meaning, and case is ignored beyond
  // ASCII as well.
  for (const auto& c : cases) {
    EXPECT_EQ(namespace_matches_filter(c.name, c.filter), c.shown) << c.name << " / " << c.filter;
  }
  const std::vector<NamespaceItem> items = {NamespaceItem::all(), NamespaceItem::of("default"),
                                            NamespaceItem::of("kube-system")};
  EXPECT_EQ(visible_namespaces(items, ""), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(visible_namespaces(items, "E"), (std::vector<std::size_t>{1, 2}));
}

// The steps share one list, so each starts from the ticks the last one left. Ticking "All" clears
// a and b; ticking b then clears "All".
TEST(NamespaceTicks, AllAndNamespacesExcludeEachOther) {
  std::vector<NamespaceItem> items = {NamespaceItem::all(), NamespaceItem::of("a"),
                                      NamespaceItem::of("b")};
  const struct {
    std::size_t toggled;
    std::vector<std::string> want;
  } steps[] = {
      {1, {"a"}}, {2, {"a", "b"}}, {0, {"All"}}, {2, {"b"}}, {2, {}}, {0, {"All"}}, {0, {}},
  };
  for (const auto& s : steps) {
    items[s.toggled].selected = !items[s.toggled].selected;
    apply_namespace_tick(items, items[s.toggled].is_all);
    EXPECT_EQ(ticked_names(items), s.want) << "after toggling " << s.toggled;
    // With nothing ticked there is no selection at all, not an empty one.
    const auto selection = ticked_namespaces(items);
    EXPECT_EQ(selection.has_value(), !s.want.empty());
    if (selection) {
      EXPECT_EQ(selection->size(), s.want.size());
    }
  }
}

}  // namespace namespace_list_test
}  // namespace quorvil
