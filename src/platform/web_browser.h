// Opening a web page in the user's browser: `xdg-open` with the address as its
// one argument, through the child-process layer (no shell), on the log
// source's pool for blocking calls: the window never waits for the browser,
// and the program's end waits for the launch rather than leave it running
// under a process that is tearing down.
#pragma once

#include <string_view>

#include "core/blocking_work.h"
#include "core/result.h"

namespace quorvil {

// True for an "https://" address with a host and no blank, control character
// or byte outside printable ASCII: only such an address is handed on.
bool safe_web_address(std::string_view url);

// Hands the browser's start on `url` to `run` and returns at once; an error
// when the address is refused or `run` takes no work. How the browser fares is
// logged, never shown.
Result<void> open_web_address(std::string_view url, const BlockingWork& run);

}  // namespace quorvil
