#include "model/highlight_merge.h"

#include <algorithm>
#include <limits>

namespace quorvil {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

struct Item {
  std::size_t start;
  std::size_t end;
  uint32_t search;
};

struct EmptyAt {
  std::size_t boundary;
  uint32_t rank;
};

}  // namespace

std::vector<SearchSpan> merge_search_spans(std::span<const std::vector<MatchSpan>> per_search) {
  // Items in the order the rule takes them; an item's rank is its position here.
  std::vector<Item> items;
  std::size_t total = 0;
  std::size_t searches_with_spans = 0;
  for (const auto& spans : per_search) {
    total += spans.size();
    if (!spans.empty()) ++searches_with_spans;
  }
  if (total == 0) return {};
  if (searches_with_spans == 1) {
    // One search's matches never overlap each other: nothing to cut.
    std::vector<SearchSpan> out;
    out.reserve(total);
    for (uint32_t s = 0; s < per_search.size(); ++s) {
      for (const MatchSpan& m : per_search[s]) out.push_back({s, m.start, m.end});
    }
    return out;
  }
  items.reserve(total);
  for (uint32_t s = 0; s < per_search.size(); ++s) {
    for (const MatchSpan& m : per_search[s]) items.push_back({m.start, m.end, s});
  }

  std::vector<std::size_t> bounds;
  bounds.reserve(2 * total);
  for (const Item& it : items) {
    bounds.push_back(it.start);
    bounds.push_back(it.end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  const std::size_t nb = bounds.size();
  auto boundary = [&](std::size_t pos, std::size_t from) {
    return static_cast<std::size_t>(
        std::lower_bound(bounds.begin() + static_cast<std::ptrdiff_t>(from), bounds.end(), pos) -
        bounds.begin());
  };

  // owner[j]: the latest span covering segment [bounds[j], bounds[j+1]).
  // inner[j]: the latest span with bounds[j] strictly inside it; an empty match there
  // survives only when it came after that span.
  std::vector<uint32_t> owner(nb - 1, kNone);
  std::vector<uint32_t> inner(nb, kNone);
  std::vector<EmptyAt> empties;
  for (uint32_t rank = 0; rank < items.size(); ++rank) {
    const Item& it = items[rank];
    const std::size_t j0 = boundary(it.start, 0);
    if (it.start == it.end) {
      empties.push_back({j0, rank});
      continue;
    }
    const std::size_t j1 = boundary(it.end, j0);
    std::fill(owner.begin() + static_cast<std::ptrdiff_t>(j0),
              owner.begin() + static_cast<std::ptrdiff_t>(j1), rank);
    if (j1 > j0 + 1) {
      std::fill(inner.begin() + static_cast<std::ptrdiff_t>(j0) + 1,
                inner.begin() + static_cast<std::ptrdiff_t>(j1), rank);
    }
  }

  // An empty match cuts every earlier span it lies strictly inside in two, and is itself
  // cut away by a later span that has it strictly inside.
  std::erase_if(empties, [&](const EmptyAt& e) {
    return inner[e.boundary] != kNone && inner[e.boundary] > e.rank;
  });
  std::stable_sort(empties.begin(), empties.end(),
                   [](const EmptyAt& a, const EmptyAt& b) { return a.boundary < b.boundary; });
  std::vector<uint8_t> split(nb, 0);
  for (const EmptyAt& e : empties) split[e.boundary] = 1;

  // A span's pieces are the runs of segments it owns, broken where a surviving empty
  // match cut it. At one boundary the pieces and empty matches that start there go in
  // rank order, which is the order the cut-one-by-one rule leaves them in.
  std::vector<SearchSpan> out;
  out.reserve(nb + empties.size());
  std::size_t e = 0;
  for (std::size_t j = 0; j < nb; ++j) {
    bool piece = false;
    uint32_t piece_rank = kNone;
    std::size_t k = j;
    if (j + 1 < nb && owner[j] != kNone && (j == 0 || owner[j - 1] != owner[j] || split[j])) {
      piece = true;
      piece_rank = owner[j];
      k = j + 1;
      while (k + 1 < nb && owner[k] == piece_rank && split[k] == 0) ++k;
    }
    while (e < empties.size() && empties[e].boundary == j) {
      if (piece && piece_rank < empties[e].rank) {
        out.push_back({items[piece_rank].search, bounds[j], bounds[k]});
        piece = false;
      }
      out.push_back({items[empties[e].rank].search, bounds[j], bounds[j]});
      ++e;
    }
    if (piece) out.push_back({items[piece_rank].search, bounds[j], bounds[k]});
  }
  return out;
}

}  // namespace quorvil
