#include "core/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace quorvil {

Uuid new_uuid_v4() {
  // The generator holds an open entropy source and is not thread-safe: one per thread.
  thread_local boost::uuids::random_generator generator;
  return generator();
}

std::string uuid_text(const Uuid& id) {
  return boost::uuids::to_string(id);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 digits, with a hyphen required exactly before digit 8, 12, 16 and 20
// when `hyphens` is set and nowhere otherwise.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphens) {
  if (text.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  Uuid id{};
  std::size_t pos = 0;
  for (int digit = 0; digit < 32; ++digit) {
    if (hyphens && (digit == 8 || digit == 12 || digit == 16 || digit == 20)) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int v = hex_value(text[pos++]);
    if (v < 0) return std::nullopt;
    auto& byte = id.data[digit / 2];
    byte = static_cast<std::uint8_t>(digit % 2 == 0 ? v << 4 : byte | v);
  }
  return id;
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() == 32) return parse_digits(text, false);
  if (text.size() == 36) return parse_digits(text, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_digits(text.substr(1, 36), true);
  }
  if (text.size() == urn.size() + 36 && text.substr(0, urn.size()) == urn) {
    return parse_digits(text.substr(urn.size()), true);
  }
  return std::nullopt;
}

}  // namespace quorvil
