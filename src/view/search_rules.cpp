/*
 * Builds the strings and the yes-or-no answer that searching by typed text needs; the functions
 * keep no state and do not call one another.
 */
#include "view/search_rules.h"

#include "model/text_case.h"

namespace quorvil {

std::string build_search_pattern(std::string_view text, bool regex_search) {
  if (regex_search) return std::string(text);
  constexpr std::string_view kSpecial = "\\+*?^$()[]{}|.";
  std::string out = "(?i)";
  // Room for the worst case, in which every character gets a backslash.
  out.reserve(out.size() + text.size() * 2);
  // One pass gives what replacing each character in turn, backslash first, gives.
  for (const char c : text) {
    // Typed text "a.b" becomes "(?i)a\.b", so the dot matches only a dot.
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string search_window_title(std::string_view name, std::string_view query) {
  if (!name.empty()) return std::string(name);
  if (!query.empty()) return std::string(query);
  return "Search";
}

bool name_matches_filter(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  return lower_case(name).find(lower_case(filter)) != std::string::npos;
}

}  // namespace quorvil
