// Credential plugins named by a kubeconfig user's `exec` entry: started through
// the platform's child processes (an argument vector, never a shell), their
// ExecCredential read from standard output, and kept until their
// expirationTimestamp.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "sources/kube/kubeconfig.h"

namespace quorvil {

struct ExecCredential {
  std::string token;
  std::string client_certificate_data;  // PEM
  std::string client_key_data;          // PEM
  std::optional<std::chrono::system_clock::time_point> expires;
};

// The cluster as a plugin with provideClusterInfo sees it.
struct ExecClusterInfo {
  std::string server;
  std::string certificate_authority_data;  // PEM (sent base64-encoded)
  bool insecure_skip_tls_verify = false;
  std::string tls_server_name;
  std::string proxy_url;
};

// Runs the plugin once and reads its credential.
Result<ExecCredential> run_exec_plugin(const ExecPluginConfig& plugin,
                                       const std::optional<ExecClusterInfo>& cluster,
                                       std::chrono::milliseconds timeout);

// Credentials by plugin configuration, shared by every client of a service.
// Concurrent asks for the same plugin run it once.
class ExecCredentialCache {
 public:
  explicit ExecCredentialCache(std::chrono::milliseconds timeout = std::chrono::seconds(60))
      : timeout_(timeout) {}

  // The cached credential while it has not expired, else a fresh one.
  Result<ExecCredential> get(const ExecPluginConfig& plugin,
                             const std::optional<ExecClusterInfo>& cluster);
  // Drops the cached credential (the server refused it).
  void forget(const ExecPluginConfig& plugin, const std::optional<ExecClusterInfo>& cluster);

 private:
  struct Entry {
    std::mutex run;
    std::optional<ExecCredential> credential;
  };
  std::shared_ptr<Entry> entry(const std::string& key);

  std::chrono::milliseconds timeout_;
  std::mutex m_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace quorvil
