// The user's proxy setting for Kubernetes clients, as the settings hold it.
//
// Index: ProxyConfig.
#pragma once

#include <optional>
#include <string>

namespace quorvil {

// When `use_proxy` is set and `proxy_url` is not empty, every Kubernetes
// client connects through `proxy_url`.
struct ProxyConfig {
  bool use_proxy = false;
  std::optional<std::string> proxy_url;
};

}  // namespace quorvil
