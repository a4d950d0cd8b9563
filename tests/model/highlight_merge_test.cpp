#include "model/highlight_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace quorvil {
namespace highlight_merge_test {

// The rule as written: each new span cuts itself out of the spans before it (the pieces
// take the cut span's place), then joins the end; finally a stable sort by start.
std::vector<SearchSpan> reference_merge(const std::vector<std::vector<MatchSpan>>& per_search) {
  std::vector<SearchSpan> list;
  for (uint32_t s = 0; s < per_search.size(); ++s) {
    for (const MatchSpan& m : per_search[s]) {
      const SearchSpan added{s, m.start, m.end};
      std::vector<SearchSpan> next;
      for (const SearchSpan& old : list) {
        const bool overlaps = !(old.end <= added.start || added.end <= old.start);
        if (!overlaps) {
          next.push_back(old);
          continue;
        }
        if (old.start < added.start) next.push_back({old.search, old.start, added.start});
        if (added.end < old.end) next.push_back({old.search, added.end, old.end});
      }
      next.push_back(added);
      list = std::move(next);
    }
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const SearchSpan& a, const SearchSpan& b) { return a.start < b.start; });
  return list;
}

std::vector<SearchSpan> merge(const std::vector<std::vector<MatchSpan>>& per_search) {
  return merge_search_spans(per_search);
}

TEST(MergeSearchSpans, WorkedExamples) {
  struct Case {
    const char* what;
    std::vector<std::vector<MatchSpan>> input;
    std::vector<SearchSpan> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {{}, {}}, {}},
      {"one search keeps its spans", {{{0, 2}, {4, 6}}}, {{0, 0, 2}, {0, 4, 6}}},
      // "error": the earlier search matches all five letters, the later one "err".
      {"later search wins the overlap", {{{0, 5}}, {{0, 3}}}, {{1, 0, 3}, {0, 3, 5}}},
      {"a later span inside an earlier one splits it",
       {{{0, 10}}, {{3, 5}}},
       {{0, 0, 3}, {1, 3, 5}, {0, 5, 10}}},
      {"a later span covering an earlier one removes it", {{{3, 5}}, {{0, 10}}}, {{1, 0, 10}}},
      {"touching spans do not cut each other", {{{0, 3}}, {{3, 6}}}, {{0, 0, 3}, {1, 3, 6}}},
      {"an empty match inside an earlier span cuts it in two",
       {{{0, 4}}, {{2, 2}}},
       {{0, 0, 2}, {0, 2, 4}, {1, 2, 2}}},
      {"an empty match inside a later span vanishes", {{{2, 2}}, {{0, 4}}}, {{1, 0, 4}}},
      {"an empty match at a later span's start stays before it",
       {{{2, 2}}, {{2, 4}}},
       {{0, 2, 2}, {1, 2, 4}}},
      {"three searches",
       {{{0, 10}}, {{3, 5}}, {{4, 8}}},
       {{0, 0, 3}, {1, 3, 4}, {2, 4, 8}, {0, 8, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reference_merge(c.input), c.expected) << c.what;
    EXPECT_EQ(merge(c.input), c.expected) << c.what;
  }
}

// Random searches over a short text, with empty matches and touching spans, so that
// every tie and cut the rule knows shows up.
std::vector<MatchSpan> random_matches(std::mt19937& rng, std::size_t length) {
  std::vector<MatchSpan> out;
  std::size_t pos = std::uniform_int_distribution<std::size_t>(0, 3)(rng);
  while (pos <= length) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    std::size_t len = 0;
    if (kind >= 3) len = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
    if (pos + len > length) break;
    out.push_back({pos, pos + len});
    pos += len + std::uniform_int_distribution<std::size_t>(len == 0 ? 1 : 0, 5)(rng);
  }
  return out;
}

TEST(MergeSearchSpans, AgreesWithTheReferenceOnRandomInput) {
  std::mt19937 rng(20240501);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
    const int searches = std::uniform_int_distribution<int>(1, 5)(rng);
    std::vector<std::vector<MatchSpan>> input;
    for (int s = 0; s < searches; ++s) {
      input.push_back(std::uniform_int_distribution<int>(0, 5)(rng) == 0
                          ? std::vector<MatchSpan>{}
                          : random_matches(rng, length));
    }
    ASSERT_EQ(merge(input), reference_merge(input)) << "round " << round;
  }
}

TEST(MergeSearchSpans, ALineOfOneCharacterMatchesStaysLinear) {
  // "." over an 8 KB line under a search for the whole line and one for every other
  // character: the cut-one-by-one form needs tens of millions of steps here.
  constexpr std::size_t kLength = 8192;
  std::vector<std::vector<MatchSpan>> input(3);
  input[0].push_back({0, kLength});
  for (std::size_t i = 0; i < kLength; ++i) input[1].push_back({i, i + 1});
  for (std::size_t i = 0; i < kLength; i += 2) input[2].push_back({i, i + 1});
  const auto merged = merge(input);
  ASSERT_EQ(merged.size(), kLength);
  for (std::size_t i = 0; i < kLength; ++i) {
    EXPECT_EQ(merged[i], (SearchSpan{i % 2 == 0 ? 2u : 1u, i, i + 1}));
  }
}

}  // namespace highlight_merge_test
}  // namespace quorvil
