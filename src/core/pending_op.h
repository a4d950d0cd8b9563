// A parked wait: how the channel, watch and one-shot primitives hold a
// coroutine that waits on them until another thread completes the wait.
//
// This half knows nothing of Asio: the primitives' headers build on it alone,
// so code that only polls a primitive (the UI) never compiles Asio. The other
// half, core/park.h, turns a coroutine's completion handler into a PendingOp
// and installs the canceller; the primitives' coroutine members use it.
//
// Rules every primitive follows:
// - a PendingOp is completed at most once, and never inline: completion posts
//   the handler to its own executor, so no user code runs while a primitive's
//   mutex is held and a coroutine never resumes inside the caller of send();
// - a wait that is parked installs a canceller in the operation's cancellation
//   slot. Cancellation is emitted on the waiting task's strand (the runtime's
//   shutdown, the losing side of an `||` race); the canceller takes the parked
//   op out of the primitive under its lock and completes it as Aborted, which
//   the coroutine sees as an operation_aborted exception. A canceller that
//   finds its op already taken (completed by another thread) does nothing.
//
// A primitive's park function takes the slot as a template parameter and
// emplaces its canceller there; a canceller is called with the slot's
// cancellation type, whose `none` value means "no cancellation".
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace quorvil::detail {

enum class WaitEnd {
  Ready,    // the awaited condition holds (or the primitive is closed): look again
  Aborted,  // the waiting task was cancelled
};

class PendingOp {
 public:
  virtual ~PendingOp() = default;
  // Schedules the waiter's resumption on its executor.
  virtual void complete(WaitEnd end) = 0;
};

// Ops taken out of a primitive while its lock is held, completed once the lock
// is released.
class Completions {
 public:
  void add(std::unique_ptr<PendingOp> op) {
    if (op) ops_.push_back(std::move(op));
  }
  void complete_all(WaitEnd end = WaitEnd::Ready) {
    for (auto& op : ops_) op->complete(end);
    ops_.clear();
  }
  ~Completions() { complete_all(); }

 private:
  std::vector<std::unique_ptr<PendingOp>> ops_;
};

// Whether a canceller's call asks for cancellation (Asio also calls with
// `none`).
template <typename CancellationType>
bool cancellation_requested(CancellationType type) {
  return type != CancellationType::none;
}

}  // namespace quorvil::detail
