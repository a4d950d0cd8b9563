// The environment variables the Kubernetes client reads, gathered once so that
// tests can inject their own.
#pragma once

#include <optional>
#include <string>

namespace quorvil {

struct KubeEnv {
  std::optional<std::string> kubeconfig;         // KUBECONFIG
  std::optional<std::string> home;               // the user's profile folder
  std::optional<std::string> https_proxy_upper;  // HTTPS_PROXY
  std::optional<std::string> https_proxy_lower;  // https_proxy
  std::optional<std::string> no_proxy_upper;     // NO_PROXY
  std::optional<std::string> no_proxy_lower;     // no_proxy

  // From the running process; the profile folder is HOME, else the account's
  // home folder from the user database.
  static KubeEnv from_process();
};

}  // namespace quorvil
