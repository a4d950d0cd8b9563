// The task runtime of a log source: an io_context run by worker threads, a
// pool for blocking work, coroutine tasks that each run on a strand of their
// own, and timers.
//
// Index: RuntimeOptions and texts, AsResult, Task wrappers, Runtime, Timers.
//
// Tasks. spawn() starts a coroutine and hands back a one-shot promise of its
// result; spawn_detached() starts one that nobody waits for. Every task runs
// on its own strand, so `co_await (a || b)` races are safe inside a task and
// the runtime can cancel it from outside. An exception that escapes a task
// never ends the program: a promise receives it as an Error, a detached task
// logs it (target "quorvil::runtime").
//
// Shutdown. Destroying the runtime (or shutdown()) cancels every task: each
// ends at its current or next suspension point (a timer, a channel, watch or
// one-shot wait, any Asio operation that supports cancellation) with an
// operation_aborted exception that unwinds it. The runtime waits for the
// tasks to end, then stops and joins its threads. Tasks must therefore be
// started through spawn*, never with a bare co_spawn, and must not swallow
// operation_aborted in a loop. A wait on run_blocking() is not cut short: the
// blocking function is allowed to finish first (it may use the task's
// frame). Work handed to post_blocking() is not cancelled either: the runtime
// ends only after it, so a file being written is never left half done. Never
// destroy the runtime from one of its own threads.
//
// Coroutine code includes this header: it brings the coroutine members of the
// channel, watch and one-shot primitives (their *_wait.h headers), which the
// primitives' own headers only declare.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/channel_wait.h"
#include "core/oneshot.h"
#include "core/oneshot_wait.h"
#include "core/result.h"
#include "core/watch_wait.h"

namespace quorvil {

// [SECTION] RuntimeOptions and texts

struct RuntimeOptions {
  // Worker threads that run the tasks; 0 means the machine's hardware
  // threads, and never fewer than 4.
  std::size_t worker_threads = 0;
  // Threads of the pool for blocking work (file reads, saves, browser launches).
  std::size_t blocking_threads = 4;
  // How long shutdown waits for cancelled tasks to end before it gives up on
  // them (they are then leaked, never freed under a running coroutine).
  std::chrono::milliseconds shutdown_grace{5000};
};

inline constexpr const char* kTaskCancelledText = "the task was cancelled";
inline constexpr const char* kRuntimeStoppedText = "the runtime is shut down";

// [SECTION] AsResult

namespace detail {

template <typename T>
struct AsResultImpl {
  using type = Result<T>;
};
template <typename T>
struct AsResultImpl<Result<T>> {
  using type = Result<T>;
};

}  // namespace detail

// A task of result T delivers AsResult<T>: T as a Result, a Result as it is.
template <typename T>
using AsResult = typename detail::AsResultImpl<T>::type;

// [SECTION] Task wrappers

namespace detail {

// The Error that stands for an exception that escaped a task.
Error task_error(std::exception_ptr e);
// Logs an exception that escaped a detached task.
void log_task_failure(const std::string& label, std::exception_ptr e);

template <typename T>
boost::asio::awaitable<void> promise_task(boost::asio::awaitable<T> task,
                                          OneshotSender<AsResult<T>> tx) {
  std::optional<AsResult<T>> out;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out.emplace();
    } else {
      T value = co_await std::move(task);
      out.emplace(std::move(value));
    }
  } catch (...) {
    out.emplace(task_error(std::current_exception()));
  }
  tx.send(std::move(*out));
}

template <typename T>
boost::asio::awaitable<void> detached_task(boost::asio::awaitable<T> task, std::string label) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      [[maybe_unused]] T value = co_await std::move(task);
    }
  } catch (...) {
    log_task_failure(label, std::current_exception());
  }
}

// Holds a blocking function's value or exception on its way back to the task.
template <typename R>
struct BlockingOutcome {
  std::optional<R> value;
  std::exception_ptr error;
  template <typename F>
  void run(F& f) {
    try {
      value.emplace(f());
    } catch (...) {
      error = std::current_exception();
    }
  }
  R take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};
template <>
struct BlockingOutcome<void> {
  std::exception_ptr error;
  template <typename F>
  void run(F& f) {
    try {
      f();
    } catch (...) {
      error = std::current_exception();
    }
  }
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

// [SECTION] Runtime

class Runtime {
 public:
  // The runtime, or an error ("Could not create runtime" with the system's
  // error as its cause) when its threads cannot be started.
  static Result<std::unique_ptr<Runtime>> create(RuntimeOptions options = {});

  // Throws std::system_error when a thread cannot be started.
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` and returns the promise of its result. Its value is the
  // task's result; an escaped exception becomes an Error ("the task was
  // cancelled" for a cancelled task). After shutdown began the promise holds
  // "the runtime is shut down" at once.
  template <typename T>
  Promise<AsResult<T>> spawn(boost::asio::awaitable<T> task) {
    auto [tx, rx] = make_oneshot<AsResult<T>>();
    if (stopping()) {
      tx.send(AsResult<T>(Error(kRuntimeStoppedText)));
      return std::move(rx);
    }
    // A task refused by a shutdown that began meanwhile drops its sender:
    // the promise then reads as Dropped.
    launch(detail::promise_task<T>(std::move(task), std::move(tx)));
    return std::move(rx);
  }

  // Starts `task` with nobody waiting for it. `label` names it in the log
  // record of an exception that escapes it. Returns false when the runtime
  // is shutting down (the task is dropped without running).
  template <typename T>
  bool spawn_detached(boost::asio::awaitable<T> task, std::string label = "task") {
    return launch(detail::detached_task<T>(std::move(task), std::move(label)));
  }

  // Runs `f` on the blocking pool and resumes the calling task with its
  // result (or its exception). The task must be one of this runtime's.
  template <typename F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
    using R = std::invoke_result_t<F&>;
    detail::BlockingOutcome<R> outcome;
    auto on_pool = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this, &f, &outcome](auto handler) {
          auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
          boost::asio::post(pool_->get_executor(), [&f, &outcome, handler = std::move(handler),
                                                    work = std::move(work)]() mutable {
            outcome.run(f);
            auto ex = work.get_executor();
            boost::asio::post(ex, std::move(handler));
            work.reset();
          });
        },
        boost::asio::use_awaitable);
    co_await std::move(on_pool);
    co_return outcome.take();
  }

  // Runs `work` on the blocking pool with no task waiting for it (a save, a
  // browser launch) and returns at once. The runtime's shutdown waits for it
  // to end. False, and `work` dropped unrun, once shutdown has begun.
  bool post_blocking(std::function<void()> work);

  // The io_context's executor, for timers and I/O objects made outside tasks.
  boost::asio::any_io_executor executor() const { return ioc_->get_executor(); }
  boost::asio::thread_pool::executor_type blocking_executor() const {
    return pool_->get_executor();
  }
  std::size_t worker_count() const { return workers_.size(); }
  // True on the runtime's worker threads (where nothing may block).
  bool running_in_worker() const { return ioc_->get_executor().running_in_this_thread(); }
  // Tasks started and not yet ended.
  std::size_t task_count() const;
  bool stopping() const;

  // Cancels every task, waits for them (at most the grace time), stops and
  // joins every thread. Idempotent; the destructor calls it.
  void shutdown();

 private:
  struct Task;

  // Registers `body` as a task and starts it on its own strand; false (and
  // `body` dropped unstarted) when shutdown has begun.
  bool launch(boost::asio::awaitable<void> body);
  void task_ended(const std::shared_ptr<Task>& task, std::exception_ptr e);
  void run_worker();
  void stop_threads();

  RuntimeOptions options_;
  std::unique_ptr<boost::asio::io_context> ioc_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;

  mutable std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  std::unordered_set<std::shared_ptr<Task>> tasks_;
  bool stopping_ = false;
  bool shut_down_ = false;
};

// [SECTION] Timers

// Suspends the calling task for `duration`.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// A ticking timer whose first tick comes at once and whose missed ticks are
// delivered at once, one per tick() call, until it has caught up: after a busy
// stretch it does not skip ticks, and the schedule stays on the original grid.
class Interval {
 public:
  Interval(const boost::asio::any_io_executor& executor,
           std::chrono::steady_clock::duration period);

  // Waits for the next tick.
  boost::asio::awaitable<void> tick();

  std::chrono::steady_clock::duration period() const { return period_; }
  // When the next tick is due: the first one when the interval was made, each
  // later one a period after the one before.
  std::chrono::steady_clock::time_point next_tick() const { return next_; }

 private:
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace quorvil
