/*
 * Converts between raw bytes and padded base64 text. Both directions rest on one alphabet:
 * encoding indexes it directly, decoding uses the reverse table built from it at compile time.
 * Decoding is strict, so line breaks, missing padding and nonzero leftover bits are errors rather
 * than being skipped.
 */
#include "core/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quorvil {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> v{};
  // -1 marks a byte outside the alphabet; 0 can't, being the value of 'A'.
  for (auto& x : v) x = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return v;
}

constexpr std::array<int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes remain, padded with zero bits: "Ma" gives 19, 22 and 4, so "TWE=".
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Error(
        fmt::format("base64 text of {} characters is not a multiple of four", text.size()));
  }
  std::size_t padding = 0;
  // A nonempty text has at least four characters here, so size - 2 is in range. A '=' further
  // forward counts as data and fails the table lookup.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t data_chars = text.size() - padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const int8_t v = kValues[static_cast<unsigned char>(text[i])];
    if (v < 0) return Error(fmt::format("invalid base64 character at offset {}", i));
    // Bits already written out may be shifted off the top; at most 12 unread bits are ever held.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // What is left is fewer than 8 bits that padding covers: they must be zero.
  if ((acc & ((1u << bits) - 1)) != 0)
    return Error("base64 text has stray bits before its padding");
  return out;
}

}  // namespace quorvil
