// Case folding of whole texts for filters typed by the user.
#pragma once

#include <string>
#include <string_view>

namespace quorvil {

// The text in lower case by Unicode's rules without language-specific ones (no Turkish
// dotless i). Bytes that are not UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace quorvil
