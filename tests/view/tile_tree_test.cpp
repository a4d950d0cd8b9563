// Index: Helpers, TileTree, TileLayout.
#include "view/tile_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace quorvil {
namespace tile_tree_test {

using Tree = TileTree<std::string>;

// [SECTION] Helpers

// "tabs[a,*b]" (the active child starred), "h[a,b:2]" / "v[...]" (shares other
// than 1 after a colon), a pane by its name; "" for a tree without a root.
std::string describe(Tree& tree, TileId id) {
  // An id the layout does not hold is written as "?" plus its label, "?#3" for tile 3, so a child
  // that points nowhere shows up in the compared text.
  const TileLayout& l = tree.layout();
  if (!l.contains(id)) return "?" + tile_label(id);
  if (l.is_pane(id)) return *tree.pane(id);
  std::ostringstream out;
  // The tabs lookup is null for other kinds of container. Past this block the tile can only be
  // linear, which is why its node is used below without a null check.
  if (const TabsNode* t = l.tabs(id)) {
    out << "tabs[";
    for (std::size_t i = 0; i < t->children.size(); ++i) {
      if (i) out << ",";
      if (t->active == t->children[i]) out << "*";
      out << describe(tree, t->children[i]);
    }
    out << "]";
    return out.str();
  }
  const LinearNode* n = l.linear(id);
  out << (n->dir == LinearDir::Horizontal ? "h[" : "v[");
  for (std::size_t i = 0; i < n->children.size(); ++i) {
    if (i) out << ",";
    out << describe(tree, n->children[i]);
    // The exact comparison with 1.0f works because untouched shares are exactly 1 and the shares
    // the tests expect, such as 0.5 and 3, have exact float values.
    if (n->share_of(n->children[i]) != 1.0f) out << ":" << n->share_of(n->children[i]);
  }
  out << "]";
  return out.str();
}

std::string describe(Tree& tree) {
  return tree.layout().root() ? describe(tree, *tree.layout().root()) : "";
}

// The default rules: the cases below show that they unwrap a lone pane from its tabs and leave
// bare panes inside linear containers.
SimplificationOptions sidebar_rules() {
  return SimplificationOptions{};
}
// With every rule on, panes must have tabs, so a lone pane keeps its tabs container and a bare one
// is wrapped in a new one.
SimplificationOptions logs_rules() {
  return SimplificationOptions::all_on();
}
SimplificationOptions no_rules() {
  SimplificationOptions o;
  o.prune_empty_tabs = o.prune_empty_containers = o.prune_single_child_tabs = false;
  o.prune_single_child_containers = o.join_nested_linear_containers = false;
  return o;
}

// [SECTION] TileTree

TEST(TileTree, Simplification) {
  struct Case {
    const char* name;
    std::function<void(Tree&)> build;
    SimplificationOptions rules;
    std::string expected;
    std::vector<std::string> dropped;  // panes handed back, in id order
  };
  // Panes get their ids in the order of the names, so "in id order" below also means the order of
  // this list. The build functions hold this lambda by reference and must run before the test
  // returns.
  auto panes = [](Tree& t, std::initializer_list<const char*> names) {
    std::vector<TileId> ids;
    for (const char* n : names) ids.push_back(t.insert_pane(n));
    return ids;
  };
  const Case cases[] = {
      {"empty tabs root goes",
       [](Tree& t) { t.layout().set_root(t.layout().add_tabs({})); },
       logs_rules(),
       "",
       {}},
      {"empty tabs root stays without the rule",
       [](Tree& t) { t.layout().set_root(t.layout().add_tabs({})); },
       no_rules(),
       "tabs[]",
       {}},
      {"a lone pane keeps its tabs when panes must have tabs",
       [&](Tree& t) { t.layout().set_root(t.layout().add_tabs(panes(t, {"a"}))); },
       logs_rules(),
       "tabs[*a]",
       {}},
      {"a lone pane loses its tabs otherwise",
       [&](Tree& t) { t.layout().set_root(t.layout().add_tabs(panes(t, {"a"}))); },
       sidebar_rules(),
       "a",
       {}},
      {"a root pane gets tabs when panes must have tabs",
       [&](Tree& t) { t.layout().set_root(panes(t, {"a"})[0]); },
       logs_rules(),
       "tabs[*a]",
       {}},
      {"single child linear goes",
       [&](Tree& t) {
         t.layout().set_root(t.layout().add_linear(LinearDir::Vertical, panes(t, {"a"})));
       },
       sidebar_rules(),
       "a",
       {}},
      {"nested linear of one direction joins with shares kept",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b", "c"});
         const TileId inner = t.layout().add_linear(LinearDir::Horizontal, {p[1], p[2]});
         // Inside the inner container b has 1 of 4 and c has 3 of 4. The inner one gets share 2 of
         // the outer, so after joining b has 2 * 1/4 = 0.5 and c has 2 * 3/4 = 1.5, while a keeps
         // 1.
         t.layout().set_share(inner, p[2], 3);
         const TileId outer = t.layout().add_linear(LinearDir::Horizontal, {p[0], inner});
         t.layout().set_share(outer, inner, 2);
         t.layout().set_root(outer);
       },
       sidebar_rules(),
       "h[a,b:0.5,c:1.5]",
       {}},
      {"nested linear of the other direction stays",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b", "c"});
         // Joining these would put b and c side by side instead of one above the other, so the
         // direction has to match before a container is dissolved into its parent.
         const TileId inner = t.layout().add_linear(LinearDir::Vertical, {p[1], p[2]});
         t.layout().set_root(t.layout().add_linear(LinearDir::Horizontal, {p[0], inner}));
       },
       sidebar_rules(),
       "h[a,v[b,c]]",
       {}},
      {"panes of a linear container get tabs when panes must have tabs",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b"});
         const TileId h = t.layout().add_linear(LinearDir::Horizontal, p);
         // The share is set for the pane's id, but simplifying puts a new tabs container in the
         // pane's place. The expected ":3" checks that the share passes to the replacement.
         t.layout().set_share(h, p[0], 3);
         t.layout().set_root(h);
       },
       logs_rules(),
       "h[tabs[*a]:3,tabs[*b]]",
       {}},
      {"a removed tab's name goes from its container",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b"});
         t.layout().set_root(t.layout().add_tabs(p));
         // The pane removed here was the active tab, so b takes the star. A pane removed by name
         // is not among those simplify hands back, hence the empty dropped list.
         t.remove(p[0]);
       },
       logs_rules(),
       "tabs[*b]",
       {}},
      {"panes below a removed container are dropped",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b", "c"});
         const TileId h = t.layout().add_linear(LinearDir::Horizontal, {p[0], p[1]});
         t.layout().set_root(t.layout().add_tabs({h, p[2]}));
         // Only the container is removed here. Its panes a and b can then no longer be reached
         // from the root, and simplify hands them back.
         t.remove(h);
       },
       logs_rules(),
       "tabs[*c]",
       {"a", "b"}},
      {"empty containers inside go",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b"});
         const TileId empty = t.layout().add_linear(LinearDir::Vertical, {});
         t.layout().set_root(t.layout().add_linear(LinearDir::Horizontal, {p[0], empty, p[1]}));
       },
       sidebar_rules(),
       "h[a,b]",
       {}},
      {"a tile reached by nothing is dropped",
       [&](Tree& t) {
         auto p = panes(t, {"a", "b"});
         // Pane b is inserted but never given a parent, so it is in the tree without being
         // reachable from the root.
         t.layout().set_root(t.layout().add_tabs({p[0]}));
       },
       logs_rules(),
       "tabs[*a]",
       {"b"}},
  };
  for (const Case& c : cases) {
    // A fresh tree for each case restarts the ids and keeps one case's tiles out of the next.
    Tree tree("logs");
    c.build(tree);
    const std::vector<std::string> dropped = tree.simplify(c.rules);
    EXPECT_EQ(describe(tree), c.expected) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
    // Simplifying is idempotent.
    EXPECT_TRUE(tree.simplify(c.rules).empty()) << c.name;
    EXPECT_EQ(describe(tree), c.expected) << c.name;
  }
}

TEST(TileTree, ActiveTabFollowsItsReplacementAndFallsBackToTheFirst) {
  Tree tree("logs");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  const TileId tabs = tree.layout().add_tabs({a, b, c});
  tree.layout().set_root(tabs);
  // The tab is made active before it is removed, so the container's active child is the one that
  // disappears. The star then goes to the first child a, not to the neighbour b.
  tree.layout().make_active(c);
  tree.remove(c);
  tree.simplify(logs_rules());
  EXPECT_EQ(describe(tree), "tabs[*a,b]");
}

TEST(TileTree, IdsCountFromOnePerTreeAndTreesHaveDistinctInstances) {
  // Both trees have the same name and both give out id 1, so neither name nor id tells their tiles
  // apart; only the instance does.
  Tree one("sidebar");
  Tree two("sidebar");
  EXPECT_EQ(one.insert_pane("x"), TileId{1});
  EXPECT_EQ(two.insert_pane("y"), TileId{1});
  EXPECT_NE(one.instance(), two.instance());
  EXPECT_EQ(tile_label(TileId{3}), "#3");
}

// [SECTION] TileLayout

TEST(TileLayout, LinearSharesSplitTheSpaceLessTheGaps) {
  Tree tree("sidebar");
  const TileId ns = tree.insert_pane("namespaces");
  const TileId pods = tree.insert_pane("pods");
  const TileId v = tree.layout().add_linear(LinearDir::Vertical, {ns, pods});
  tree.layout().set_share(v, ns, 0.5f);
  tree.layout().set_root(v);
  // One point of the 301 is the gap, which leaves 300 for shares 0.5 and 1: 300 * 0.5 / 1.5 = 100
  // and 200. From y = 10 the splitter lies at 110 and the second pane starts at 111.
  const TileLayoutResult r = compute_layout(tree.layout(), {0, 10, 400, 301}, LayoutOptions{});
  EXPECT_EQ(r.rects.at(ns), (TileRect{0, 10, 400, 100}));
  EXPECT_EQ(r.rects.at(pods), (TileRect{0, 111, 400, 200}));
  ASSERT_EQ(r.splitters.size(), 1u);
  EXPECT_EQ(r.splitters[0].rect, (TileRect{0, 110, 400, 1}));
  EXPECT_EQ(r.panes, (std::vector<TileId>{ns, pods}));
}

TEST(TileLayout, HiddenTilesTakeNoSpace) {
  Tree tree("sidebar");
  const TileId view = tree.insert_pane("view");
  const TileId facets = tree.insert_pane("facets");
  const TileId h = tree.layout().add_linear(LinearDir::Horizontal, {view, facets});
  tree.layout().set_share(h, view, 3);
  tree.layout().set_root(h);

  // 801 less the gap of 1 is 800, split 3 to 1 into 600 and 200; the second pane starts after the
  // gap, at 601.
  TileLayoutResult r = compute_layout(tree.layout(), {0, 0, 801, 100}, LayoutOptions{});
  EXPECT_EQ(r.rects.at(view).w, 600);
  EXPECT_EQ(r.rects.at(facets), (TileRect{601, 0, 200, 100}));

  // Hiding one of two children also removes the gap between them, so the other gets all 801 points
  // and not 800. The hidden tile has no rect at all, so looking it up with at() would throw.
  tree.layout().set_visible(facets, false);
  r = compute_layout(tree.layout(), {0, 0, 801, 100}, LayoutOptions{});
  EXPECT_EQ(r.rects.at(view), (TileRect{0, 0, 801, 100}));
  EXPECT_EQ(r.rects.count(facets), 0u);
  EXPECT_TRUE(r.splitters.empty());
}

TEST(TileLayout, TabsShowTheirBarAndTheActiveVisibleChild) {
  Tree tree("logs");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  const TileId tabs = tree.layout().add_tabs({a, b, c});
  tree.layout().set_root(tabs);
  tree.layout().make_active(b);
  tree.layout().set_visible(c, false);

  // The bar takes 24 of the 300 points and leaves 276 for the active child. Tab a is listed in the
  // bar but not in the panes, since only the shown child is laid out; hidden c is in neither.
  TileLayoutResult r = compute_layout(tree.layout(), {0, 0, 500, 300}, LayoutOptions{});
  ASSERT_EQ(r.tab_bars.size(), 1u);
  EXPECT_EQ(r.tab_bars[0].rect, (TileRect{0, 0, 500, 24}));
  EXPECT_EQ(r.tab_bars[0].tabs, (std::vector<TileId>{a, b}));
  EXPECT_EQ(r.panes, (std::vector<TileId>{b}));
  EXPECT_EQ(r.rects.at(b), (TileRect{0, 24, 500, 276}));

  // A hidden active tab shows the first visible one in its place.
  tree.layout().set_visible(b, false);
  r = compute_layout(tree.layout(), {0, 0, 500, 300}, LayoutOptions{});
  EXPECT_EQ(r.panes, (std::vector<TileId>{a}));
}

TEST(TileLayout, SplitterDragsTradeSpaceWithinTheMinimum) {
  struct Case {
    float delta;
    float left_width;
  };
  // 201 points: 100 + gap + 100; the minimum is 32 on each side.
  const Case cases[] = {{30, 130}, {-30, 70}, {-90, 32}, {500, 168}, {0, 100}};
  for (const Case& c : cases) {
    Tree tree("sidebar");
    const TileId a = tree.insert_pane("a");
    const TileId b = tree.insert_pane("b");
    const TileId h = tree.layout().add_linear(LinearDir::Horizontal, {a, b});
    tree.layout().set_root(h);
    const TileRect area{0, 0, 201, 50};
    const TileLayoutResult before = compute_layout(tree.layout(), area, LayoutOptions{});
    // The drag works from the layout computed before it and changes only the shares, so the rects
    // must be computed again to see the result. A delta of -90 would leave 10 points and stops at
    // 32; 500 stops at 200 - 32 = 168.
    drag_splitter(tree.layout(), before, before.splitters.at(0), c.delta, 32);
    const TileLayoutResult after = compute_layout(tree.layout(), area, LayoutOptions{});
    EXPECT_NEAR(after.rects.at(a).w, c.left_width, 1e-3) << c.delta;
    EXPECT_NEAR(after.rects.at(b).w, 200 - c.left_width, 1e-3) << c.delta;
    // The two shares trade between themselves and keep their sum: a delta of 30 gives 130 / 200 *
    // 2 = 1.3 and 0.7. Any further siblings would therefore keep their size.
    const LinearNode* n = tree.layout().linear(h);
    EXPECT_NEAR(n->share_of(a) + n->share_of(b), 2.0f, 1e-5) << c.delta;
  }
}

TEST(TileLayout, ActiveTilesAndMakeActive) {
  Tree tree("logs");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  // The right container is created first and so has the lower id. The expected lists show that the
  // order follows the children from the root down, each parent before its child, and not the ids.
  const TileId right = tree.layout().add_tabs({b, c});
  const TileId left = tree.layout().add_tabs({a});
  const TileId h = tree.layout().add_linear(LinearDir::Horizontal, {left, right});
  tree.layout().set_root(h);
  EXPECT_EQ(tree.layout().active_tiles(), (std::vector<TileId>{h, left, a, right, b}));
  tree.layout().make_active(c);
  EXPECT_EQ(tree.layout().active_tiles(), (std::vector<TileId>{h, left, a, right, c}));
  // Hiding the root hides everything below it, so no tile counts as active.
  tree.layout().set_visible(h, false);
  EXPECT_TRUE(tree.layout().active_tiles().empty());
}

TEST(TileLayout, DragAndDropMoves) {
  struct Case {
    const char* name;
    // Receives the pane ids in the order a, b, c. An index passed to move_into_tabs may equal the
    // length of the list that still holds the moved tile, as 3 does for a, and then means the end.
    std::function<void(Tree&, std::vector<TileId>&)> move;
    std::string expected;
  };
  // Each case starts from tabs[*a,b,c] (ids: a 1, b 2, c 3, tabs 4).
  const Case cases[] = {
      {"reorder to the end",
       [](Tree& t, auto& p) { t.layout().move_into_tabs(p[0], TileId{4}, 3); }, "tabs[b,c,*a]"},
      {"reorder to the front",
       [](Tree& t, auto& p) { t.layout().move_into_tabs(p[2], TileId{4}, 0); }, "tabs[*c,a,b]"},
      {"split to the right of the tabs",
       [](Tree& t, auto& p) { t.layout().move_beside(p[1], TileId{4}, DropSide::Right); },
       "h[tabs[*a,c],tabs[*b]]"},
      {"split below, then beside in the same direction joins",
       [](Tree& t, auto& p) {
         // After the first move tile 4 holds a and c, above b. Its id must survive the simplify
         // call, as the next move names it again. That move splits tile 4's share of 1 into 0.5
         // for c and 0.5 for what remains, so b keeps its half of the height.
         t.layout().move_beside(p[1], TileId{4}, DropSide::Bottom);
         t.simplify(SimplificationOptions::all_on());
         t.layout().move_beside(p[2], TileId{4}, DropSide::Top);
       },
       "v[tabs[*c]:0.5,tabs[*a]:0.5,tabs[*b]]"},
      {"a container cannot move into itself",
       [](Tree& t, auto& p) {
         // Both kinds of move get the container as its own target and must leave the tree as it
         // was; otherwise it would become its own descendant.
         t.layout().move_beside(TileId{4}, TileId{4}, DropSide::Left);
         t.layout().move_into_tabs(TileId{4}, TileId{4}, 0);
         (void)p;
       },
       "tabs[*a,b,c]"},
  };
  for (const Case& c : cases) {
    Tree tree("logs");
    // The braces insert the panes from left to right, giving ids 1 to 3, and the tabs added next
    // get 4. The moves rely on that order through their fixed TileId{4}.
    std::vector<TileId> p{tree.insert_pane("a"), tree.insert_pane("b"), tree.insert_pane("c")};
    tree.layout().set_root(tree.layout().add_tabs(p));
    c.move(tree, p);
    tree.simplify(SimplificationOptions::all_on());
    EXPECT_EQ(describe(tree), c.expected) << c.name;
    // Moving must neither lose nor duplicate a pane, even where the container it left is
    // simplified away.
    EXPECT_EQ(tree.pane_count(), 3u) << c.name;
  }
}

TEST(TileLayout, StackingTwoPanesMakesTabsInTheirPlace) {
  Tree tree("sidebar");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  tree.layout().set_root(tree.layout().add_linear(LinearDir::Vertical, {a, b, c}));
  // The first tile goes onto the second: c joins a at a's position and becomes the active tab. No
  // share is printed in the result, so the new container takes over a's share of 1.
  tree.layout().stack_with(c, a);
  tree.simplify(SimplificationOptions{});
  EXPECT_EQ(describe(tree), "v[tabs[a,*c],b]");
}

}  // namespace tile_tree_test
}  // namespace quorvil
