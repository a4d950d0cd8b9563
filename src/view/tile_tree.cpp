// Index: TileLayout: building and queries, TileLayout: activation, TileLayout: simplification,
// TileLayout: moves, compute_layout, Instances.
#include "view/tile_tree.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace quorvil {

std::string tile_label(TileId id) {
  return "#" + std::to_string(id.value);
}

// [SECTION] TileLayout: building and queries

TileId TileLayout::add_pane() {
  const TileId id = next_id();
  tiles_.emplace(id, PaneNode{});
  return id;
}

TileId TileLayout::add_tabs(std::vector<TileId> children) {
  const TileId id = next_id();
  TabsNode node;
  // Read before the move below empties `children`. A bar made without children has no active tab
  // yet.
  if (!children.empty()) node.active = children.front();
  node.children = std::move(children);
  tiles_.emplace(id, std::move(node));
  return id;
}

TileId TileLayout::add_linear(LinearDir dir, std::vector<TileId> children) {
  const TileId id = next_id();
  LinearNode node;
  node.dir = dir;
  node.children = std::move(children);
  tiles_.emplace(id, std::move(node));
  return id;
}

const TileNode* TileLayout::node(TileId id) const {
  auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : &it->second;
}

bool TileLayout::is_pane(TileId id) const {
  const TileNode* n = node(id);
  return n != nullptr && std::holds_alternative<PaneNode>(*n);
}

TabsNode* TileLayout::tabs(TileId id) {
  auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : std::get_if<TabsNode>(&it->second);
}

const TabsNode* TileLayout::tabs(TileId id) const {
  const TileNode* n = node(id);
  return n == nullptr ? nullptr : std::get_if<TabsNode>(n);
}

LinearNode* TileLayout::linear(TileId id) {
  auto it = tiles_.find(id);
  return it == tiles_.end() ? nullptr : std::get_if<LinearNode>(&it->second);
}

const LinearNode* TileLayout::linear(TileId id) const {
  const TileNode* n = node(id);
  return n == nullptr ? nullptr : std::get_if<LinearNode>(n);
}

namespace {

// Null for a pane, which cannot have children; an empty container gives an empty list instead.
const std::vector<TileId>* children_of(const TileNode& node) {
  if (const auto* t = std::get_if<TabsNode>(&node)) return &t->children;
  if (const auto* l = std::get_if<LinearNode>(&node)) return &l->children;
  return nullptr;
}

}  // namespace

// Nodes do not store their parent, so each call scans the containers, and climbing to the root
// costs one scan per level. None when no container lists the id, as for a detached tile.
std::optional<TileId> TileLayout::parent_of(TileId id) const {
  for (const auto& [pid, n] : tiles_) {
    const auto* kids = children_of(n);
    if (kids != nullptr && std::find(kids->begin(), kids->end(), id) != kids->end()) return pid;
  }
  return std::nullopt;
}

std::vector<TileId> TileLayout::ids() const {
  std::vector<TileId> out;
  out.reserve(tiles_.size());
  for (const auto& entry : tiles_) out.push_back(entry.first);
  return out;
}

std::vector<TileId> TileLayout::pane_ids() const {
  std::vector<TileId> out;
  for (const auto& [id, n] : tiles_) {
    if (std::holds_alternative<PaneNode>(n)) out.push_back(id);
  }
  return out;
}

void TileLayout::set_visible(TileId id, bool visible) {
  if (visible) {
    hidden_.erase(id);
  } else {
    hidden_.insert(id);
  }
}

void TileLayout::set_share(TileId container, TileId child, float share) {
  // Only linear containers hold shares; for any other id this does nothing.
  if (LinearNode* l = linear(container)) l->shares[child] = share;
}

// Drops just the node and its hidden mark. Child lists and root_ may still name the id, so the
// caller has to put those links right, as simplify_tile does by rebuilding the lists.
bool TileLayout::remove(TileId id) {
  hidden_.erase(id);
  return tiles_.erase(id) != 0;
}

// A tile counts as within itself, so the moves that refuse a target within the tile also refuse a
// tile dropped on itself.
bool TileLayout::is_within(TileId inner, TileId outer) const {
  for (std::optional<TileId> at = inner; at; at = parent_of(*at)) {
    if (*at == outer) return true;
  }
  return false;
}

// [SECTION] TileLayout: activation

void TileLayout::append_child(TileId container, TileId child, bool activate) {
  // Even with `activate` false the child becomes active when the bar had no active tab. A pane or
  // an unknown id takes no child, and the call does nothing.
  if (TabsNode* t = tabs(container)) {
    t->children.push_back(child);
    if (activate || !t->active) t->active = child;
  } else if (LinearNode* l = linear(container)) {
    l->children.push_back(child);
  }
}

// Climbs from the tile to the top and makes each tab bar on the way point at the child the path
// came through, so nested bars all lead to the tile. `child` stays one step below `p` and passes
// through linear containers too.
void TileLayout::make_active(TileId tile) {
  TileId child = tile;
  for (std::optional<TileId> p = parent_of(tile); p; p = parent_of(*p)) {
    if (TabsNode* t = tabs(*p)) t->active = child;
    child = *p;
  }
}

// Walks depth first from the root: a tab bar leads only to its active child, a linear container to
// all its children. A hidden tile is left out together with everything below it.
std::vector<TileId> TileLayout::active_tiles() const {
  std::vector<TileId> out;
  if (!root_ || !contains(*root_) || !is_visible(*root_)) return out;
  std::vector<TileId> stack{*root_};
  while (!stack.empty()) {
    const TileId id = stack.back();
    stack.pop_back();
    const TileNode* n = node(id);
    if (n == nullptr || !is_visible(id)) continue;
    out.push_back(id);
    if (const auto* t = std::get_if<TabsNode>(n)) {
      if (t->active) stack.push_back(*t->active);
    } else if (const auto* l = std::get_if<LinearNode>(n)) {
      // Pushed in reverse, so that the stack hands the children back in list order.
      for (auto it = l->children.rbegin(); it != l->children.rend(); ++it) stack.push_back(*it);
    }
  }
  return out;
}

// [SECTION] TileLayout: simplification

std::optional<TileId> TileLayout::simplify_tile(TileId id, const SimplificationOptions& o) {
  // Works from the leaves up and returns the id that now stands in this tile's place: its own,
  // that of its only child when the container was pruned, or none when nothing is left. The caller
  // must put that id in its own links.
  auto it = tiles_.find(id);
  if (it == tiles_.end()) return std::nullopt;
  if (std::holds_alternative<PaneNode>(it->second)) return id;

  if (std::holds_alternative<TabsNode>(it->second)) {
    // A copy, because the recursion below can remove nodes from tiles_ and add new ones while this
    // list is walked.
    const TabsNode before = std::get<TabsNode>(it->second);
    std::vector<TileId> kids;
    std::optional<TileId> active;
    for (TileId c : before.children) {
      const std::optional<TileId> r = simplify_tile(c, o);
      if (!r || std::find(kids.begin(), kids.end(), *r) != kids.end()) continue;
      kids.push_back(*r);
      // The active mark follows a child to the id that replaced it; when the active child is gone,
      // the first remaining one takes over.
      if (before.active == c) active = *r;
    }
    if (!active && !kids.empty()) active = kids.front();
    if (kids.empty() && o.prune_empty_tabs) {
      remove(id);
      return std::nullopt;
    }
    // With all_panes_must_have_tabs, a bar around a single pane stays, or the pane would lose its
    // tab. A bar around a single container is still pruned.
    if (kids.size() == 1 && o.prune_single_child_tabs &&
        !(o.all_panes_must_have_tabs && is_pane(kids.front()))) {
      remove(id);
      return kids.front();
    }
    // Looked up afresh, since the recursion may have changed tiles_ after `it` was found.
    TabsNode& t = std::get<TabsNode>(tiles_.at(id));
    t.children = std::move(kids);
    t.active = active;
    return id;
  }

  const LinearNode before = std::get<LinearNode>(it->second);
  LinearNode after;
  after.dir = before.dir;
  for (TileId c : before.children) {
    std::optional<TileId> r = simplify_tile(c, o);
    if (!r || std::find(after.children.begin(), after.children.end(), *r) != after.children.end()) {
      continue;
    }
    // The share is filed under the child's old id, which *r need not be any more.
    const float share = before.share_of(c);
    if (o.all_panes_must_have_tabs && is_pane(*r)) r = add_tabs({*r});
    const LinearNode* inner = linear(*r);
    if (o.join_nested_linear_containers && inner != nullptr && inner->dir == before.dir) {
      // The grandchildren divide the share their container had: a share of 2 with inner shares 1
      // and 3 gives them 0.5 and 1.5. When the inner shares add up to 0, there is no ratio to keep
      // and each takes the full share.
      float sum = 0;
      for (TileId g : inner->children) sum += inner->share_of(g);
      for (TileId g : inner->children) {
        after.children.push_back(g);
        after.shares[g] = sum > 0 ? share * inner->share_of(g) / sum : share;
      }
      // Only the emptied container goes; its children now belong to `after`. This must follow the
      // loops, which read through `inner`.
      remove(*r);
      continue;
    }
    after.children.push_back(*r);
    after.shares[*r] = share;
  }
  if (after.children.empty() && o.prune_empty_containers) {
    remove(id);
    return std::nullopt;
  }
  if (after.children.size() == 1 && o.prune_single_child_containers) {
    remove(id);
    return after.children.front();
  }
  std::get<LinearNode>(tiles_.at(id)) = std::move(after);
  return id;
}

std::vector<TileId> TileLayout::simplify(const SimplificationOptions& options) {
  if (root_) {
    std::optional<TileId> r = simplify_tile(*root_, options);
    // simplify_tile wraps only panes that sit in a linear container, so a pane left as the root is
    // wrapped here.
    if (r && options.all_panes_must_have_tabs && is_pane(*r)) r = add_tabs({*r});
    root_ = r;
  }
  // Whatever the root no longer reaches goes.
  std::set<TileId> reachable;
  std::vector<TileId> stack;
  if (root_) stack.push_back(*root_);
  while (!stack.empty()) {
    const TileId id = stack.back();
    stack.pop_back();
    const TileNode* n = node(id);
    // A tile already reached is not expanded again, so the walk ends even if a tile is listed
    // twice.
    if (n == nullptr || !reachable.insert(id).second) continue;
    if (const auto* kids = children_of(*n)) stack.insert(stack.end(), kids->begin(), kids->end());
  }
  // Collects only what this sweep drops; containers pruned by simplify_tile were erased before and
  // are not among the returned ids.
  std::vector<TileId> removed;
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (reachable.count(it->first) != 0) {
      ++it;
      continue;
    }
    removed.push_back(it->first);
    hidden_.erase(it->first);
    it = tiles_.erase(it);
  }
  return removed;
}

// [SECTION] TileLayout: moves

void TileLayout::detach(TileId id) {
  // Unlinks the tile from its container or from the root but keeps its node, so that a move can
  // link it elsewhere. Until that happens nothing leads to it, and simplify would drop it.
  for (auto& [pid, n] : tiles_) {
    if (auto* t = std::get_if<TabsNode>(&n)) {
      auto pos = std::find(t->children.begin(), t->children.end(), id);
      if (pos == t->children.end()) continue;
      const auto index = static_cast<std::size_t>(pos - t->children.begin());
      t->children.erase(pos);
      if (t->active == id) {
        if (t->children.empty()) {
          t->active.reset();
        } else {
          // The left neighbour takes over, or the new first tab when the first one left: in A B C
          // with B active, detaching B activates A.
          t->active = t->children[index == 0 ? 0 : index - 1];
        }
      }
    } else if (auto* l = std::get_if<LinearNode>(&n)) {
      auto pos = std::find(l->children.begin(), l->children.end(), id);
      if (pos == l->children.end()) continue;
      l->children.erase(pos);
      l->shares.erase(id);
    }
  }
  if (root_ == id) root_.reset();
}

void TileLayout::replace_child(TileId old_child, TileId new_child) {
  if (root_ == old_child) {
    root_ = new_child;
    return;
  }
  const std::optional<TileId> p = parent_of(old_child);
  if (!p) return;
  if (TabsNode* t = tabs(*p)) {
    std::replace(t->children.begin(), t->children.end(), old_child, new_child);
    if (t->active == old_child) t->active = new_child;
  } else if (LinearNode* l = linear(*p)) {
    std::replace(l->children.begin(), l->children.end(), old_child, new_child);
    // The new child inherits the share, so its siblings keep their proportions. The old entry is
    // erased last because share_of still has to read it.
    l->shares[new_child] = l->share_of(old_child);
    l->shares.erase(old_child);
  }
}

void TileLayout::move_into_tabs(TileId tile, TileId tabs_container, std::size_t index) {
  // Moving a container into a bar inside itself would make a cycle, so it is refused along with
  // unknown tiles and targets that are not tab bars.
  if (!contains(tile) || tabs(tabs_container) == nullptr || is_within(tabs_container, tile)) return;
  TabsNode* t = tabs(tabs_container);
  // Moving within the same bar: the index counts the bar without the tile.
  auto pos = std::find(t->children.begin(), t->children.end(), tile);
  // In A B C, moving A to index 2 lowers the index to 1, because A's own place comes before it;
  // the bar becomes B A C.
  if (pos != t->children.end() && static_cast<std::size_t>(pos - t->children.begin()) < index)
    --index;
  detach(tile);
  t = tabs(tabs_container);
  // An index past the end appends; detaching may also have shortened this very list.
  index = std::min(index, t->children.size());
  t->children.insert(t->children.begin() + static_cast<std::ptrdiff_t>(index), tile);
  t->active = tile;
}

void TileLayout::move_beside(TileId tile, TileId target, DropSide side) {
  if (!contains(tile) || !contains(target) || is_within(target, tile)) return;
  detach(tile);
  const LinearDir dir = side == DropSide::Left || side == DropSide::Right ? LinearDir::Horizontal
                                                                          : LinearDir::Vertical;
  const bool after = side == DropSide::Right || side == DropSide::Bottom;
  const std::optional<TileId> p = parent_of(target);
  // A parent that already runs in the wanted direction takes the tile directly, with no extra
  // nesting.
  if (LinearNode* l = p ? linear(*p) : nullptr; l != nullptr && l->dir == dir) {
    auto pos = std::find(l->children.begin(), l->children.end(), target);
    // The two divide the space the target had: a share of 2 becomes 1 and 1, and the other
    // children keep theirs.
    const float half = l->share_of(target) / 2;
    l->shares[target] = half;
    l->shares[tile] = half;
    l->children.insert(after ? pos + 1 : pos, tile);
    return;
  }
  // A tab bar, a container running the other way or no parent at all calls for a new container
  // around the two. It starts without stored shares.
  const TileId split =
      add_linear(dir, after ? std::vector{target, tile} : std::vector{tile, target});
  replace_child(target, split);
}

void TileLayout::stack_with(TileId tile, TileId target) {
  if (tile == target || !contains(tile) || !contains(target) || is_within(target, tile)) return;
  // A target that is a tab bar takes the tile as its last tab; otherwise the two go into a new
  // bar.
  if (tabs(target) != nullptr) {
    move_into_tabs(tile, target, tabs(target)->children.size());
    return;
  }
  detach(tile);
  const TileId stack = add_tabs({target, tile});
  replace_child(target, stack);
  // add_tabs made its first child, the target, active; the tile just moved should show instead.
  tabs(stack)->active = tile;
}

// [SECTION] compute_layout

namespace {

// Gives `id` the rectangle `r` and recursively divides it among the children, adding to `out` in
// the order visited. A hidden or unknown tile gets no rectangle, nor does it pass one on to its
// children.
void lay_out(const TileLayout& layout, TileId id, TileRect r, const LayoutOptions& o,
             TileLayoutResult& out) {
  const TileNode* n = layout.node(id);
  if (n == nullptr || !layout.is_visible(id)) return;
  out.rects[id] = r;
  if (std::holds_alternative<PaneNode>(*n)) {
    out.panes.push_back(id);
    return;
  }
  if (const auto* t = std::get_if<TabsNode>(n)) {
    // A rectangle lower than the bar goes to the bar whole, leaving the content a height of 0
    // instead of a negative one.
    TabBarLayout bar{id, TileRect{r.x, r.y, r.w, std::min(o.tab_bar_height, r.h)}, {}};
    std::optional<TileId> shown;
    for (TileId c : t->children) {
      if (!layout.contains(c) || !layout.is_visible(c)) continue;
      bar.tabs.push_back(c);
      // The first visible tab stands in until the active one turns up, so a hidden active tab does
      // not leave the area blank. The tree's own active mark is not changed.
      if (!shown || c == t->active) shown = c;
    }
    out.tab_bars.push_back(bar);
    if (shown) {
      const float top = std::min(o.tab_bar_height, r.h);
      lay_out(layout, *shown, TileRect{r.x, r.y + top, r.w, r.h - top}, o, out);
    }
    return;
  }
  const auto& l = std::get<LinearNode>(*n);
  std::vector<TileId> shown;
  for (TileId c : l.children) {
    if (layout.contains(c) && layout.is_visible(c)) shown.push_back(c);
  }
  // Also keeps the unsigned shown.size() - 1 below from wrapping round.
  if (shown.empty()) return;
  const bool horizontal = l.dir == LinearDir::Horizontal;
  const float length = horizontal ? r.w : r.h;
  const float gaps = o.gap * static_cast<float>(shown.size() - 1);
  const float space = std::max(0.0f, length - gaps);
  float sum = 0;
  for (TileId c : shown) sum += std::max(0.0f, l.share_of(c));
  float at = horizontal ? r.x : r.y;
  // A width of 204 with a gap of 4 and shares 1 and 3 leaves 200 to divide: the children get 50
  // and 150, and the splitter lies from 50 to 54. Negative shares count as 0, and if all are 0 the
  // space is divided evenly.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const float share = std::max(0.0f, l.share_of(shown[i]));
    const float size = sum > 0 ? space * share / sum : space / static_cast<float>(shown.size());
    const TileRect child = horizontal ? TileRect{at, r.y, size, r.h} : TileRect{r.x, at, r.w, size};
    lay_out(layout, shown[i], child, o, out);
    at += size;
    if (i + 1 < shown.size()) {
      const TileRect gap =
          horizontal ? TileRect{at, r.y, o.gap, r.h} : TileRect{r.x, at, r.w, o.gap};
      // The splitter names the two visible neighbours, so hidden children between them are passed
      // over.
      out.splitters.push_back(SplitterLayout{id, l.dir, shown[i], shown[i + 1], gap});
      at += o.gap;
    }
  }
}

}  // namespace

TileLayoutResult compute_layout(const TileLayout& layout, TileRect area,
                                const LayoutOptions& options) {
  TileLayoutResult out;
  if (layout.root()) lay_out(layout, *layout.root(), area, options, out);
  return out;
}

void drag_splitter(TileLayout& layout, const TileLayoutResult& result,
                   const SplitterLayout& splitter, float delta, float min_size) {
  LinearNode* l = layout.linear(splitter.container);
  auto a = result.rects.find(splitter.before);
  auto b = result.rects.find(splitter.after);
  // `result` is from an earlier layout; if the container is gone or either tile has no rectangle
  // there, the drag changes nothing.
  if (l == nullptr || a == result.rects.end() || b == result.rects.end()) return;
  const bool horizontal = splitter.dir == LinearDir::Horizontal;
  const float size_a = horizontal ? a->second.w : a->second.h;
  const float size_b = horizontal ? b->second.w : b->second.h;
  const float both = size_a + size_b;
  if (both <= 0) return;
  float new_a = size_a + delta;
  // When the pair cannot hold two tiles of min_size, the clamp's bounds would cross, so the sizes
  // are only kept from going negative.
  if (both >= 2 * min_size) {
    new_a = std::clamp(new_a, min_size, both - min_size);
  } else {
    new_a = std::clamp(new_a, 0.0f, both);
  }
  // Only these two shares change and their sum stays, so the other children keep their sizes.
  // Sizes 300 and 100 with shares 3 and 1, a delta of 50 and a min_size of 80 give new_a = 320,
  // hence shares 3.2 and 0.8.
  const float pair = l->share_of(splitter.before) + l->share_of(splitter.after);
  l->shares[splitter.before] = pair * new_a / both;
  l->shares[splitter.after] = pair - l->shares[splitter.before];
}

// [SECTION] Instances

std::uint64_t next_tile_tree_instance() {
  // One counter for the whole process, atomic so that concurrent callers get different numbers;
  // the first is 1.
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace quorvil
