// Small ASCII text helpers for configuration words (log filters, proxy rules), where
// only ASCII letters and spaces carry meaning, and for quoting text in debug listings.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace quorvil {

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

inline std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Appends `s` to `out` with quotes, backslashes and control characters escaped, so a
// debug listing shows each character: \" \\ \n \r \t, and \u{hex} for the other control
// characters (and DEL when `escape_del`). Bytes from 0x80 are kept as they are.
inline void append_escaped(std::string& out, std::string_view s, bool escape_del = false) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || (escape_del && byte == 0x7f)) {
          out += "\\u{";
          if (byte >= 0x10) out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
}

}  // namespace quorvil
