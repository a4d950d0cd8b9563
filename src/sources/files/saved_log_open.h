// Opening a saved or plain log file as a tab: the processor, the reading task,
// and the header's columns, bookmarks and searches put into the new tab.
//
// The opener runs on the UI thread and waits at most 100 ms for the header; a
// header that comes later costs only the restore (the reader still splits the
// lines by it). A file that cannot be opened gives an empty tab, not an error:
// the reader logs why.
//
// Log records carry the target quorvil::kube_svc: "Restoring {} searches from
// saved log file", "Failed to add saved search: {}".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "model/config.h"
#include "model/search_svc.h"
#include "sources/files/saved_log_reader.h"
#include "sources/log_stream.h"

namespace quorvil {

inline constexpr std::chrono::milliseconds kMetadataWaitLimit{100};

enum class MetadataWaitOutcome {
  Arrived,   // the reader handed the record over
  Closed,    // the reader ended without one (the file could not be opened)
  TimedOut,  // nothing within the limit
};

struct MetadataWait {
  MetadataWaitOutcome outcome = MetadataWaitOutcome::TimedOut;
  std::optional<RestoredMetadata> metadata;  // when Arrived
};

// Blocks the calling thread until the record arrives, the reader drops its
// sender, or `limit` passes. Never call it on a runtime worker.
MetadataWait wait_for_metadata(OneshotReceiver<RestoredMetadata>& rx,
                               std::chrono::steady_clock::duration limit = kMetadataWaitLimit);

// Replaces the tab's searches with `searches` (each a fresh ActiveSearch):
// empties the searches and their match lists under the service's write lock,
// then, holding no lock, sends one AddSearch per search, in order. A search
// whose send fails is logged and skipped. Does nothing for an empty list.
void restore_searches(SearchSvc& svc, const std::vector<SavedSearch>& searches);

// Starts a file tab: the processor (not live), the reading task on `runtime`,
// and, when the header arrives within 100 ms, the restored columns, bookmarks
// and (when the header holds any) searches, which replace the defaults. The
// header's separator wins over the caller's. Never fails; call it on the UI
// thread, never on one of `runtime`'s workers. `metadata_wait` is there for
// tests on busy machines; the program keeps the 100 ms.
Result<LogStream> open_saved_log(
    Runtime& runtime, const std::vector<SavedSearch>& default_searches,
    std::function<void()> on_update, const std::filesystem::path& path,
    SeparatorType separator_type, std::uint8_t separator_count,
    std::chrono::steady_clock::duration metadata_wait = kMetadataWaitLimit);

}  // namespace quorvil
