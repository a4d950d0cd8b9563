// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"),
// padded with "=" and never wrapped.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvil {

std::string base64_encode(std::string_view bytes);

// Strict: the length is a multiple of four, "=" appears only as one or two
// final characters, the bits that padding leaves over are zero, and nothing
// else (no white space, no line breaks, no URL-safe letters) is accepted. Any
// other text has one canonical encoding only, so a damaged header cannot pass
// for a different one.
Result<std::string> base64_decode(std::string_view text);

}  // namespace quorvil
