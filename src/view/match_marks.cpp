/*
 * Turns a line's weak references to searches into marks and hover text, with a grey for lines that
 * have none.
 */
#include "view/match_marks.h"

#include "model/search_svc.h"

namespace quorvil {

std::vector<MatchMark> match_marks(const LogLine& line) {
  std::vector<MatchMark> marks;
  for (const auto& ref : line.searches()) {
    // The locked pointer keeps the search alive while its label is read; an expired reference adds
    // no mark.
    if (const auto search = ref.lock()) {
      SearchLabel label = search->label();
      marks.push_back({label.icon, label.color, std::move(label.name)});
    }
  }
  return marks;
}

std::string match_marks_tooltip(std::span<const MatchMark> marks) {
  std::string out;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) out += " / ";
    out += marks[i].name;
  }
  return out;
}

Rgba no_match_colour(bool dark) {
  return dark ? Rgba{49, 49, 53, 255} : Rgba{200, 200, 200, 255};
}

}  // namespace quorvil
