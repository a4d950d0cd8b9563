/*
 * Turns the raw 64-bit output of a Mersenne Twister into the demo source's ranged integers, reals,
 * UUIDs and weighted choices. uniform_int narrows its range through below, while uniform_real and
 * uuid_v4 read the engine directly, so every draw advances one shared state and the order of calls
 * decides the values a seed gives. thread_demo_random keeps one engine per thread, which is why no
 * lock guards it.
 */
#include "sources/demo/demo_svc_random.h"

#include <array>
#include <cmath>
#include <numeric>

namespace quorvil {

// Walks the weights, taking each off the draw until the rest falls inside one. With weights 70,
// 20, 10 a draw of 75 passes the first, becomes 5 and picks index 1.
std::size_t pick_weighted(DemoRandom& rng, std::span<const unsigned> weights) {
  const std::uint64_t total = std::accumulate(weights.begin(), weights.end(), std::uint64_t{0});
  if (total == 0) return 0;
  auto n = static_cast<std::uint64_t>(rng.uniform_int(0, static_cast<std::int64_t>(total)));
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (n < weights[i]) return i;
    n -= weights[i];
  }
  return weights.size() - 1;
}

EngineDemoRandom EngineDemoRandom::from_system() {
  std::random_device device;
  std::array<std::uint32_t, 8> words{};
  for (auto& w : words) w = device();
  std::seed_seq seeds(words.begin(), words.end());
  return EngineDemoRandom(seeds);
}

namespace {
// -Wpedantic rejects the type by name; the extension keyword admits it.
__extension__ typedef unsigned __int128 Wide;
}  // namespace

// Lemire's multiply-and-reject: unbiased, and almost never divides.
std::uint64_t EngineDemoRandom::below(std::uint64_t bound) {
  Wide m = static_cast<Wide>(engine_()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    // Unsigned negation makes this 2^64 mod bound, 6 for a bound of 10; redrawing below it leaves
    // each result the same number of engine values.
    const std::uint64_t threshold = -bound % bound;
    while (low < threshold) {
      m = static_cast<Wide>(engine_()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::int64_t EngineDemoRandom::uniform_int(std::int64_t lo, std::int64_t hi) {
  if (hi <= lo) return lo;
  // Subtracting as unsigned keeps a range wider than the int64 maximum from overflowing.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + below(span));
}

double EngineDemoRandom::uniform_real(double lo, double hi) {
  if (!(hi > lo)) return lo;
  const double unit = static_cast<double>(engine_() >> 11) * 0x1.0p-53;  // [0, 1)
  const double x = lo + (hi - lo) * unit;
  // Rounding may reach the excluded upper end.
  return x < hi ? x : std::nextafter(hi, lo);
}

Uuid EngineDemoRandom::uuid_v4() {
  Uuid id{};
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t bits = engine_();
    for (std::size_t i = 0; i < 8; ++i, bits >>= 8)
      id.data[half * 8 + i] = static_cast<std::uint8_t>(bits);
  }
  id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);  // version 4
  id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

DemoRandom& thread_demo_random() {
  thread_local EngineDemoRandom source = EngineDemoRandom::from_system();
  return source;
}

}  // namespace quorvil
