// Addresses and error texts with the credentials of an address hidden, so that
// a proxy's password never reaches a message, a log record or the screen.
#pragma once

#include <string>

namespace quorvil {

// `url` with any "user:password@" replaced by "***@", for messages.
std::string redact_url(const std::string& url);

// `text` (an error message) without the credentials of the address `url`:
// its "user:password" and its password, as written and percent-decoded,
// each become "***".
std::string redact_credentials(std::string text, const std::string& url);

}  // namespace quorvil
