// Upper and lower case of whole texts by the full Unicode mappings, for names shown
// and matched without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace quorvil {

// The first character replaced by its full upper-case mapping ("ß" gives "SS"); the
// rest unchanged. Invalid UTF-8 at the start leaves the text as it is.
std::string capitalize_first(std::string_view text);

// The whole text in its full lower-case mapping (not ASCII only: "ÄPFEL" gives "äpfel",
// and the root locale's rules, so "I" gives "i"). Bytes that are not UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace quorvil
