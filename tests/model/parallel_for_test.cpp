/*
 * Checks a chunked parallel loop through its results alone. The tests cover single visits to
 * items, small loops staying on the calling thread, and a throwing chunk that neither stops the
 * others nor breaks the pool.
 */
#include "model/parallel_for.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quorvil {
namespace parallel_for_test {

TEST(ParallelFor, CoversEveryItemOnceAcrossRepeatedRuns) {
  ParallelFor pool(3);
  // The sizes straddle the grain of 64: empty, just under, exact, just over, then many chunks.
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 1000u, 5000u}) {
    std::vector<int> seen(n, 0);
    // 99 lies outside the accepted range 0 to 3, so an item whose worker was never recorded fails
    // below.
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
  // 1000 items in grains of 10 make 100 chunks; the one starting at 500 throws before counting,
  // which leaves 99.
  EXPECT_EQ(done.load(), 99);
  // The pool still works.
  std::atomic<int> again{0};
  pool.run(1000, 10, [&](std::size_t b, std::size_t e, std::size_t) { again += int(e - b); });
  EXPECT_EQ(again.load(), 1000);
}

}  // namespace parallel_for_test
}  // namespace quorvil
