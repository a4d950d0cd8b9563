// The handle of one running log stream, and the start of a tab's processor.
//
// Every tab, live, demo or file, rests on the same parts: a processor channel, the two
// line stores, the SearchSvc, a stop signal for the producer tasks and a `stopped` flag.
// Dropping the LogStream is the one way a stream is stopped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/watch.h"
#include "model/config.h"
#include "model/line_store.h"
#include "model/processor_message.h"
#include "model/search_svc.h"
#include "sources/files/saved_log_format.h"
#include "sources/source_status.h"

namespace quorvil {

// Called by a tab's processor after every batch; must be safe from any thread.
using OnUpdate = std::function<void()>;

class Runtime;

// Raised when the tab is dropped, and by container tasks when they stop; read by every
// producer after its sends. An atomic gives what a locked bool would, without a lock.
using StoppedFlag = std::shared_ptr<std::atomic<bool>>;

class LogStream {
 public:
  LogStream(WatchSender<bool> stop_tx, StoppedFlag stopped,
            std::shared_ptr<AllLinesStore> all_lines, std::shared_ptr<FilteredStore> filtered_lines,
            std::shared_ptr<SearchSvc> search_svc);
  // Stops the producers (stop signal, then `stopped`) and sends Close to the processor.
  // Never waits: Close is a control message, so a full channel cannot freeze the UI.
  ~LogStream();
  // A moved-from handle owns nothing and stops nothing when it goes.
  LogStream(LogStream&& other) noexcept;
  LogStream& operator=(LogStream&& other) noexcept;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // The columns and bookmarks of an opened saved file's header; absent otherwise. The
  // bookmarks are the file's line positions, which become the same positions of this
  // tab's all-lines store as the file's lines arrive.
  std::optional<std::vector<SavedColumnMetadata>> restored_columns;
  std::optional<std::vector<AllPos>> restored_bookmarks;
  // A file tab's reader reports here whether the file could be read and when it reached
  // the end; absent for live streams.
  std::shared_ptr<const SourceStatus> source_status;

  const std::shared_ptr<AllLinesStore>& all_lines() const { return all_lines_; }
  const std::shared_ptr<FilteredStore>& filtered_lines() const { return filtered_lines_; }
  const std::shared_ptr<SearchSvc>& search_svc() const { return search_svc_; }
  const StoppedFlag& stopped() const { return stopped_; }

 private:
  void stop();

  std::optional<WatchSender<bool>> stop_tx_;  // empty once moved from or stopped
  StoppedFlag stopped_;
  std::shared_ptr<AllLinesStore> all_lines_;
  std::shared_ptr<FilteredStore> filtered_lines_;
  std::shared_ptr<SearchSvc> search_svc_;
};

// What start_processor hands back: the tab's handle, and the stop receiver and line
// sender for the caller's producer task.
struct ProcessorStart {
  LogStream stream;
  WatchReceiver<bool> stop_rx;
  ProcessorSender line_tx;
};

// Creates the channel (room for 52,000 lines), both stores, the SearchSvc seeded with the
// default searches (fresh ids, active from the first line on), the stop signal and the
// flag, and spawns the processor on `runtime`. Returns at once; never fails.
ProcessorStart start_processor(Runtime& runtime, const std::vector<SavedSearch>& default_searches,
                               std::function<void()> on_update, bool is_live);

}  // namespace quorvil
