// What the update notice and the About window make of a reply of the update
// check: whether it offers a newer version, how its texts are shown, and the
// user's choice to skip a version for good.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/config.h"

namespace quorvil {

// The service's texts are drawn at most this long: a reply may be up to a
// mebibyte, and one long line would make a window as wide as it is.
inline constexpr std::size_t kReplyVersionShownBytes = 64;
inline constexpr std::size_t kReplyMessageShownBytes = 300;

// `text` as drawn: at most `max_bytes` bytes of it, cut between characters,
// with "…" added when something was cut. Ill-formed UTF-8 is repaired first.
std::string bounded_text(std::string_view text, std::size_t max_bytes);

// Whether the notice offers `current`: the user has not skipped it and it is
// newer than `own_version` (compare_versions: semantic-version precedence, or
// any other text that differs).
bool update_offered(std::string_view current, const AppConfig& settings,
                    std::string_view own_version);

// "Skip this version": adds `current` to the skipped versions, making the set
// when the settings have none yet.
void skip_version(AppConfig& settings, const std::string& current);

}  // namespace quorvil
