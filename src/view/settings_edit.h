// The Settings window's edit copies: the proxy and the separator of saved
// files as the window shows them, read from the settings on opening and on
// "Close", written back by "Save".
#pragma once

#include <cstdint>
#include <string>

#include "model/config.h"

namespace quorvil {

inline constexpr int kMinSeparatorCount = 1;
inline constexpr int kMaxSeparatorCount = 10;

// `count` within 1..10.
std::uint8_t clamp_separator_count(int count);

struct SettingsEdit {
  std::string proxy_url;  // may hold credentials: never logged
  bool use_proxy = false;
  SeparatorType separator_type = SeparatorType::Space;
  std::uint8_t separator_count = 4;

  // The stored values; empty, off, Space and 4 for what is absent.
  static SettingsEdit from(const AppConfig& settings);
  // "Save": a present proxy configuration (the address as typed) and a
  // present separator with its count brought into 1..10.
  void store_into(AppConfig& settings) const;

  bool operator==(const SettingsEdit&) const = default;
};

}  // namespace quorvil
