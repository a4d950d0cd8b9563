// Telling whether an offered version of the program is newer than the running one.
#pragma once

#include <string_view>

namespace quorvil {

// True when `candidate` counts as newer than `current`: by semantic-versioning
// precedence when both are semantic versions (build identifiers break a tie, an
// absent build being lowest); otherwise true exactly when the texts differ.
bool compare_versions(std::string_view candidate, std::string_view current);

}  // namespace quorvil
