// Tiles: the pane layout of the side panel, the log tabs and the inside of a
// log tab. A tree of tiles; a tile is a pane or a container, and a container is
// either tabs (children of which one is shown) or linear (children side by side
// or stacked, each with a share of the space). This file is the structure and
// its maths only: layout into rectangles, splitter drags, simplification,
// visibility and the moves of drag and drop. ui/tiles draws it.
//
// Index: Tiles and containers, TileLayout, Layout, TileTree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvil {

// [SECTION] Tiles and containers

// Ids count from 1 in each tree.
struct TileId {
  std::uint64_t value = 0;
  auto operator<=>(const TileId&) const = default;
};

// "#3", as the tab close record writes it.
std::string tile_label(TileId id);

enum class LinearDir : std::uint8_t { Horizontal, Vertical };

struct TabsNode {
  std::vector<TileId> children;
  std::optional<TileId> active;
};

struct LinearNode {
  LinearDir dir = LinearDir::Horizontal;
  std::vector<TileId> children;
  std::map<TileId, float> shares;  // a child without an entry has share 1

  float share_of(TileId child) const {
    auto it = shares.find(child);
    return it == shares.end() ? 1.0f : it->second;
  }
};

struct PaneNode {};

using TileNode = std::variant<PaneNode, TabsNode, LinearNode>;

// The clean-up a tree runs before each drawing.
struct SimplificationOptions {
  bool prune_empty_tabs = true;
  bool prune_empty_containers = true;
  bool prune_single_child_tabs = true;
  bool prune_single_child_containers = true;
  bool all_panes_must_have_tabs = false;
  bool join_nested_linear_containers = true;

  static SimplificationOptions all_on() {
    SimplificationOptions o;
    o.all_panes_must_have_tabs = true;
    return o;
  }
};

// Where a dragged tile lands next to another.
enum class DropSide : std::uint8_t { Left, Right, Top, Bottom };

// [SECTION] TileLayout

class TileLayout {
 public:
  TileId add_pane();
  // The first child is the active one.
  TileId add_tabs(std::vector<TileId> children);
  TileId add_linear(LinearDir dir, std::vector<TileId> children);

  std::optional<TileId> root() const { return root_; }
  void set_root(std::optional<TileId> root) { root_ = root; }

  bool contains(TileId id) const { return tiles_.count(id) != 0; }
  bool empty() const { return tiles_.empty(); }
  std::size_t size() const { return tiles_.size(); }
  const TileNode* node(TileId id) const;
  bool is_pane(TileId id) const;
  TabsNode* tabs(TileId id);
  const TabsNode* tabs(TileId id) const;
  LinearNode* linear(TileId id);
  const LinearNode* linear(TileId id) const;
  // The container whose children name `id`.
  std::optional<TileId> parent_of(TileId id) const;
  // Every tile id, ascending.
  std::vector<TileId> ids() const;
  std::vector<TileId> pane_ids() const;

  // Hidden tiles take no space and show no tab; they stay in the tree.
  bool is_visible(TileId id) const { return hidden_.count(id) == 0; }
  void set_visible(TileId id, bool visible);

  void set_share(TileId container, TileId child, float share);

  // Takes the tile out of the store. Containers that name it keep doing so
  // until the next simplification, which drops the name.
  bool remove(TileId id);

  // Appends to a tabs or linear container; a tabs container can make it active.
  void append_child(TileId container, TileId child, bool activate);
  // Shows `tile`: every tabs container on the path from the root to it switches
  // to the child on that path.
  void make_active(TileId tile);
  // The tiles shown, from the root down: each visible tile before its children,
  // a tabs container's active child only, every visible child of a linear one.
  std::vector<TileId> active_tiles() const;

  // Drops names of removed tiles, prunes as `options` say, then removes every
  // tile no longer reachable from the root. Returns the ids removed.
  std::vector<TileId> simplify(const SimplificationOptions& options);

  // Drag and drop: into a tabs container at `index` (made active), or beside
  // `target`, splitting its place in two.
  void move_into_tabs(TileId tile, TileId tabs_container, std::size_t index);
  void move_beside(TileId tile, TileId target, DropSide side);
  // Puts `target` and `tile` into one new tabs container where `target` was.
  void stack_with(TileId tile, TileId target);

  // True when `inner` is `outer` or lies below it.
  bool is_within(TileId inner, TileId outer) const;

 private:
  TileId next_id() { return TileId{++last_id_}; }
  std::optional<TileId> simplify_tile(TileId id, const SimplificationOptions& options);
  void detach(TileId id);
  void replace_child(TileId old_child, TileId new_child);

  std::uint64_t last_id_ = 0;
  std::map<TileId, TileNode> tiles_;
  std::optional<TileId> root_;
  std::set<TileId> hidden_;
};

// [SECTION] Layout

struct TileRect {
  float x = 0, y = 0, w = 0, h = 0;
  float right() const { return x + w; }
  float bottom() const { return y + h; }
  bool contains(float px, float py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }
  bool operator==(const TileRect&) const = default;
};

struct LayoutOptions {
  float tab_bar_height = 24;
  float gap = 1;        // between the tiles of a linear container
  float min_size = 32;  // a splitter drag leaves each side at least this
};

struct TabBarLayout {
  TileId container;
  TileRect rect;
  std::vector<TileId> tabs;  // the visible children, in order
};

struct SplitterLayout {
  TileId container;
  LinearDir dir = LinearDir::Horizontal;
  TileId before, after;  // the children on either side
  TileRect rect;         // the gap between them
};

struct TileLayoutResult {
  std::map<TileId, TileRect> rects;  // every tile shown (a tabs container's includes its bar)
  std::vector<TabBarLayout> tab_bars;
  std::vector<SplitterLayout> splitters;
  std::vector<TileId> panes;  // the panes shown, in drawing order
};

TileLayoutResult compute_layout(const TileLayout& layout, TileRect area,
                                const LayoutOptions& options);

// Moves a splitter by `delta` points: the two children beside it trade space,
// neither below `min_size`; their shares keep their sum.
void drag_splitter(TileLayout& layout, const TileLayoutResult& result,
                   const SplitterLayout& splitter, float delta, float min_size);

// [SECTION] TileTree

// A new instance number for each tree, so that two trees with the same id text
// (every log tab's inner tree) keep their widgets apart.
std::uint64_t next_tile_tree_instance();

// The structure with the panes of its pane tiles. `P` is how the tree holds a
// pane: an owned pointer, or a shared one where the pane has a second owner.
template <class P>
class TileTree {
 public:
  explicit TileTree(std::string id) : id_(std::move(id)), instance_(next_tile_tree_instance()) {}
  TileTree(TileTree&&) noexcept = default;
  TileTree& operator=(TileTree&&) noexcept = default;

  const std::string& id() const { return id_; }
  std::uint64_t instance() const { return instance_; }
  TileLayout& layout() { return layout_; }
  const TileLayout& layout() const { return layout_; }

  TileId insert_pane(P pane) {
    const TileId id = layout_.add_pane();
    panes_.emplace(id, std::move(pane));
    return id;
  }

  P* pane(TileId id) {
    auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : &it->second;
  }

  // Takes a tile out; a pane tile hands its pane back to the caller.
  std::optional<P> remove(TileId id) {
    layout_.remove(id);
    auto it = panes_.find(id);
    if (it == panes_.end()) return std::nullopt;
    std::optional<P> out(std::move(it->second));
    panes_.erase(it);
    return out;
  }

  // Simplifies the structure; the panes of removed tiles are handed back.
  std::vector<P> simplify(const SimplificationOptions& options) {
    std::vector<P> dropped;
    for (TileId id : layout_.simplify(options)) {
      auto it = panes_.find(id);
      if (it == panes_.end()) continue;
      dropped.push_back(std::move(it->second));
      panes_.erase(it);
    }
    return dropped;
  }

  std::size_t pane_count() const { return panes_.size(); }

  // Drops every tile and pane, newest pane first.
  void clear() {
    while (!panes_.empty()) panes_.erase(std::prev(panes_.end()));
    layout_ = TileLayout{};
  }

 private:
  std::string id_;
  std::uint64_t instance_;
  TileLayout layout_;
  std::map<TileId, P> panes_;
};

}  // namespace quorvil
