// The demo source's random draws: ranges, weights, UUIDs, seeding.
#include "sources/demo/demo_svc_random.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <thread>

#include "core/uuid.h"

namespace quorvil {
namespace demo_svc_random_test {

TEST(DemoRandom, IntegersStayInTheirHalfOpenRange) {
  EngineDemoRandom rng(7);
  struct Case {
    std::int64_t lo, hi;
  } cases[] = {{0, 1}, {1, 255}, {0, 100}, {-5, 5}, {1000, 99999}, {30000, 60000}};
  for (const auto& c : cases) {
    std::set<std::int64_t> seen;
    for (int i = 0; i < 20000; ++i) {
      const auto n = rng.uniform_int(c.lo, c.hi);
      ASSERT_GE(n, c.lo);
      ASSERT_LT(n, c.hi);
      seen.insert(n);
    }
    // The spans checked here are 1, 254, 100 and 10 values, so 20000 draws are practically sure to
    // hit both ends. The ranges of 98999 and 30000 values are too wide for that and have just
    // their bounds checked.
    if (c.hi - c.lo <= 300) {
      // Small ranges: both ends are reached, the excluded end never.
      EXPECT_EQ(*seen.begin(), c.lo);
      EXPECT_EQ(*seen.rbegin(), c.hi - 1);
    }
  }
  // An empty or reversed range has nothing to draw, so the low bound comes back: (5, 1) gives 5,
  // not 1.
  EXPECT_EQ(rng.uniform_int(5, 5), 5);
  EXPECT_EQ(rng.uniform_int(5, 1), 5);
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // The width here is 2^64 - 1, which does not fit a signed 64-bit integer; the draw must still
  // stay below the excluded top.
  for (int i = 0; i < 100; ++i) EXPECT_LT(rng.uniform_int(kMin, kMax), kMax);
}

TEST(DemoRandom, RealsStayInTheirHalfOpenRange) {
  EngineDemoRandom rng(11);
  // Both start on the wrong side of the range, so the first draw replaces them.
  double low = 1, high = 0;
  for (int i = 0; i < 100000; ++i) {
    const double x = rng.uniform_real(0.7, 0.99);
    ASSERT_GE(x, 0.7);
    ASSERT_LT(x, 0.99);
    low = std::min(low, x);
    high = std::max(high, x);
  }
  // About 345 of the 100000 draws fall in each outermost 0.001 of the 0.29 span, so reaching both
  // margins is practically certain.
  EXPECT_LT(low, 0.701);
  EXPECT_GT(high, 0.989);
  EXPECT_EQ(rng.uniform_real(0.5, 0.5), 0.5);
}

TEST(DemoRandom, WeightedChoiceFollowsTheWeights) {
  EngineDemoRandom rng(3);
  const unsigned weights[] = {70, 20, 10, 0};
  std::map<std::size_t, int> counts;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) ++counts[pick_weighted(rng, weights)];
  // With 100000 draws the share of a 0.70 weight strays by about 0.0015, so a tolerance of 0.02
  // leaves ample room.
  EXPECT_NEAR(counts[0] / double(kDraws), 0.70, 0.02);
  EXPECT_NEAR(counts[1] / double(kDraws), 0.20, 0.02);
  EXPECT_NEAR(counts[2] / double(kDraws), 0.10, 0.02);
  EXPECT_EQ(counts[3], 0);
  // When the weights add up to zero there is no share to follow, and index 0 is returned.
  const unsigned none[] = {0, 0};
  EXPECT_EQ(pick_weighted(rng, none), 0u);
}

TEST(DemoRandom, UuidsAreVersionFourAndDistinct) {
  EngineDemoRandom rng(5);
  std::set<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = uuid_text(rng.uuid_v4());
    // In the 8-4-4-4-12 text form, index 14 is the version digit and index 19 holds the variant
    // bits, which limit it to 8, 9, a or b.
    ASSERT_EQ(text[14], '4') << text;
    ASSERT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 1000u);
}

TEST(DemoRandom, SeedsRepeatAndThreadSourcesDiffer) {
  EngineDemoRandom a(42), b(42);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.uniform_int(0, 1'000'000), b.uniform_int(0, 1'000'000));

  auto draws = [] {
    std::vector<std::int64_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(thread_demo_random().uniform_int(0, 1'000'000'000));
    return out;
  };
  std::vector<std::int64_t> here = draws(), there;
  // The join comes before the comparison, so the other thread has finished writing its eight
  // draws.
  std::thread([&] { there = draws(); }).join();
  EXPECT_NE(here, there);
}

}  // namespace demo_svc_random_test
}  // namespace quorvil
