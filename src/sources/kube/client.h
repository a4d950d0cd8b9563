// The Kubernetes API client: one context of the user's kubeconfig, its
// credentials, TLS and proxy, and the few requests the program sends.
//
// Proxy rules: the cluster's proxy-url, else HTTPS_PROXY, else https_proxy
// (empty values skipped; not for a loopback server nor one that NO_PROXY
// exempts); the program's own ProxyConfig, when switched on with an address,
// replaces whatever that gave. Only http:// proxies are supported.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "sources/http/http_engine.h"
#include "sources/kube/exec_plugin.h"
#include "sources/kube/kube_env.h"
#include "sources/kube/proxy_config.h"

namespace quorvil {

// What every client of one service shares.
struct KubeClientSetup {
  HttpEngineHandle engine;
  KubeEnv env;
  std::shared_ptr<ExecCredentialCache> exec_credentials = std::make_shared<ExecCredentialCache>();
  // Connect and read time-out of the namespace and pod listings.
  std::chrono::milliseconds listing_timeout = std::chrono::seconds(10);
};

// Query of a container log request; parameters without a value are left out.
struct PodLogOptions {
  std::string container{};
  bool follow = true;
  bool previous = false;
  std::optional<std::int64_t> since_seconds{};
  // RFC 3339 instant (whole seconds) to read from; never with since_seconds.
  std::optional<std::string> since_time{};
  std::optional<std::int64_t> tail_lines{};
  bool timestamps = true;
};

// A container's log, line by line. Destroying it closes the connection.
class KubeLogStream {
 public:
  explicit KubeLogStream(HttpLineStream stream) : stream_(std::move(stream)) {}

  using LineResult = Result<std::optional<std::string>>;

  // A line, nullopt at the end of the log, or an error. Bytes that are not
  // UTF-8 become U+FFFD: one bad byte must not cost the line, nor end the
  // attachment and with it whatever the container writes next.
  boost::asio::awaitable<LineResult> next_line();
  // The same when a result is ready now; nullopt when it would have to wait.
  std::optional<LineResult> try_next_line();
  void cancel() { stream_.cancel(); }
  // Most bytes the connection ever held ahead of the reader.
  std::size_t peak_buffered_bytes() const { return stream_.peak_buffered_bytes(); }
  // Whether the line taken last ended the body without a line feed.
  bool last_line_unterminated() const { return stream_.last_line_unterminated(); }
  // The start of the line being received, up to its last whole character and
  // with bad bytes as U+FFFD like a line; empty when there is none.
  std::string unfinished_line() const;

 private:
  HttpLineStream stream_;
};

// A client bound to one context. Cheap to copy; copies share the engine's
// connections and may be used from any thread.
class KubeClient {
 public:
  struct State;
  explicit KubeClient(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  const std::string& context_name() const;
  // The context's namespace, or "default" when it names none.
  const std::string& default_namespace() const;

  // GET of an API path ("/api/v1/namespaces"); the reply's JSON. An error
  // reply of the API server fails with its status: the Status object's
  // `code`, else the HTTP status.
  boost::asio::awaitable<Result<nlohmann::json>> get_json(std::string path) const;
  boost::asio::awaitable<Result<nlohmann::json>> list_namespaces() const;
  boost::asio::awaitable<Result<nlohmann::json>> list_pods(std::string namespace_name) const;
  boost::asio::awaitable<Result<nlohmann::json>> get_pod(std::string namespace_name,
                                                         std::string pod) const;
  // Opens a container's log; completes once the API server has answered.
  boost::asio::awaitable<Result<KubeLogStream>> stream_pod_log(std::string namespace_name,
                                                               std::string pod,
                                                               PodLogOptions options) const;

  // "container=...&follow=true&..." in the API's parameter order.
  static std::string pod_log_query(const PodLogOptions& options);

 private:
  std::shared_ptr<const State> state_;
};

// A client for `context` with the program's proxy setting; `timeout` is the
// connect and read time-out of its requests (none when absent). Reads the
// kubeconfig anew and runs a credential plugin when the user names one, on the
// calling thread.
Result<KubeClient> make_kube_client(const KubeClientSetup& setup,
                                    std::optional<std::chrono::milliseconds> timeout,
                                    const std::string& context,
                                    const std::optional<ProxyConfig>& proxy);

// The same inside a task.
boost::asio::awaitable<Result<KubeClient>> create_kube_client(
    KubeClientSetup setup, std::optional<std::chrono::milliseconds> timeout, std::string context,
    std::optional<ProxyConfig> proxy);

}  // namespace quorvil
