/*
 * Wires up the processor behind a log tab and gives its owner a handle that shuts it down.
 * start_processor makes the channel, stores, search service and stop signal, spawns the processor
 * with shared ownership of the stores and service, then returns the handle with the stop receiver
 * and line sender. The handle's destructor and move assignment both go through stop(), and an
 * engaged stop_tx_ marks a stream that is still to be stopped.
 */
#include "sources/log_stream.h"

#include <utility>

#include "core/logging.h"
#include "core/runtime.h"
#include "model/log_processor.h"

namespace quorvil {
namespace {
constexpr const char* kTarget = "quorvil::kube_svc";
}  // namespace

LogStream::LogStream(WatchSender<bool> stop_tx, StoppedFlag stopped,
                     std::shared_ptr<AllLinesStore> all_lines,
                     std::shared_ptr<FilteredStore> filtered_lines,
                     std::shared_ptr<SearchSvc> search_svc)
    : stop_tx_(std::move(stop_tx)),
      stopped_(std::move(stopped)),
      all_lines_(std::move(all_lines)),
      filtered_lines_(std::move(filtered_lines)),
      search_svc_(std::move(search_svc)) {}

LogStream::~LogStream() {
  stop();
}

// std::exchange is needed for stop_tx_: a moved-from optional stays engaged, so the source's
// destructor would otherwise run stop() on a hollow sender.
LogStream::LogStream(LogStream&& other) noexcept
    : restored_columns(std::move(other.restored_columns)),
      restored_bookmarks(std::move(other.restored_bookmarks)),
      source_status(std::move(other.source_status)),
      stop_tx_(std::exchange(other.stop_tx_, std::nullopt)),
      stopped_(std::move(other.stopped_)),
      all_lines_(std::move(other.all_lines_)),
      filtered_lines_(std::move(other.filtered_lines_)),
      search_svc_(std::move(other.search_svc_)) {}

LogStream& LogStream::operator=(LogStream&& other) noexcept {
  if (this != &other) {
    // The stream held so far must be stopped before its members are overwritten, or its processor
    // would be sent no Close.
    stop();
    restored_columns = std::move(other.restored_columns);
    restored_bookmarks = std::move(other.restored_bookmarks);
    source_status = std::move(other.source_status);
    stop_tx_ = std::move(other.stop_tx_);
    other.stop_tx_.reset();
    stopped_ = std::move(other.stopped_);
    all_lines_ = std::move(other.all_lines_);
    filtered_lines_ = std::move(other.filtered_lines_);
    search_svc_ = std::move(other.search_svc_);
  }
  return *this;
}

void LogStream::stop() {
  if (!stop_tx_) return;  // moved from, or already stopped
  // A failed send is only logged, so the flag and the Close message still go out.
  if (auto sent = stop_tx_->send(true); !sent.ok()) {
    QLOG_ERROR(kTarget, "Failed to stop log stream: {}", sent.error().message());
  }
  if (stopped_) stopped_->store(true, std::memory_order_release);
  if (search_svc_) {
    // The sender never changes, so no lock of the service is held while sending.
    if (auto sent = send_close(search_svc_->sender()); !sent.ok()) {
      QLOG_ERROR(kTarget, "Failed to stop search svc: {}", sent.error().message());
    }
  }
  // Dropping the sending end lets every producer's stop receiver see it vanish.
  stop_tx_.reset();
}

ProcessorStart start_processor(Runtime& runtime, const std::vector<SavedSearch>& default_searches,
                               std::function<void()> on_update, bool is_live) {
  auto [stop_tx, stop_rx] = make_watch<bool>(false);
  auto [line_tx, line_rx] = make_processor_channel();
  auto all_lines = AllLinesStore::make();
  auto filtered = FilteredStore::make();
  std::vector<std::shared_ptr<ActiveSearch>> searches;
  searches.reserve(default_searches.size());
  for (const auto& saved : default_searches) searches.push_back(search_from_saved(saved));
  auto search_svc = SearchSvc::create(line_tx, std::move(searches));
  auto stopped = std::make_shared<std::atomic<bool>>(false);

  // The stores and the service are copied here and moved into the handle afterwards; the reverse
  // order would give the processor null pointers.
  runtime.spawn_detached(run_log_processor(std::move(on_update), all_lines, filtered, search_svc,
                                           std::move(line_rx), is_live),
                         "log processor");

  return ProcessorStart{LogStream(std::move(stop_tx), std::move(stopped), std::move(all_lines),
                                  std::move(filtered), std::move(search_svc)),
                        std::move(stop_rx), std::move(line_tx)};
}

}  // namespace quorvil
