/*
 * Chunks are claimed from one atomic counter, so whichever thread is free takes the next range and
 * none is run twice. The caller publishes a job under the mutex, works through chunks as worker 0,
 * then closes the job and waits for the helpers that joined. That wait lets the next start()
 * overwrite the job fields, which take_chunk() reads without the lock.
 */
#include "model/parallel_for.h"

#include <algorithm>

namespace quorvil {

ParallelFor::~ParallelFor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ParallelFor::start_threads() {
  threads_.reserve(helpers_);
  for (std::size_t i = 0; i < helpers_; ++i) {
    threads_.emplace_back([this, i] { helper_loop(i + 1); });
  }
}

void ParallelFor::run(std::size_t n, std::size_t grain, const Body& f) {
  start(n, grain, f);
  finish();
}

void ParallelFor::start(std::size_t n, std::size_t grain, const Body& f) {
  if (grain == 0) grain = 1;
  const std::size_t chunks = (n + grain - 1) / grain;
  // With 10 chunks up to 10 / 2 - 1 = 4 helpers join; with 3 chunks the result is 0 and the caller
  // runs [0, n) as a single chunk.
  const std::size_t seats = std::min(helpers_, chunks / 2 > 0 ? chunks / 2 - 1 : 0);
  alone_ = seats == 0;
  if (!alone_ && threads_.empty()) start_threads();
  {
    std::lock_guard lock(mutex_);
    f_ = &f;
    n_ = n;
    grain_ = alone_ ? std::max<std::size_t>(n, 1) : grain;
    next_.store(0, std::memory_order_relaxed);
    error_ = nullptr;
    if (!alone_) {
      open_ = true;
      seats_ = seats;
      ++job_;
    }
  }
  // Helpers beyond the seats go back to sleep at once; waking them all costs one call.
  if (!alone_) wake_.notify_all();
}

bool ParallelFor::help_once() {
  return take_chunk(0);
}

void ParallelFor::finish() {
  work(0);
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    // Every chunk is taken: no helper joins from now on.
    open_ = false;
    done_.wait(lock, [&] { return active_ == 0; });
    f_ = nullptr;
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

void ParallelFor::work(std::size_t worker) {
  while (take_chunk(worker)) {
  }
}

bool ParallelFor::take_chunk(std::size_t worker) {
  const std::size_t begin = next_.fetch_add(grain_, std::memory_order_relaxed);
  if (begin >= n_) return false;
  const std::size_t end = begin + grain_ < n_ ? begin + grain_ : n_;
  try {
    (*f_)(begin, end, worker);
  } catch (...) {
    std::lock_guard lock(mutex_);
    // Only the first exception is kept; the remaining chunks still run.
    if (!error_) error_ = std::current_exception();
  }
  return true;
}

void ParallelFor::helper_loop(std::size_t worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
      if (!open_ || seats_ == 0) continue;
      --seats_;
      ++active_;
    }
    work(worker);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      // While the job is open the caller is not waiting yet and will check active_ itself, so no
      // wake-up is lost.
      last = --active_ == 0 && !open_;
    }
    if (last) done_.notify_one();
  }
}

}  // namespace quorvil
