// Small ASCII text helpers for configuration words (log filters, proxy rules), where
// only ASCII letters and spaces carry meaning.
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

}  // namespace quorvil
