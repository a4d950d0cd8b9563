// The Matches cell of a log table: one mark per search that matches the line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/log_line.h"
#include "model/rgba.h"

namespace quorvil {

struct MatchMark {
  char32_t icon = U'\u23FA';
  Rgba color;
  std::string name;

  bool operator==(const MatchMark&) const = default;
};

// The searches of the line that still exist, in the line's order. The list is copied
// under the line's lock and each search's label read after it is released (searches
// are locked before lines).
std::vector<MatchMark> match_marks(const LogLine& line);

// The names joined by " / ".
std::string match_marks_tooltip(std::span<const MatchMark> marks);

// The marker of a line that matches no search.
inline constexpr std::string_view kNoMatchGlyph = "\u23FA";
inline constexpr std::string_view kNoMatchTooltip = "No match";
Rgba no_match_colour(bool dark);

}  // namespace quorvil
