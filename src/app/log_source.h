// The log source of the run: the demo cluster or the user's Kubernetes
// clusters.
#pragma once

#include <memory>

#include "core/result.h"
#include "sources/log_service.h"

namespace quorvil {

// QUORVIL_DEMO holds any valid text, an empty one included.
bool demo_requested();

// The demo service or the Kubernetes one, each with its own runtime; an error
// when the runtime cannot be built.
Result<std::unique_ptr<LogService>> make_log_service(bool demo);

}  // namespace quorvil
