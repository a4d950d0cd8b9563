// The one interface through which the user interface reaches a source of logs:
// the Kubernetes service, or the demo service that stands in for it.
//
// Every operation is called on the UI thread. Listing results arrive as one-shot
// promises that the UI polls once per frame without blocking. Opening files and
// the update check are not a source's business: they have owners of their own
// (files/log_file_service.h, update/update_checker.h) that run on the source's
// runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/blocking_work.h"
#include "core/oneshot.h"
#include "core/result.h"
#include "model/config.h"
#include "sources/log_stream.h"
#include "sources/source_records.h"

namespace quorvil {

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
