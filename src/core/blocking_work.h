// A blocking call handed to a pool whose owner waits for it at its end (the
// log source's runtime), for the layers that do not see the runtime itself.
#pragma once

#include <functional>

namespace quorvil {

// Runs its argument on the pool and returns at once: true when the work was
// taken, false (and the work dropped unrun) when the pool's owner is going.
using BlockingWork = std::function<bool(std::function<void()>)>;

}  // namespace quorvil
