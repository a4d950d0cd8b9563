// Opening a web page in the user's browser: `xdg-open` with the address as its
// one argument, through the child-process layer (no shell), on a thread of its
// own so that the window never waits for the browser.
#pragma once

#include <string_view>

#include "core/result.h"

namespace quorvil {

// True for an "https://" address with a host and no blank, control character
// or byte outside printable ASCII: only such an address is handed on.
bool safe_web_address(std::string_view url);

// Starts the browser on `url` and returns at once; an error when the address
// is refused. How the browser fares is logged, never shown.
Result<void> open_web_address(std::string_view url);

}  // namespace quorvil
