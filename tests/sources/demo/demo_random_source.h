// Random sources for the demo tests that give fixed values: always the lowest
// or always the highest value a draw allows, and a fixed UUID.
#pragma once

#include <cmath>

#include "sources/demo/demo_svc_random.h"

namespace quorvil::testing {

class EdgeRandom final : public DemoRandom {
 public:
  enum class Edge { Low, High };
  explicit EdgeRandom(Edge edge) : edge_(edge) {}

  std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) override {
    return edge_ == Edge::Low || hi <= lo ? lo : hi - 1;
  }
  double uniform_real(double lo, double hi) override {
    return edge_ == Edge::Low || !(hi > lo) ? lo : std::nextafter(hi, lo);
  }
  Uuid uuid_v4() override {
    Uuid id{};
    for (std::size_t i = 0; i < 16; ++i)
      id.data[i] = static_cast<std::uint8_t>(0x10 * (i % 16) + i);
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80);
    return id;
  }

 private:
  Edge edge_;
};

}  // namespace quorvil::testing
