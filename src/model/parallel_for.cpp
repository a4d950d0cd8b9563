/*
 * Splits a loop into chunks claimed from one shared atomic counter. run() publishes the job under
 * the mutex, wakes the helpers, claims chunks itself, then waits for every helper to check out.
 * The members hold a single job, so calls of run() must not overlap.
 */
#include "model/parallel_for.h"

namespace quorvil {

ParallelFor::~ParallelFor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ParallelFor::start() {
  threads_.reserve(helpers_);
  for (std::size_t i = 0; i < helpers_; ++i) {
    threads_.emplace_back([this, i] { helper_loop(i + 1); });
  }
}

void ParallelFor::run(std::size_t n, std::size_t grain, const Body& f) {
  if (grain == 0) grain = 1;
  if (helpers_ == 0 || n <= grain) {
    if (n > 0) f(0, n, 0);
    return;
  }
  if (threads_.empty()) start();
  {
    std::lock_guard lock(mutex_);
    f_ = &f;
    n_ = n;
    grain_ = grain;
    next_.store(0, std::memory_order_relaxed);
    error_ = nullptr;
    // Counts even helpers that wake too late to get a chunk, so none still reads these fields when
    // the next job overwrites them.
    busy_ = helpers_;
    ++job_;
  }
  wake_.notify_all();
  work(0);
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    f_ = nullptr;
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

void ParallelFor::work(std::size_t worker) {
  for (;;) {
    // With n_ 10 and grain_ 4, claims start at 0, 4 and 8 (cut to 8-10); 12 ends the loop.
    const std::size_t begin = next_.fetch_add(grain_, std::memory_order_relaxed);
    if (begin >= n_) return;
    const std::size_t end = begin + grain_ < n_ ? begin + grain_ : n_;
    try {
      (*f_)(begin, end, worker);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }
}

void ParallelFor::helper_loop(std::size_t worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // A thread that first gets here after the notify still sees job_ 1 against seen 0.
      wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
    }
    work(worker);
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    done_.notify_one();
  }
}

}  // namespace quorvil
