// The demo log source: a synthetic cluster in place of Kubernetes, switched on by
// QUORVIL_DEMO, so the whole viewer can be shown and tried without a cluster.
//
// Index: DemoService (create, the LogService operations), demo_stream_pods_task.
//
// Its streams are the same LogStream handle and processor as live ones. Saved files
// and the update check are not simulated: they go to the embedded Kubernetes service,
// which keeps a runtime of its own.
#pragma once

#include <memory>

#include "core/runtime.h"
#include "sources/log_service.h"

namespace quorvil {

class DemoService final : public LogService {
 public:
  // Builds the demo runtime ("Could not create runtime" when it cannot) around `kube`,
  // which serves open_log_file and check_for_update.
  static Result<std::unique_ptr<DemoService>> create(std::unique_ptr<LogService> kube,
                                                     RuntimeOptions options = {});
  // The program's demo source: its runtime, then a Kubernetes service of its own.
  static Result<std::unique_ptr<DemoService>> create();
  ~DemoService() override;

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
  Result<LogStream> open_log_file(std::vector<SavedSearch> default_searches, OnUpdate on_update,
                                  const std::string& path, SeparatorType separator_type,
                                  std::uint8_t separator_count) override;
  Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate on_update,
                                                        std::optional<Uuid> device_id) override;
  bool post_blocking(std::function<void()> work) override;

 private:
  DemoService(std::unique_ptr<Runtime> runtime, std::unique_ptr<LogService> kube);

  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<LogService> kube_;
};

// Starts one container producer per container of every pod, then ends.
boost::asio::awaitable<void> demo_stream_pods_task(Runtime& runtime, std::vector<PodData> pods,
                                                   ProcessorSender line_tx,
                                                   WatchReceiver<bool> stop, StoppedFlag stopped,
                                                   std::int64_t since_seconds);

}  // namespace quorvil
