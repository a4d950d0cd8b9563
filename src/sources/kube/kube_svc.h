// The Kubernetes log source: the LogService that the program uses unless demo
// mode is on.
//
// The service owns its task runtime, one HTTP engine and the client setup that
// every client of the service shares (the engine, the environment, the cache
// of plugin credentials). Listings and live streams run as tasks on the
// runtime; listing results come back as one-shot promises. Destroying the
// service stops and joins the runtime first (every task ends), then lets the
// engine go, then frees the runtime: the engine never outlives the tasks that
// use it, nor completes anything into a runtime that is gone.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"
#include "sources/http/http_engine.h"
#include "sources/kube/client.h"
#include "sources/kube/kube_env.h"
#include "sources/kube/kube_svc_stream.h"
#include "sources/log_service.h"

namespace quorvil {

struct KubeServiceOptions {
  RuntimeOptions runtime;
  // The environment the client reads (KUBECONFIG, the profile folder, proxy
  // variables); the running process's when absent.
  std::optional<KubeEnv> env;
  // Shared with other services when given.
  std::shared_ptr<ExecCredentialCache> exec_credentials;
  std::chrono::milliseconds listing_timeout = std::chrono::seconds(10);
  StreamTimings stream_timings;
  // Figures of every container task of the service's live tabs, when given.
  std::shared_ptr<ContainerStreamStats> stream_stats;
};

class KubeService final : public LogService {
 public:
  // The service, or "Could not create runtime" (with the system's error as its
  // cause) when the runtime's threads cannot be started; the program stops on
  // that error.
  static Result<std::unique_ptr<KubeService>> create(KubeServiceOptions options = {});

  ~KubeService() override;
  KubeService(const KubeService&) = delete;
  KubeService& operator=(const KubeService&) = delete;

  Result<std::vector<std::string>> list_contexts() override;

  Promise<Result<std::vector<NamespaceItem>>> load_namespaces(
      const std::string& context, const std::optional<ProxyConfig>& proxy) override;

  Promise<Result<std::vector<PodData>>> load_pods(const std::vector<NamespaceItem>& namespaces,
                                                  const std::string& context,
                                                  const std::optional<ProxyConfig>& proxy) override;

  Result<LogStream> start_log_stream(const std::string& context, const std::vector<PodData>& pods,
                                     std::int64_t since_seconds,
                                     std::vector<SavedSearch> default_searches,
                                     bool load_previous_logs, OnUpdate on_update,
                                     const std::optional<ProxyConfig>& proxy) override;

  bool post_blocking(std::function<void()> work) override;

  // Starts `task` on the service's runtime and returns the promise of its
  // result at once. The task owns its inputs; a dropped promise leaves it
  // running, and its result then goes nowhere.
  template <typename T>
  Promise<AsResult<T>> spawn_with_promise(boost::asio::awaitable<T> task) {
    return runtime_->spawn(std::move(task));
  }

  Runtime& runtime() { return *runtime_; }
  const KubeClientSetup& client_setup() const { return setup_; }

 private:
  KubeService(std::unique_ptr<Runtime> runtime, KubeServiceOptions options);

  std::unique_ptr<HttpEngine> engine_;
  std::unique_ptr<Runtime> runtime_;
  KubeClientSetup setup_;
  StreamTimings stream_timings_;
  std::shared_ptr<ContainerStreamStats> stream_stats_;
};

}  // namespace quorvil
