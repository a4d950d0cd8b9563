// A parked wait: how the channel, watch and one-shot primitives hold a
// coroutine that waits on them until another thread completes the wait.
//
// Index: PendingOp (type-erased completion handler with its work guard),
// Completions (handlers collected under a lock, completed after it),
// park (initiates a wait that a primitive completes now, later, or aborts when
// the waiting task is cancelled).
//
// Rules every primitive follows:
// - a PendingOp is completed at most once, and never inline: completion posts
//   the handler to its own executor, so no user code runs while a primitive's
//   mutex is held and a coroutine never resumes inside the caller of send();
// - a wait that is parked installs a canceller in the operation's cancellation
//   slot. Cancellation is emitted on the waiting task's strand (the runtime's
//   shutdown, the losing side of an `||` race); the canceller takes the parked
//   op out of the primitive under its lock and completes it with
//   operation_aborted, which the coroutine sees as an exception. A canceller
//   that finds its op already taken (completed by another thread) does nothing.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvil::detail {

class PendingOp {
 public:
  virtual ~PendingOp() = default;
  // Schedules the waiter's resumption on its executor with `ec` (empty: the
  // awaited condition holds; operation_aborted: the wait was cancelled).
  virtual void complete(boost::system::error_code ec) = 0;
};

template <typename Handler>
class PendingOpImpl final : public PendingOp {
 public:
  using Executor = boost::asio::associated_executor_t<Handler, boost::asio::system_executor>;

  explicit PendingOpImpl(Handler handler)
      : work_(boost::asio::make_work_guard(
            boost::asio::get_associated_executor(handler, boost::asio::system_executor()))),
        handler_(std::move(handler)) {}

  void complete(boost::system::error_code ec) override {
    Executor ex = work_.get_executor();
    boost::asio::post(ex, boost::asio::append(std::move(handler_), ec));
    work_.reset();
  }

 private:
  boost::asio::executor_work_guard<Executor> work_;
  Handler handler_;
};

// Ops taken out of a primitive while its lock is held, completed once the lock
// is released.
class Completions {
 public:
  void add(std::unique_ptr<PendingOp> op) {
    if (op) ops_.push_back(std::move(op));
  }
  void complete_all(boost::system::error_code ec = {}) {
    for (auto& op : ops_) op->complete(ec);
    ops_.clear();
  }
  ~Completions() { complete_all(); }

 private:
  std::vector<std::unique_ptr<PendingOp>> ops_;
};

// The awaitable of one wait. `park(std::unique_ptr<PendingOp>, cancellation_slot)`
// runs when the coroutine suspends; it must either complete the op at once or
// store it (and, when the slot is connected, emplace a canceller there).
template <typename Park>
boost::asio::awaitable<void> park(Park park_fn) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code)>(
      [park_fn = std::move(park_fn)](auto handler) mutable {
        using H = std::decay_t<decltype(handler)>;
        boost::asio::cancellation_slot slot =
            boost::asio::get_associated_cancellation_slot(handler);
        park_fn(std::unique_ptr<PendingOp>(new PendingOpImpl<H>(std::move(handler))), slot);
      },
      boost::asio::use_awaitable);
}

}  // namespace quorvil::detail
