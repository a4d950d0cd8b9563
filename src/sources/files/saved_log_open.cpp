/*
 * Opens a log file as a tab by running a reader task and the opening thread side by side, joined
 * by two one-shot channels. The reader sends the header's record over the first; the opener waits
 * for it for a limited time, copies columns and bookmarks into the stream and swaps the searches.
 * It then signals over the second that lines may flow. Without a record in time, the stream goes
 * back with nothing restored.
 */
#include "sources/files/saved_log_open.h"

#include <memory>
#include <utility>

#include "core/logging.h"
#include "sources/files/saved_log_read_task.h"

namespace quorvil {
namespace {
constexpr const char* kLog = "quorvil::kube_svc";
}  // namespace

MetadataWait wait_for_metadata(OneshotReceiver<RestoredMetadata>& rx,
                               std::chrono::steady_clock::duration limit) {
  MetadataWait out;
  switch (rx.wait_for(limit)) {
    case OneshotStatus::Ready:
      // The take can still come back empty, so the outcome follows the value itself: Arrived
      // guarantees that `metadata` is set, and the opener dereferences it on that basis.
      out.metadata = rx.try_take();
      out.outcome = out.metadata ? MetadataWaitOutcome::Arrived : MetadataWaitOutcome::Closed;
      break;
    case OneshotStatus::Pending:
      out.outcome = MetadataWaitOutcome::TimedOut;
      break;
    case OneshotStatus::Dropped:
    case OneshotStatus::Taken:
      out.outcome = MetadataWaitOutcome::Closed;
      break;
  }
  return out;
}

void restore_searches(SearchSvc& svc, const std::vector<SavedSearch>& searches) {
  if (searches.empty()) return;
  QLOG_INFO(kLog, "Restoring {} searches from saved log file", searches.size());
  {
    // The old records go after the lock: nobody waits on their release.
    std::vector<std::shared_ptr<ActiveSearch>> old_searches;
    SearchMap<MatchList> old_matches;
    {
      // Swapping keeps the lock short: `w` releases it at the inner brace, and the old records are
      // destroyed at the outer one.
      auto w = svc.write();
      old_searches.swap(w->searches);
      old_matches.swap(w->matches);
    }
  }
  for (const SavedSearch& saved : searches) {
    if (auto sent = send_add_search(svc.sender(), search_from_saved(saved)); !sent.ok()) {
      QLOG_ERROR(kLog, "Failed to add saved search: {}", sent.error().message());
    }
  }
}

Result<LogStream> open_saved_log(Runtime& runtime, const std::vector<SavedSearch>& default_searches,
                                 std::function<void()> on_update, const std::filesystem::path& path,
                                 SeparatorType separator_type, std::uint8_t separator_count,
                                 std::chrono::steady_clock::duration metadata_wait) {
  // The reader asks for a frame when it has something to tell the tab.
  std::function<void()> on_status = on_update;
  // `on_update` is moved away here, so the copy for the reader has to be made first.
  ProcessorStart started = start_processor(runtime, default_searches, std::move(on_update), false);
  auto status = std::make_shared<SourceStatus>();
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  // Held until the restore is done, so the reader sends no line before it.
  auto [restore_done_tx, restore_done_rx] = make_oneshot<bool>();

  SavedLogReadTask task{path,
                        std::move(started.line_tx),
                        std::move(started.stop_rx),
                        std::move(metadata_tx),
                        std::move(restore_done_rx),
                        separator_type,
                        separator_count};
  task.status = status;
  task.on_status = std::move(on_status);
  // Has to start before the wait below, since this task holds the sender that the wait depends on.
  runtime.spawn_detached(read_saved_log_task(runtime, std::move(task)), "saved log reader");

  LogStream stream = std::move(started.stream);
  stream.source_status = std::move(status);
  // A worker must never block; there the restore is simply skipped.
  if (runtime.running_in_worker()) return stream;
  MetadataWait waited = wait_for_metadata(metadata_rx, metadata_wait);
  if (waited.outcome != MetadataWaitOutcome::Arrived) return stream;
  RestoredMetadata& restored = *waited.metadata;
  stream.restored_columns = std::move(restored.columns);
  // An absent list leaves `restored_bookmarks` unset, while an empty one gives a set but empty
  // list.
  if (restored.bookmarks) {
    stream.restored_bookmarks.emplace();
    for (const std::uint64_t pos : *restored.bookmarks)
      stream.restored_bookmarks->emplace_back(pos);
  }
  if (restored.searches) restore_searches(*stream.search_svc(), *restored.searches);
  // Comes last because the restore empties the match lists: matches of lines sent earlier would be
  // lost.
  restore_done_tx.send(true);
  return stream;
}

}  // namespace quorvil
