#include "model/utf8_repair.h"

#include <cstdint>
#include <cstring>

namespace quorvil {

namespace {

// The length of the well-formed sequence at `pos`, or 0 when there is none; `prefix`
// receives the length of the maximal subpart (at least 1) for an ill-formed one.
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& prefix) {
  const auto b = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(pos);
  prefix = 1;
  std::size_t need = 0;
  uint8_t lo = 0x80;
  uint8_t hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    need = 2;
  } else if (lead == 0xED) {
    need = 2;
    hi = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    need = 3;
  } else if (lead == 0xF4) {
    need = 3;
    hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;  // 80..C1, F5..FF never start a sequence
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return 0;
    const uint8_t c = b(pos + k);
    // Only the first continuation byte has a narrowed range.
    const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    prefix = k + 1;
  }
  return need + 1;
}

bool ascii_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  std::size_t prefix = 0;
  return sequence_at(text, pos, prefix);
}

std::optional<std::size_t> first_invalid_utf8_offset(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    if (pos + 8 <= n && ascii_word(text.data() + pos)) {
      pos += 8;
      continue;
    }
    std::size_t prefix = 0;
    const std::size_t len = sequence_at(text, pos, prefix);
    if (len == 0) return pos;
    pos += len;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) {
  return !first_invalid_utf8_offset(text).has_value();
}

bool repair_utf8(std::string& text) {
  const auto first = first_invalid_utf8_offset(text);
  if (!first) return false;
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, *first);
  std::size_t pos = *first;
  while (pos < text.size()) {
    std::size_t prefix = 0;
    const std::size_t len = sequence_at(text, pos, prefix);
    if (len == 0) {
      out.append(kReplacement, 3);
      pos += prefix;
    } else {
      out.append(text, pos, len);
      pos += len;
    }
  }
  text = std::move(out);
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace quorvil
