// The user's kubeconfig: which files, how they decode and merge, and what the
// client takes from them.
//
// Every file of KUBECONFIG (":"-separated, empty entries skipped), else
// $HOME/.kube/config. Listed files that do not exist are skipped; when none of
// them exists, the first one's read error stands. The first file that names a
// cluster, user or context wins; entries keep file order; the current context
// is the first one set.
// Relative paths count from the folder of the file that holds them.
// Secrets (tokens, passwords, keys) stay in these records and are never logged.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "sources/kube/kube_env.h"

namespace quorvil {

struct ExecPluginConfig {
  std::string api_version;  // client.authentication.k8s.io/v1 or /v1beta1
  std::string command;      // resolved against the file's folder when relative with a "/"
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string install_hint;
  bool provide_cluster_info = false;
  std::string interactive_mode;  // Never, IfAvailable, Always (empty: not given)
};

struct KubeCluster {
  std::string server;
  std::string certificate_authority;       // path
  std::string certificate_authority_data;  // PEM, decoded from base64
  bool insecure_skip_tls_verify = false;
  std::string tls_server_name;
  std::string proxy_url;
};

struct KubeUser {
  std::string token;
  std::string token_file;  // path
  std::string username;
  std::string password;
  std::string client_certificate;       // path
  std::string client_certificate_data;  // PEM
  std::string client_key;               // path
  std::string client_key_data;          // PEM
  std::optional<ExecPluginConfig> exec;
  std::string auth_provider;  // name of an auth-provider entry: not supported
  std::string impersonate;    // "as"
  std::string impersonate_uid;
  std::vector<std::string> impersonate_groups;
  std::map<std::string, std::vector<std::string>> impersonate_extra;
};

struct KubeContextBody {
  std::string cluster;
  std::string user;
  std::optional<std::string> namespace_name;
};

struct NamedCluster {
  std::string name;
  KubeCluster cluster;
};
struct NamedUser {
  std::string name;
  KubeUser user;
};
struct NamedContext {
  std::string name;
  std::optional<KubeContextBody> context;
};

struct Kubeconfig {
  std::vector<NamedCluster> clusters;
  std::vector<NamedUser> users;
  std::vector<NamedContext> contexts;
  std::string current_context;
  std::string kind;  // as written in the first file that gives one
  std::string api_version;

  // First entry of that name, or null.
  const NamedContext* find_context(const std::string& name) const;
  const NamedCluster* find_cluster(const std::string& name) const;
  const NamedUser* find_user(const std::string& name) const;
};

// The files to read, in order. Error: "failed to find the path of kubeconfig".
Result<std::vector<std::filesystem::path>> kubeconfig_paths(const KubeEnv& env);

// Reads, decodes and merges the user's kubeconfig files; a file that does
// not exist is skipped, one that exists but cannot be read is an error. Error texts:
// "failed to find the path of kubeconfig", "failed to read kubeconfig from '{}': {}",
// "failed to parse kubeconfig YAML: {}", "the structure of the parsed kubeconfig
// is invalid: {}", "kubeconfigs with mismatching kind cannot be merged",
// "kubeconfigs with mismatching api version cannot be merged".
Result<Kubeconfig> read_kubeconfig(const KubeEnv& env);

// One file's text; relative paths are resolved against `folder`.
Result<Kubeconfig> parse_kubeconfig(const std::string& text, const std::filesystem::path& folder);

}  // namespace quorvil
