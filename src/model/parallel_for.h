// A few helper threads that share a loop with the calling thread.
//
// A tab's processor takes in lines in batches of thousands; the work per line that does
// not depend on the other lines (testing searches, splitting the timestamp, building the
// line, extracting columns, computing highlights) is split across these helpers, while
// everything that depends on order stays on the processor's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvil {

class ParallelFor {
 public:
  // `helpers` threads besides the caller, started on first use; 0 runs everything on
  // the calling thread. A loop of n chunks is shared by at most n / 2 - 1 helpers.
  explicit ParallelFor(std::size_t helpers) : helpers_(helpers) {}
  ~ParallelFor();
  ParallelFor(const ParallelFor&) = delete;
  ParallelFor& operator=(const ParallelFor&) = delete;

  // Calls `f(begin, end, worker)` for consecutive chunks of [0, n) of at most `grain`
  // items, on the helpers and the calling thread, and returns when every chunk is done;
  // `worker` is 0 on the calling thread and 1..helpers() on the helpers, so that `f` can
  // keep state per thread. Loops of at most `grain` items run on the calling thread
  // alone. An exception of `f` is rethrown here once all chunks are done.
  using Body = std::function<void(std::size_t, std::size_t, std::size_t)>;
  void run(std::size_t n, std::size_t grain, const Body& f);

  // The same loop in steps, so that the caller can do other work while the helpers go
  // through it: start() hands the loop to the helpers and returns at once; help_once()
  // has the caller take the next chunk itself (false when none is left to take);
  // finish() has the caller take what is left and returns when every chunk is done,
  // rethrowing as run() does. Each start() needs its finish() before the next, and `f`
  // must live until then. Without helpers, or for a loop of one grain, only the caller
  // takes chunks.
  void start(std::size_t n, std::size_t grain, const Body& f);
  bool help_once();
  void finish();

  // A started loop, finished at the latest when it goes out of scope: a caller that
  // leaves early by an exception still waits for the helpers before what `f` uses goes.
  class Pending {
   public:
    Pending(ParallelFor& pool, std::size_t n, std::size_t grain, const Body& f) : pool_(&pool) {
      pool.start(n, grain, f);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      if (pool_ == nullptr) return;
      try {
        pool_->finish();
      } catch (...) {  // the exception on its way out is the one that counts
      }
    }
    bool help_once() { return pool_->help_once(); }
    void finish() { std::exchange(pool_, nullptr)->finish(); }

   private:
    ParallelFor* pool_;
  };

  std::size_t helpers() const { return helpers_; }

 private:
  void start_threads();
  void helper_loop(std::size_t worker);
  void work(std::size_t worker);
  bool take_chunk(std::size_t worker);

  const std::size_t helpers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable wake_;  // helpers wait for a job
  std::condition_variable done_;  // the caller waits for the helpers
  uint64_t job_ = 0;              // generation of the current job
  bool stopping_ = false;
  // A helper joins the current job only while it is open, and the caller waits only for
  // those that joined: one that wakes late, when the chunks are all taken, is not waited
  // for (the more helpers, the longer the slowest wake-up).
  bool open_ = false;
  std::size_t active_ = 0;  // helpers inside the current job
  // Helpers that may still join: a short loop is shared by fewer of them, two chunks
  // each at least, as a helper that wakes for one chunk costs more than it saves.
  std::size_t seats_ = 0;

  // The current job; written by the caller before the generation moves on.
  const Body* f_ = nullptr;
  std::size_t n_ = 0;
  std::size_t grain_ = 1;
  std::atomic<std::size_t> next_{0};
  std::exception_ptr error_;
  bool alone_ = false;  // the started loop is the caller's alone: no helper takes part
};

}  // namespace quorvil
