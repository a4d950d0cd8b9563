// The task that replays a saved or plain log file into a tab's processor and
// then follows the file's end for as long as the tab lives.
//
// The task runs on the service's runtime; every read of the file runs on the
// runtime's blocking pool, a batch of lines per hop, so no worker ever waits
// on the disk. It hands the opener the header's RestoredMetadata exactly once,
// before any body line is sent, and when the opener took it, it sends no body
// line until the opener says it is done restoring (its `restore_done` sender
// is sent or dropped): the file's searches then reach the processor ahead of
// the file's lines, and no line is ever matched against searches the tab is
// about to drop. The stop signal is raced against every wait (a full channel,
// the 500 ms poll at the end of the file, the opener), so closing the tab ends
// the task at once.
//
// Log records carry the target quorvil::kube_svc: "Starting file stream",
// "Initializing facets for columns: {...}", "Could not send InitializeFacets:
// {}", "Could not send data: {}", "Closing file stream", and those of
// saved_log_reader.h (header warnings, "EOF after {} ms", "Failed to read
// file: {}"). A file that cannot be opened, a folder among them, is logged as a
// warning "Failed to open file: {}", told to the tab through its SourceStatus, and
// ends the task with that error: nothing is retried.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/watch.h"
#include "model/config.h"
#include "model/processor_message.h"
#include "sources/files/saved_log_format.h"
#include "sources/files/saved_log_reader.h"
#include "sources/source_status.h"

namespace quorvil {

// A blocking hop reads at most this many lines, and stops early once it holds
// this many bytes, so one batch never costs much memory or delays a stop.
inline constexpr std::size_t kReadBatchLines = 1024;
inline constexpr std::size_t kReadBatchBytes = 1u << 20;

// Everything the task owns.
struct SavedLogReadTask {
  std::filesystem::path path;
  ProcessorSender line_tx;
  WatchReceiver<bool> stop_rx;
  OneshotSender<RestoredMetadata> metadata_tx;
  // Sent or dropped by the opener once it has restored the header's searches;
  // a default-made receiver means nobody restores, and the task does not wait.
  OneshotReceiver<bool> restore_done;
  // The caller's separator; the header's wins when it names one.
  SeparatorType separator_type = SeparatorType::Space;
  std::uint8_t separator_count = 4;
  // How long the task waits at the end of the file before it reads again.
  std::chrono::milliseconds end_of_file_poll = SavedLogLineLoop::kEndOfFilePause;
  // Where the task tells the tab that the file cannot be read, or that its end was
  // reached; `on_status` asks for a frame after each change. Both may be empty.
  std::shared_ptr<SourceStatus> status = nullptr;
  std::function<void()> on_status = nullptr;
};

// Reads the file for its tab until the stop signal changes or its sender goes.
// The result is the open error of a file that cannot be opened (the metadata
// sender is then dropped unsent), else nothing. `runtime` is the one the task
// runs on.
boost::asio::awaitable<Result<void>> read_saved_log_task(Runtime& runtime, SavedLogReadTask task);

}  // namespace quorvil
