/*
 * Turns raw kubeconfig bytes and single text fields into checked values: UTF-8 text, decoded
 * bytes, clock times and quoted paths. The functions share no state and can be called in any
 * order. Input that fails a check yields an error or nullopt, without the part decoded so far.
 */
#include "sources/kube/text_codec.h"

#include <openssl/evp.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <vector>

#include "model/utf8_repair.h"

namespace quorvil {

namespace {

// Joins byte pairs into 16-bit units, then re-encodes them code point by code point. Little-endian
// 3D D8 00 DE gives units D83D DE00, which is U+1F600, written as F0 9F 98 80. An odd byte count
// or an unpaired surrogate gives nullopt.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::vector<UChar> units(bytes.size() / 2);
  for (std::size_t k = 0; k < units.size(); ++k) {
    const auto lo = static_cast<uint8_t>(bytes[2 * k + (little_endian ? 0 : 1)]);
    const auto hi = static_cast<uint8_t>(bytes[2 * k + (little_endian ? 1 : 0)]);
    units[k] = static_cast<UChar>(lo | (hi << 8));
  }
  std::string out;
  out.reserve(units.size());
  const int32_t n = static_cast<int32_t>(units.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    // Moves i by two for a surrogate pair, else by one. A lone surrogate comes back unchanged, so
    // the next check must run before the unchecked append.
    U16_NEXT(units.data(), i, n, c);
    if (U_IS_SURROGATE(c)) return std::nullopt;
    uint8_t buf[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, c);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace

// A byte order mark picks the encoding and is dropped; text without one must be valid UTF-8.
Result<std::string> decode_kubeconfig_text(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    if (!is_valid_utf8(bytes)) return Error("Invalid UTF-8 BOM");
    return std::string(bytes);
  }
  if (starts("\xFF\xFE")) {
    auto text = utf16_to_utf8(bytes.substr(2), true);
    if (!text) return Error("Invalid UTF-16 LE");
    return std::move(*text);
  }
  if (starts("\xFE\xFF")) {
    auto text = utf16_to_utf8(bytes.substr(2), false);
    if (!text) return Error("Invalid UTF-16 BE");
    return std::move(*text);
  }
  if (!is_valid_utf8(bytes)) return Error("Invalid UTF-8");
  return std::string(bytes);
}

std::optional<std::string> decode_base64_data(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int len = 0;
  int total = 0;
  // 0 means the input ended, for instance with padding, so only a negative result is a failure.
  bool ok = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size())) >= 0;
  total = len;
  if (ok) {
    // Fails when a group of four is left incomplete: "QQ==" decodes to "A", "QQ" is refused.
    ok = EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &len) >= 0;
    total += len;
  }
  EVP_ENCODE_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(total));
  return out;
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339_time(std::string_view s) {
  using std::chrono::system_clock;
  const auto time = parse_rfc3339(s);
  if (!time) return std::nullopt;
  // The clock counts nanoseconds in 64 bits: times past 2262 stay at its end.
  const auto nanos = time->unix_nanos();
  // Out of range, the sign of the seconds picks which end of the clock is used.
  if (!nanos)
    return time->seconds < 0 ? system_clock::time_point::min() : system_clock::time_point::max();
  return system_clock::time_point(std::chrono::nanoseconds(*nanos));
}

// Escapes only backslashes and double quotes, so a\b becomes "a\\b"; control characters pass
// through unchanged.
std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace quorvil
