/*
 * Gets client credentials by running an external command and remembering what it prints. A request
 * passes from get, through a key made of the plugin's configuration, to an entry with a lock of
 * its own; the process is started only when that entry holds no credential still in force.
 * run_exec_plugin then describes the request in an environment variable, waits for the process and
 * has its standard output checked and parsed. Failures come back as an Error that names the
 * command, and they are not stored, so the next request runs the plugin again.
 */
#include "sources/kube/exec_plugin.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "sources/kube/text_codec.h"

namespace quorvil {
namespace {

// More than any credential.
constexpr std::size_t kMaxOut = std::size_t{4} << 20;
// Enough of standard error for the plugin's last words.
constexpr std::size_t kKeepErr = 4096;

constexpr const char* kV1 = "client.authentication.k8s.io/v1";
constexpr const char* kV1beta1 = "client.authentication.k8s.io/v1beta1";

// Builds the request that the plugin finds in its environment. The cluster goes in only when the
// plugin asks for it and the caller has one, and its optional members are left out when empty or
// false rather than sent as blanks.
std::string exec_info(const ExecPluginConfig& plugin,
                      const std::optional<ExecClusterInfo>& cluster) {
  nlohmann::json spec = {{"interactive", false}};
  if (plugin.provide_cluster_info && cluster) {
    nlohmann::json c = {{"server", cluster->server}};
    if (!cluster->tls_server_name.empty()) c["tls-server-name"] = cluster->tls_server_name;
    if (cluster->insecure_skip_tls_verify) c["insecure-skip-tls-verify"] = true;
    if (!cluster->certificate_authority_data.empty()) {
      c["certificate-authority-data"] = base64_encode(cluster->certificate_authority_data);
    }
    if (!cluster->proxy_url.empty()) c["proxy-url"] = cluster->proxy_url;
    spec["cluster"] = c;
  }
  return nlohmann::json{
      {"kind", "ExecCredential"}, {"apiVersion", plugin.api_version}, {"spec", spec}}
      .dump();
}

// A missing member and one that is not a string both read as "", so callers need to test only for
// empty.
std::string string_member(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the plugin's standard output. Error texts never quote the output: it
// carries secrets.
Result<ExecCredential> parse_credential(const std::string& out, const std::string& api_version) {
  // The last argument turns exceptions off: malformed text gives a discarded value, which the next
  // line tests for.
  const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("wrote no ExecCredential JSON");
  if (string_member(doc, "kind") != "ExecCredential")
    return Error("wrote an object that is not an ExecCredential");
  // The answer must repeat the version that was asked for: a v1beta1 reply to a v1 request fails,
  // though both versions are supported.
  if (string_member(doc, "apiVersion") != api_version) {
    return Error(fmt::format("answered with apiVersion '{}' instead of '{}'",
                             string_member(doc, "apiVersion"), api_version));
  }
  const auto status = doc.find("status");
  if (status == doc.end() || !status->is_object())
    return Error("wrote an ExecCredential without status");
  ExecCredential c;
  c.token = string_member(*status, "token");
  c.client_certificate_data = string_member(*status, "clientCertificateData");
  c.client_key_data = string_member(*status, "clientKeyData");
  // True when exactly one of the two is empty, since neither half is of use without the other.
  // Both empty is allowed here and passes if there is a token.
  if (c.client_certificate_data.empty() != c.client_key_data.empty()) {
    return Error("gave a client certificate without its key, or a key without its certificate");
  }
  if (c.token.empty() && c.client_certificate_data.empty())
    return Error("gave neither a token nor a client certificate");
  const std::string expiry = string_member(*status, "expirationTimestamp");
  if (!expiry.empty()) {
    // Text that is no time must fail here: a credential without `expires` counts as lasting, and
    // the cache would keep it until it is told to forget it.
    c.expires = parse_rfc3339_time(expiry);
    if (!c.expires)
      return Error(fmt::format("gave an expirationTimestamp that is not a time: '{}'", expiry));
  }
  return c;
}

}  // namespace

Result<ExecCredential> run_exec_plugin(const ExecPluginConfig& plugin,
                                       const std::optional<ExecClusterInfo>& cluster,
                                       std::chrono::milliseconds timeout) {
  const auto failed = [&](const std::string& why) {
    return Error(fmt::format("exec plugin '{}' {}", plugin.command, why));
  };
  // This check and the next come before the process is started, so a configuration that cannot
  // work costs no run.
  if (plugin.api_version != kV1 && plugin.api_version != kV1beta1) {
    return failed(fmt::format("asks for apiVersion '{}'; supported are {} and {}",
                              plugin.api_version, kV1, kV1beta1));
  }
  if (plugin.interactive_mode == "Always") {
    return failed(
        "needs an interactive terminal (interactiveMode Always), which this program does not have");
  }
  std::vector<std::string> argv = {plugin.command};
  argv.insert(argv.end(), plugin.args.begin(), plugin.args.end());
  ProcessOptions options;
  for (const auto& [name, value] : plugin.env) options.extra_env.push_back(name + "=" + value);
  options.extra_env.push_back("KUBERNETES_EXEC_INFO=" + exec_info(plugin, cluster));
  options.timeout = timeout;
  options.max_out = kMaxOut;
  options.max_err = kKeepErr;
  auto ran = run_process(argv, options);
  if (!ran) {
    // The system's reason ("No such file or directory") is the cause.
    const Error& reason = ran.error().cause() != nullptr ? *ran.error().cause() : ran.error();
    std::string why = "could not be run: " + reason.message();
    if (!plugin.install_hint.empty()) why += "\n" + plugin.install_hint;
    return failed(why);
  }
  // Tested before the signal and the exit code, so that a run with several of them set is reported
  // as a time-out.
  if (ran->timed_out) {
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 200 ms gives 1 rather
    // than 0.
    return failed(fmt::format("did not finish within {} s", (timeout.count() + 999) / 1000));
  }
  if (ran->signal != 0) return failed(fmt::format("was ended by signal {}", ran->signal));
  if (ran->exit_code != 0) {
    std::string why = fmt::format("failed with exit code {}", ran->exit_code);
    std::string err = ran->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    if (!err.empty()) why += ": " + err;
    return failed(why);
  }
  // Comes before parsing, because JSON that was cut short would be reported as malformed instead
  // of too long.
  if (ran->out_cut) return failed("wrote more than 4 MiB, which is no credential");
  auto credential = parse_credential(ran->out, plugin.api_version);
  if (!credential) return failed(credential.error().message());
  return credential;
}

namespace {

// Serializes what the plugin's answer may depend on. A JSON array keeps the parts apart, so the
// single argument "a b" and the two arguments "a" and "b" give different keys. The cluster counts
// only if the plugin is told about it; otherwise contexts on different clusters share one
// credential.
std::string cache_key(const ExecPluginConfig& p, const std::optional<ExecClusterInfo>& cluster) {
  nlohmann::json env = nlohmann::json::array();
  for (const auto& [k, v] : p.env) env.push_back({k, v});
  nlohmann::json key = {p.api_version, p.command, p.args, env, p.provide_cluster_info};
  if (p.provide_cluster_info && cluster) {
    key.push_back({cluster->server, cluster->certificate_authority_data,
                   cluster->insecure_skip_tls_verify, cluster->tls_server_name,
                   cluster->proxy_url});
  }
  // With the default handler, dump throws on text that is not valid UTF-8; here such bytes are
  // replaced.
  return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Finds or creates the entry under the map's lock, which is released on return. The slow work
// happens under the entry's own lock, so one plugin's run does not hold up requests for another.
std::shared_ptr<ExecCredentialCache::Entry> ExecCredentialCache::entry(const std::string& key) {
  std::lock_guard lock(m_);
  auto& e = entries_[key];
  if (!e) e = std::make_shared<Entry>();
  return e;
}

// The entry's lock is held during the whole run. A second caller with the same key waits, then
// finds the credential that the first one stored; if the first run failed, it runs the plugin
// itself.
Result<ExecCredential> ExecCredentialCache::get(const ExecPluginConfig& plugin,
                                                const std::optional<ExecClusterInfo>& cluster) {
  auto e = entry(cache_key(plugin, cluster));
  std::lock_guard lock(e->run);
  if (e->credential &&
      (!e->credential->expires || std::chrono::system_clock::now() < *e->credential->expires)) {
    return *e->credential;
  }
  // Cleared before the run, so that a failure does not leave the expired credential behind.
  e->credential.reset();
  auto fresh = run_exec_plugin(plugin, cluster, timeout_);
  if (fresh) e->credential = *fresh;
  return fresh;
}

// Needs the same plugin and cluster that get was given, or the key leads to another entry. It
// blocks while a run for that key is under way.
void ExecCredentialCache::forget(const ExecPluginConfig& plugin,
                                 const std::optional<ExecClusterInfo>& cluster) {
  auto e = entry(cache_key(plugin, cluster));
  std::lock_guard lock(e->run);
  e->credential.reset();
}

}  // namespace quorvil
