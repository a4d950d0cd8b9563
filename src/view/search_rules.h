// The rules of the search bar, the findings windows and the saved-search picker that
// need no window: the pattern a typed text becomes, a search window's title, and the
// picker's name filter.
#pragma once

#include <string>
#include <string_view>

namespace quorvil {

// The regular expression of a text typed in the search box. In regex mode the text as
// typed; otherwise every character of "\+*?^$()[]{}|." gets a backslash before it
// (the backslash first, so the added ones are not doubled) and "(?i)" goes in front:
// the text is found literally, in any letter case.
std::string build_search_pattern(std::string_view text, bool regex_search);

// The title of a search's findings window: its name, or, for a search renamed to
// nothing, its expression (a window needs a title the user can tell apart).
std::string search_window_title(std::string_view name, std::string_view query);

// The picker lists a saved search when its name contains the filter, both in lower
// case (whole Unicode case mapping); an empty filter lists every search.
bool name_matches_filter(std::string_view name, std::string_view filter);

}  // namespace quorvil
