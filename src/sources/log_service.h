// The one interface through which the user interface reaches a source of logs:
// the Kubernetes service, or the demo service that stands in for it.
//
// Index: OnUpdate, LogService (post_blocking, blocking_work).
//
// Every operation is called on the UI thread. Listing and update results arrive as
// one-shot promises that the UI polls once per frame without blocking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/blocking_work.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "core/uuid.h"
#include "model/config.h"
#include "sources/kube/kube_svc_records.h"
#include "sources/log_stream.h"

namespace quorvil {

struct UpdateCheckResponse;

// Called by a tab's processor after every batch; must be safe from any thread.
using OnUpdate = std::function<void()>;

class LogService {
 public:
  virtual ~LogService() = default;

  // The kubeconfig's context names in file order, read on the calling thread.
  virtual Result<std::vector<std::string>> list_contexts() = 0;

  virtual Promise<Result<std::vector<NamespaceItem>>> load_namespaces(
      const std::string& context, const std::optional<ProxyConfig>& proxy) = 0;

  virtual Promise<Result<std::vector<PodData>>> load_pods(
      const std::vector<NamespaceItem>& namespaces, const std::string& context,
      const std::optional<ProxyConfig>& proxy) = 0;

  // Starts following the containers of `pods`; returns as soon as the tasks run.
  virtual Result<LogStream> start_log_stream(const std::string& context,
                                             const std::vector<PodData>& pods,
                                             std::int64_t since_seconds,
                                             std::vector<SavedSearch> default_searches,
                                             bool load_previous_logs, OnUpdate on_update,
                                             const std::optional<ProxyConfig>& proxy) = 0;

  // Opens a saved or plain log file as a stream; waits at most 100 ms for its header.
  virtual Result<LogStream> open_log_file(std::vector<SavedSearch> default_searches,
                                          OnUpdate on_update, const std::string& path,
                                          SeparatorType separator_type,
                                          std::uint8_t separator_count) = 0;

  virtual Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate on_update,
                                                                std::optional<Uuid> device_id) = 0;

  // Runs `work` on the source's pool for blocking calls (a save, a browser
  // launch) and returns at once; the source's end waits for it, so the
  // program never ends under a file half written. False, and nothing run,
  // once the source is going.
  virtual bool post_blocking(std::function<void()> work) = 0;
  // post_blocking for the layers that take a BlockingWork; valid while the
  // source lives.
  BlockingWork blocking_work() {
    return [this](std::function<void()> work) { return post_blocking(std::move(work)); };
  }
};

}  // namespace quorvil
