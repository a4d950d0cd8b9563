// Merging the matches of several searches over one text into non-overlapping spans.
//
// The rule: spans are taken search by search (in the line's search order), each search's
// matches left to right; every new span cuts itself out of the spans taken before it, so
// where matches overlap the later one wins and the earlier one keeps what is left on
// either side. The result is sorted by start; spans of equal start (only empty matches
// can share a start with another span) keep the order in which their searches came.
//
// A search for "." on a long line has a match per character, so the cut-one-by-one form
// of the rule would be quadratic. merge_search_spans works on the distinct span
// boundaries instead: each span claims the segments between its boundaries (a later span
// overwrites an earlier claim), which costs at most (searches x boundaries) steps, and
// the claims are read back into runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/regex.h"

namespace quorvil {

struct SearchSpan {
  uint32_t search = 0;  // index into the caller's list of searches
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const SearchSpan&) const = default;
};

// `per_search[i]` holds the matches of search i, left to right and not overlapping each
// other (empty matches allowed).
std::vector<SearchSpan> merge_search_spans(std::span<const std::vector<MatchSpan>> per_search);

}  // namespace quorvil
