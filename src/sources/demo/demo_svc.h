// The demo log source: a synthetic cluster in place of Kubernetes, switched on by
// QUORVIL_DEMO, so the whole viewer can be shown and tried without a cluster.
//
// Its streams are the same LogStream handle and processor as live ones. Saved files
// and the update check are not simulated: the application's own file opener and
// update checker serve them in demo mode as well, on the demo runtime.
#pragma once

#include <memory>

#include "core/runtime.h"
#include "sources/log_service.h"

namespace quorvil {

class DemoService final : public LogService {
 public:
  // Builds the demo runtime ("Could not create runtime" when it cannot).
  static Result<std::unique_ptr<DemoService>> create(RuntimeOptions options = {});
  ~DemoService() override;
  DemoService(const DemoService&) = delete;
  DemoService& operator=(const DemoService&) = delete;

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

  Runtime& runtime() { return *runtime_; }
  bool post_blocking(std::function<void()> work) override;

 private:
  explicit DemoService(std::unique_ptr<Runtime> runtime);

  std::unique_ptr<Runtime> runtime_;
};

// Starts one container producer per container of every pod, then ends.
boost::asio::awaitable<void> demo_stream_pods_task(Runtime& runtime, std::vector<PodData> pods,
                                                   ProcessorSender line_tx,
                                                   WatchReceiver<bool> stop, StoppedFlag stopped,
                                                   std::int64_t since_seconds);

}  // namespace quorvil
