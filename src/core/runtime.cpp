// Index: Task errors and their log record, Construction, Task launch and end, Shutdown, Timers.
#include "core/runtime.h"

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <system_error>

#include "core/logging.h"

namespace quorvil {

namespace {

constexpr const char* kTarget = "quorvil::runtime";

// [SECTION] Task errors and their log record

bool is_cancellation(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    return err.code() == boost::asio::error::operation_aborted;
  } catch (const boost::asio::multiple_exceptions& err) {
    // Both sides of a race were cancelled together.
    return is_cancellation(err.first_exception());
  } catch (...) {
    return false;
  }
}

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& err) {
    return err.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

namespace detail {

Error task_error(std::exception_ptr e) {
  if (is_cancellation(e)) return Error(kTaskCancelledText);
  return Error("the task failed", Error(exception_text(e)));
}

void log_task_failure(const std::string& label, std::exception_ptr e) {
  if (is_cancellation(e)) {
    QLOG_DEBUG(kTarget, "Task {} was cancelled", label);
  } else {
    QLOG_ERROR(kTarget, "Task {} failed: {}", label, exception_text(e));
  }
}

}  // namespace detail

// [SECTION] Construction

// One running task: its strand and the signal through which shutdown cancels
// it. `started`, `ended` and `cancel_requested` are touched on the strand only.
struct Runtime::Task {
  explicit Task(boost::asio::strand<boost::asio::io_context::executor_type> s)
      : strand(std::move(s)) {}
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::cancellation_signal signal;
  bool started = false;
  bool ended = false;
  bool cancel_requested = false;
};

Result<std::unique_ptr<Runtime>> Runtime::create(RuntimeOptions options) {
  try {
    return std::make_unique<Runtime>(options);
  } catch (const std::exception& e) {
    return Error("Could not create runtime", Error(e.what()));
  }
}

Runtime::Runtime(RuntimeOptions options)
    : options_(options),
      ioc_(std::make_unique<boost::asio::io_context>()),
      pool_(std::make_unique<boost::asio::thread_pool>(
          std::max<std::size_t>(options.blocking_threads, 1))) {
  std::size_t n = options.worker_threads;
  if (n == 0) n = std::max<std::size_t>(std::thread::hardware_concurrency(), 4);
  work_.emplace(ioc_->get_executor());
  try {
    for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { run_worker(); });
  } catch (...) {
    stop_threads();
    throw;
  }
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::run_worker() {
  for (;;) {
    try {
      ioc_->run();
      return;
    } catch (const std::exception& e) {
      // Tasks catch their own exceptions; this is a handler of someone else's.
      QLOG_ERROR(kTarget, "A runtime handler failed: {}", e.what());
    } catch (...) {
      QLOG_ERROR(kTarget, "A runtime handler failed: unknown exception");
    }
  }
}

bool Runtime::stopping() const {
  std::lock_guard lock(tasks_mutex_);
  return stopping_;
}

std::size_t Runtime::task_count() const {
  std::lock_guard lock(tasks_mutex_);
  return tasks_.size();
}

// [SECTION] Task launch and end

bool Runtime::launch(boost::asio::awaitable<void> body) {
  auto task = std::make_shared<Task>(boost::asio::make_strand(*ioc_));
  {
    std::lock_guard lock(tasks_mutex_);
    if (stopping_) return false;
    tasks_.insert(task);
  }
  // The task is started from its strand so that connecting its cancellation
  // slot cannot race with a shutdown that emits on the same strand.
  boost::asio::post(task->strand, [this, task, body = std::move(body)]() mutable {
    task->started = true;
    boost::asio::co_spawn(
        task->strand, std::move(body),
        boost::asio::bind_cancellation_slot(
            task->signal.slot(), [this, task](std::exception_ptr e) { task_ended(task, e); }));
    if (task->cancel_requested && !task->ended) {
      task->signal.emit(boost::asio::cancellation_type::terminal);
    }
  });
  return true;
}

bool Runtime::post_blocking(std::function<void()> work) {
  // Posted under the lock that shutdown takes to begin: work that got in is
  // queued before the pool's join, which then waits for it.
  std::lock_guard lock(tasks_mutex_);
  if (stopping_) return false;
  boost::asio::post(pool_->get_executor(), [work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      QLOG_ERROR(kTarget, "Blocking work failed: {}", e.what());
    } catch (...) {
      QLOG_ERROR(kTarget, "Blocking work failed: unknown exception");
    }
  });
  return true;
}

void Runtime::task_ended(const std::shared_ptr<Task>& task, std::exception_ptr e) {
  task->ended = true;
  if (e) detail::log_task_failure("runtime", e);  // the task wrappers catch everything
  // The coroutine frame is still being torn down around this call and uses
  // the task's cancellation signal until then: release the task only after
  // the strand has finished with it.
  boost::asio::post(task->strand, [keep = task] {});
  std::lock_guard lock(tasks_mutex_);
  tasks_.erase(task);
  if (tasks_.empty()) tasks_done_.notify_all();
}

// [SECTION] Shutdown

void Runtime::shutdown() {
  std::vector<std::shared_ptr<Task>> running;
  {
    std::lock_guard lock(tasks_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    stopping_ = true;
    running.assign(tasks_.begin(), tasks_.end());
  }
  for (const auto& task : running) {
    boost::asio::post(task->strand, [task] {
      task->cancel_requested = true;
      if (task->started && !task->ended) {
        task->signal.emit(boost::asio::cancellation_type::terminal);
      }
    });
  }
  running.clear();

  bool all_ended = false;
  {
    std::unique_lock lock(tasks_mutex_);
    all_ended = tasks_done_.wait_for(lock, options_.shutdown_grace, [&] { return tasks_.empty(); });
  }
  if (!all_ended) {
    QLOG_ERROR(kTarget, "{} tasks did not end after cancellation; leaving them behind",
               task_count());
  }
  stop_threads();
  if (!all_ended) {
    // Somewhere a handler of a task that did not end still refers to the
    // io_context: keep the context and the tasks alive rather than free them
    // under it.
    std::lock_guard lock(tasks_mutex_);
    static_cast<void>(new std::unordered_set<std::shared_ptr<Task>>(std::move(tasks_)));
    static_cast<void>(ioc_.release());
  }
}

void Runtime::stop_threads() {
  work_.reset();
  ioc_->stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  pool_->join();
}

// [SECTION] Timers

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  auto ex = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(ex, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

Interval::Interval(const boost::asio::any_io_executor& executor,
                   std::chrono::steady_clock::duration period)
    : timer_(executor), period_(period), next_(std::chrono::steady_clock::now()) {}

boost::asio::awaitable<void> Interval::tick() {
  timer_.expires_at(next_);
  co_await timer_.async_wait(boost::asio::use_awaitable);
  next_ += period_;
}

}  // namespace quorvil
