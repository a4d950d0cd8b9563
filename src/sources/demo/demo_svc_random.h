// The random source of the demo log source: an interface so that tests can
// script exact values, the engine-backed source, and the per-thread source
// seeded by the system that the demo tasks use.
//
// "n in [a, b)" throughout the demo source means uniform_int(a, b).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "core/uuid.h"

namespace quorvil {

class DemoRandom {
 public:
  virtual ~DemoRandom() = default;
  // A whole number n with lo <= n < hi; lo when hi <= lo.
  virtual std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) = 0;
  // A real number x with lo <= x < hi; lo when hi <= lo.
  virtual double uniform_real(double lo, double hi) = 0;
  // A random UUID version 4.
  virtual Uuid uuid_v4() = 0;
};

// One entry of `items`, each as likely as the others.
template <typename T, std::size_t N>
const T& pick(DemoRandom& rng, const T (&items)[N]) {
  static_assert(N > 0);
  return items[static_cast<std::size_t>(rng.uniform_int(0, static_cast<std::int64_t>(N)))];
}

// The index of one weight, chosen in proportion to the weights (all zero: 0).
std::size_t pick_weighted(DemoRandom& rng, std::span<const unsigned> weights);

// A 64-bit Mersenne Twister with unbiased range reduction. Not for sharing
// between threads.
class EngineDemoRandom final : public DemoRandom {
 public:
  explicit EngineDemoRandom(std::uint64_t seed) : engine_(seed) {}
  // Seeded from the system's entropy source.
  static EngineDemoRandom from_system();

  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override;
  double uniform_real(double lo, double hi) override;
  Uuid uuid_v4() override;

 private:
  explicit EngineDemoRandom(std::seed_seq& seeds) : engine_(seeds) {}
  std::uint64_t below(std::uint64_t bound);

  std::mt19937_64 engine_;
};

// This thread's source, seeded by the system on first use. Fetch it again
// after every suspension: a task may resume on another thread.
DemoRandom& thread_demo_random();

}  // namespace quorvil
