// What a KubeClient holds: fixed at creation, shared by its copies.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sources/kube/client.h"

namespace quorvil {

struct KubeClient::State {
  KubeClientSetup setup;
  std::string context_name;
  std::string default_namespace;
  std::string base_url;  // the server address without a trailing "/"
  TlsSettings tls;       // roots and the kubeconfig's client certificate
  std::string proxy;     // "" for a direct connection
  std::optional<std::chrono::milliseconds> timeout;

  // Credentials; secrets, never logged.
  std::string token;
  std::string token_file;  // read again for every request: such tokens rotate
  std::string basic_user;
  std::string basic_password;
  std::optional<ExecPluginConfig> exec;
  std::optional<ExecClusterInfo> exec_cluster;
  std::vector<std::string> extra_headers;  // impersonation
};

}  // namespace quorvil
