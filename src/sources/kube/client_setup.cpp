/*
 * Turns one kubeconfig context into a ready KubeClient, or into the first error met on the way.
 * The context leads to its cluster and user; from these a State is filled with the proxy, server
 * address, TLS material and credentials, in that order. TLS must come before credentials, because
 * a plugin is told the certificate authority that was loaded for the cluster. Files are read and a
 * plugin is run here, so a bad setting shows up at creation instead of at the first request. Once
 * filled, the State is handed to the client as const and shared by its copies.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "sources/kube/client.h"
#include "sources/kube/client_state.h"
#include "sources/kube/kubeconfig.h"
#include "sources/kube/proxy_rules.h"

namespace quorvil {
namespace {

// `what` is the kubeconfig's name for the setting, so that the error tells the user which entry to
// correct. The bytes are returned unchanged, line feeds included.
Result<std::string> read_whole_file(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("cannot read {} '{}': {}", what, path, std::strerror(errno)));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Data given inline wins over a file.
Result<std::string> data_or_file(const std::string& data, const std::string& path,
                                 const std::string& what) {
  // With neither data nor path the result is an empty string, which the callers take as "not set";
  // an empty file counts the same way.
  if (!data.empty() || path.empty()) return data;
  return read_whole_file(path, what);
}

// Accepts only http and https addresses that libcurl can parse. An address without a scheme is
// refused rather than guessed at.
Result<std::string> checked_server(const std::string& cluster_name, const std::string& server) {
  if (server.empty()) return Error(fmt::format("cluster '{}' has no server address", cluster_name));
  CURLU* u = curl_url();
  char* scheme = nullptr;
  const bool parsed =
      curl_url_set(u, CURLUPART_URL, server.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  // Copied into a string before curl_free releases it. The pointer stays null when parsing failed,
  // which curl_free accepts.
  const std::string s = parsed && scheme != nullptr ? scheme : "";
  curl_free(scheme);
  curl_url_cleanup(u);
  if (!parsed || (s != "https" && s != "http")) {
    return Error(
        fmt::format("cluster '{}' has an invalid server address '{}'", cluster_name, server));
  }
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Loads the cluster's roots and the user's client certificate into s.tls. On an error the State is
// left half filled, so the caller must discard it, as make_kube_client does.
Result<void> set_tls(KubeClient::State& s, const std::string& cluster_name,
                     const KubeCluster& cluster, const KubeUser& user) {
  auto ca = data_or_file(cluster.certificate_authority_data, cluster.certificate_authority,
                         "certificate-authority");
  if (!ca) return ca.error();
  // Tested after loading, so inline data and a file count alike. The two settings contradict each
  // other: one asks for verification against given roots, the other for none.
  if (cluster.insecure_skip_tls_verify && !ca->empty()) {
    return Error(
        fmt::format("cluster '{}' names a certificate authority and also insecure-skip-tls-verify; "
                    "use one of them",
                    cluster_name));
  }
  s.tls.ca_pem = std::move(*ca);
  s.tls.insecure_skip_verify = cluster.insecure_skip_tls_verify;
  s.tls.server_name = cluster.tls_server_name;
  auto cert =
      data_or_file(user.client_certificate_data, user.client_certificate, "client-certificate");
  if (!cert) return cert.error();
  auto key = data_or_file(user.client_key_data, user.client_key, "client-key");
  if (!key) return key.error();
  // True when exactly one of the two is present. Having neither is fine and means no client
  // certificate.
  if (cert->empty() != key->empty()) {
    return Error("a client certificate needs both client-certificate and client-key");
  }
  s.tls.client_cert_pem = std::move(*cert);
  s.tls.client_key_pem = std::move(*key);
  return {};
}

// Settles which credentials the client uses, so that build_request needs no rules about conflicts.
// It must run after set_tls, whose ca_pem it passes on to the plugin.
Result<void> set_credentials(KubeClient::State& s, const std::string& user_name,
                             const KubeUser& user, const KubeCluster& cluster) {
  if (!user.auth_provider.empty()) {
    return Error(
        fmt::format("user '{}' uses the auth-provider '{}', which is not supported; use an exec "
                    "credential plugin instead",
                    user_name, user.auth_provider));
  }
  // A token also outranks an exec plugin below: with both configured, the plugin is neither stored
  // nor run.
  const bool has_token = !user.token.empty() || !user.token_file.empty();
  if (has_token && (!user.username.empty() || !user.password.empty())) {
    return Error(fmt::format(
        "user '{}' has both a token and a username and password; use one of them", user_name));
  }
  if (!user.token.empty()) {
    s.token = user.token;
  } else if (!user.token_file.empty()) {
    // Read only to find an unreadable file now. The content is dropped and just the path is kept,
    // because build_request reads the file again each time. An inline token wins, and then the
    // path is not stored at all.
    auto token = read_whole_file(user.token_file, "tokenFile");
    if (!token) return token.error();
    s.token_file = user.token_file;
  }
  s.basic_user = user.username;
  s.basic_password = user.password;
  if (user.exec && !has_token) {
    s.exec = user.exec;
    // Stored as well as used here, because build_request and error_reply must later name the same
    // cluster to the cache.
    s.exec_cluster = ExecClusterInfo{cluster.server, s.tls.ca_pem, cluster.insecure_skip_tls_verify,
                                     cluster.tls_server_name, cluster.proxy_url};
    // Fails the client now rather than its first request.
    auto credential = s.setup.exec_credentials->get(*s.exec, s.exec_cluster);
    if (!credential) return credential.error();
  }
  // Impersonation is added whatever the kind of credential. These lines are complete headers,
  // which build_request appends to every request.
  if (!user.impersonate.empty()) s.extra_headers.push_back("Impersonate-User: " + user.impersonate);
  if (!user.impersonate_uid.empty())
    s.extra_headers.push_back("Impersonate-Uid: " + user.impersonate_uid);
  for (const auto& g : user.impersonate_groups)
    s.extra_headers.push_back("Impersonate-Group: " + g);
  // One header for each value: key "scopes" with values "view" and "edit" gives
  // "Impersonate-Extra-scopes: view" and "Impersonate-Extra-scopes: edit".
  for (const auto& [key, values] : user.impersonate_extra) {
    for (const auto& v : values) s.extra_headers.push_back("Impersonate-Extra-" + key + ": " + v);
  }
  return {};
}

}  // namespace

Result<KubeClient> make_kube_client(const KubeClientSetup& setup,
                                    std::optional<std::chrono::milliseconds> timeout,
                                    const std::string& context,
                                    const std::optional<ProxyConfig>& proxy) {
  auto config = read_kubeconfig(setup.env);
  if (!config) return config.error();
  // ctx, cluster and a named user point into config, which therefore has to stay alive and
  // unchanged until the State is complete.
  const NamedContext* ctx = config->find_context(context);
  if (ctx == nullptr) return Error(fmt::format("context '{}' is not in the kubeconfig", context));
  if (!ctx->context) return Error(fmt::format("context '{}' names no cluster", context));
  const KubeContextBody& body = *ctx->context;
  const NamedCluster* cluster = config->find_cluster(body.cluster);
  if (cluster == nullptr) {
    return Error(fmt::format("cluster '{}' of context '{}' is not in the kubeconfig", body.cluster,
                             context));
  }
  // Stands in for a context that names no user, which is allowed and gives a client without
  // credentials. A user that is named but not found is an error. It is declared out here because
  // `user` may point to it until the end.
  const KubeUser no_user;
  const KubeUser* user = &no_user;
  if (!body.user.empty()) {
    const NamedUser* named = config->find_user(body.user);
    if (named == nullptr) {
      return Error(
          fmt::format("user '{}' of context '{}' is not in the kubeconfig", body.user, context));
    }
    user = &named->user;
  }

  auto state = std::make_shared<KubeClient::State>();
  state->setup = setup;
  state->context_name = context;
  // A namespace that is present but empty counts as absent.
  state->default_namespace =
      body.namespace_name && !body.namespace_name->empty() ? *body.namespace_name : "default";
  state->timeout = timeout;
  auto proxy_address = select_proxy(cluster->cluster, setup.env, proxy);
  if (!proxy_address) return proxy_address.error();
  state->proxy = std::move(*proxy_address);
  auto base = checked_server(cluster->name, cluster->cluster.server);
  if (!base) return base.error();
  state->base_url = std::move(*base);
  if (auto tls = set_tls(*state, cluster->name, cluster->cluster, *user); !tls) return tls.error();
  if (auto creds = set_credentials(*state, body.user, *user, cluster->cluster); !creds)
    return creds.error();
  // From here on the State is reachable only as const, which lets copies of the client share it
  // between threads without a lock on its fields.
  return KubeClient(std::move(state));
}

// Takes its arguments by value because the task may start after the caller's own objects are gone.
// It has no suspension point of its own, so the file reads and a plugin run block the thread that
// executes it.
boost::asio::awaitable<Result<KubeClient>> create_kube_client(
    KubeClientSetup setup, std::optional<std::chrono::milliseconds> timeout, std::string context,
    std::optional<ProxyConfig> proxy) {
  co_return make_kube_client(setup, timeout, context, proxy);
}

}  // namespace quorvil
