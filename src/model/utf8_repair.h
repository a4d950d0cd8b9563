// Well-formed UTF-8: the one check of it, and making received text valid before
// anything else looks at it.
//
// A log line may carry any bytes (a binary dump, a Latin-1 application). The line is
// kept, not dropped: each ill-formed part becomes U+FFFD, one per maximal ill-formed
// subpart as Unicode recommends (what browsers and most decoders do), so searches,
// column extraction and drawing always see valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

// The length (1 to 4) of the well-formed sequence that starts at `pos` (< size), or 0
// when none does there: a byte that never leads, an overlong form, a surrogate, a value
// above U+10FFFF, a continuation byte out of place or a sequence cut short.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

// The offset of the first byte that does not start a well-formed sequence; none when
// the whole text is valid.
std::optional<std::size_t> first_invalid_utf8_offset(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Replaces every maximal ill-formed subpart by U+FFFD; returns whether anything changed.
bool repair_utf8(std::string& text);

// The longest start of valid UTF-8 `text` that holds at most `max_bytes` bytes
// and ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace quorvil
