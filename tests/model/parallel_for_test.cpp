/*
 * Checks the contract of a pool that splits an index range into chunks and hands each to a body as
 * a half-open range with a worker index. The calling thread works alongside the helpers. A loop
 * runs either in one blocking call or as start, repeated help_once until it returns false, then
 * finish. An exception from the body surfaces at the end of the loop, not where the chunk ran.
 */
#include "model/parallel_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace quorvil {
namespace parallel_for_test {

TEST(ParallelFor, CoversEveryItemOnceAcrossRepeatedRuns) {
  ParallelFor pool(3);
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 1000u, 5000u}) {
    std::vector<int> seen(n, 0);
    // 99 lies outside the valid worker indexes, so an item whose worker was not recorded fails the
    // check below. With three helpers plus the caller, indexes run from 0 to 3.
    std::vector<std::size_t> workers(n, 99);
    pool.run(n, 64, [&](std::size_t begin, std::size_t end, std::size_t worker) {
      for (std::size_t i = begin; i < end; ++i) {
        ++seen[i];
        workers[i] = worker;
      }
    });
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(seen[i], 1) << n << " " << i;
      ASSERT_LE(workers[i], 3u);
    }
  }
}

TEST(ParallelFor, ALoopOfOneGrainRunsOnTheCaller) {
  ParallelFor pool(2);
  const auto caller = std::this_thread::get_id();
  bool here = false;
  pool.run(10, 64, [&](std::size_t, std::size_t, std::size_t worker) {
    here = std::this_thread::get_id() == caller && worker == 0;
  });
  EXPECT_TRUE(here);
}

TEST(ParallelFor, AnExceptionComesBackAfterEveryChunkIsDone) {
  ParallelFor pool(3);
  std::atomic<int> done{0};
  EXPECT_THROW(pool.run(1000, 10,
                        [&](std::size_t begin, std::size_t, std::size_t) {
                          if (begin == 500) throw std::runtime_error("bad chunk");
                          ++done;
                        }),
               std::runtime_error);
  // 1000 items in grains of 10 make 100 chunks. The one starting at 500 throws before its
  // increment, leaving 99, so a failure does not cancel the other chunks.
  EXPECT_EQ(done.load(), 99);
  // The pool still works.
  std::atomic<int> again{0};
  pool.run(1000, 10, [&](std::size_t b, std::size_t e, std::size_t) { again += int(e - b); });
  EXPECT_EQ(again.load(), 1000);
}

TEST(ParallelFor, TheCallerTakesChunksBetweenStartAndFinish) {
  // As the processor does: start the loop, take chunks on the caller while it has no
  // other work, finish. Every item is done once, with or without helpers.
  for (const std::size_t helpers : {0u, 1u, 3u}) {
    ParallelFor pool(helpers);
    for (const std::size_t n : {0u, 10u, 1000u}) {
      std::vector<int> seen(n, 0);
      const ParallelFor::Body f = [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) ++seen[i];
      };
      pool.start(n, 16, f);
      // Checked only without helpers, since otherwise the split between threads depends on timing.
      std::size_t taken = 0;
      while (pool.help_once()) ++taken;
      pool.finish();
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(n)) << helpers;
      if (helpers == 0 && n > 0) {
        EXPECT_EQ(taken, 1u);  // the whole loop at once
      }
    }
  }
}

TEST(ParallelFor, AChunkTheCallerTakesThatThrowsComesBackFromFinish) {
  ParallelFor pool(0);  // every chunk is the caller's
  const ParallelFor::Body f = [](std::size_t, std::size_t, std::size_t) {
    throw std::runtime_error("caller's chunk");
  };
  pool.start(1000, 10, f);
  // The body throws inside help_once, but the exception is held until finish; escaping here would
  // fail the test.
  while (pool.help_once()) {
  }
  EXPECT_THROW(pool.finish(), std::runtime_error);
}

TEST(ParallelFor, APendingLoopIsFinishedWhenTheCallerLeavesByAnException) {
  // The helpers must be done with what the loop uses before it goes.
  ParallelFor pool(3);
  std::atomic<int> done{0};
  try {
    const ParallelFor::Body f = [&](std::size_t begin, std::size_t end, std::size_t) {
      done += static_cast<int>(end - begin);
    };
    // Declared after f, so unwinding destroys it first and f is still alive while the remaining
    // chunks run.
    ParallelFor::Pending pending(pool, 5000, 8, f);
    throw std::runtime_error("the caller's own work failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(done.load(), 5000);
}

}  // namespace parallel_for_test
}  // namespace quorvil
