// Index: run_process (posix_spawn, pipes, deadline), exec info, credential
// parsing, run_exec_plugin, ExecCredentialCache.
#include "sources/kube/exec_plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "sources/kube/text_codec.h"

extern char** environ;

namespace quorvil {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxOut = std::size_t{4} << 20;
constexpr std::size_t kKeepErr = 4096;

class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::set<std::string> overridden;
  for (const auto& e : extra) overridden.insert(env_name(e));
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    if (overridden.count(env_name(entry)) == 0) out.push_back(std::move(entry));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Waits for the child; kills it once the deadline has passed.
bool reap(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                  std::chrono::milliseconds timeout) {
  if (argv.empty()) return Error("no program to run");
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return Error(std::string("cannot make pipes: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(extra_env);
  auto arg_ptrs = c_strings(args);
  auto env_ptrs = c_strings(env);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out.close_write();
  err.close_write();
  if (spawned != 0) return Error(std::strerror(spawned));

  const auto deadline = Clock::now() + timeout;
  ProcessOutput result;
  bool out_open = true;
  bool err_open = true;
  bool timed_out = false;
  char buf[8192];
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{out_open ? out.read_end() : -1, POLLIN, 0}, {err_open ? err.read_end() : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      if (i == 0) {
        if (result.out.size() + static_cast<std::size_t>(n) > kMaxOut) {
          out_open = false;  // more than any credential; stop reading
          continue;
        }
        result.out.append(buf, static_cast<std::size_t>(n));
      } else {
        result.err.append(buf, static_cast<std::size_t>(n));
        if (result.err.size() > kKeepErr) result.err.erase(0, result.err.size() - kKeepErr);
      }
    }
  }
  int status = 0;
  // Reaped in every case: a plugin that overran is killed here, never left running.
  const bool finished = reap(pid, timed_out ? Clock::now() : deadline, status);
  if (timed_out || !finished) {
    return Error(fmt::format("did not finish within {} s", (timeout.count() + 999) / 1000));
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }
  return result;
}

namespace {

constexpr const char* kV1 = "client.authentication.k8s.io/v1";
constexpr const char* kV1beta1 = "client.authentication.k8s.io/v1beta1";

std::string exec_info(const ExecPluginConfig& plugin, const std::optional<ExecClusterInfo>& cluster) {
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
  return nlohmann::json{{"kind", "ExecCredential"}, {"apiVersion", plugin.api_version}, {"spec", spec}}.dump();
}

std::string string_member(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the plugin's standard output. Error texts never quote the output: it
// carries secrets.
Result<ExecCredential> parse_credential(const std::string& out, const std::string& api_version) {
  const nlohmann::json doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("wrote no ExecCredential JSON");
  if (string_member(doc, "kind") != "ExecCredential") return Error("wrote an object that is not an ExecCredential");
  if (string_member(doc, "apiVersion") != api_version) {
    return Error(fmt::format("answered with apiVersion '{}' instead of '{}'", string_member(doc, "apiVersion"),
                             api_version));
  }
  const auto status = doc.find("status");
  if (status == doc.end() || !status->is_object()) return Error("wrote an ExecCredential without status");
  ExecCredential c;
  c.token = string_member(*status, "token");
  c.client_certificate_data = string_member(*status, "clientCertificateData");
  c.client_key_data = string_member(*status, "clientKeyData");
  if (c.client_certificate_data.empty() != c.client_key_data.empty()) {
    return Error("gave a client certificate without its key, or a key without its certificate");
  }
  if (c.token.empty() && c.client_certificate_data.empty()) return Error("gave neither a token nor a client certificate");
  const std::string expiry = string_member(*status, "expirationTimestamp");
  if (!expiry.empty()) {
    c.expires = parse_rfc3339_time(expiry);
    if (!c.expires) return Error(fmt::format("gave an expirationTimestamp that is not a time: '{}'", expiry));
  }
  return c;
}

}  // namespace

Result<ExecCredential> run_exec_plugin(const ExecPluginConfig& plugin, const std::optional<ExecClusterInfo>& cluster,
                                       std::chrono::milliseconds timeout) {
  const auto failed = [&](const std::string& why) {
    return Error(fmt::format("exec plugin '{}' {}", plugin.command, why));
  };
  if (plugin.api_version != kV1 && plugin.api_version != kV1beta1) {
    return failed(fmt::format("asks for apiVersion '{}'; supported are {} and {}", plugin.api_version, kV1, kV1beta1));
  }
  if (plugin.interactive_mode == "Always") {
    return failed("needs an interactive terminal (interactiveMode Always), which this program does not have");
  }
  std::vector<std::string> argv = {plugin.command};
  argv.insert(argv.end(), plugin.args.begin(), plugin.args.end());
  std::vector<std::string> env;
  for (const auto& [name, value] : plugin.env) env.push_back(name + "=" + value);
  env.push_back("KUBERNETES_EXEC_INFO=" + exec_info(plugin, cluster));

  auto ran = run_process(argv, env, timeout);
  if (!ran) {
    std::string why = "could not be run: " + ran.error().message();
    if (ran.error().message().rfind("did not finish", 0) == 0) why = ran.error().message();
    if (!plugin.install_hint.empty()) why += "\n" + plugin.install_hint;
    return failed(why);
  }
  if (ran->exit_code != 0) {
    std::string why = fmt::format("failed with exit code {}", ran->exit_code);
    std::string err = ran->err;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    if (!err.empty()) why += ": " + err;
    return failed(why);
  }
  auto credential = parse_credential(ran->out, plugin.api_version);
  if (!credential) return failed(credential.error().message());
  return credential;
}

namespace {

std::string cache_key(const ExecPluginConfig& p, const std::optional<ExecClusterInfo>& cluster) {
  nlohmann::json env = nlohmann::json::array();
  for (const auto& [k, v] : p.env) env.push_back({k, v});
  nlohmann::json key = {p.api_version, p.command, p.args, env, p.provide_cluster_info};
  if (p.provide_cluster_info && cluster) {
    key.push_back({cluster->server, cluster->certificate_authority_data, cluster->insecure_skip_tls_verify,
                   cluster->tls_server_name, cluster->proxy_url});
  }
  return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<ExecCredentialCache::Entry> ExecCredentialCache::entry(const std::string& key) {
  std::lock_guard lock(m_);
  auto& e = entries_[key];
  if (!e) e = std::make_shared<Entry>();
  return e;
}

Result<ExecCredential> ExecCredentialCache::get(const ExecPluginConfig& plugin,
                                                const std::optional<ExecClusterInfo>& cluster) {
  auto e = entry(cache_key(plugin, cluster));
  std::lock_guard lock(e->run);
  if (e->credential && (!e->credential->expires || std::chrono::system_clock::now() < *e->credential->expires)) {
    return *e->credential;
  }
  e->credential.reset();
  auto fresh = run_exec_plugin(plugin, cluster, timeout_);
  if (fresh) e->credential = *fresh;
  return fresh;
}

void ExecCredentialCache::forget(const ExecPluginConfig& plugin, const std::optional<ExecClusterInfo>& cluster) {
  auto e = entry(cache_key(plugin, cluster));
  std::lock_guard lock(e->run);
  e->credential.reset();
}

}  // namespace quorvil
