// The producers of a live log tab: one task that makes the tab's client and
// starts one task per pod and container, each of which follows a container's
// log into the tab's processor.
//
// Index: StreamTimings (waits, back-pressure, previous-log tail), TabFeed (what
// a tab's producers share), ContainerTarget, ContainerStreamStats,
// stream_pods_task, stream_container_task, log_line_fields, ResumeMark.
//
// A container task attaches to the log (timestamps on), sends every line to
// the processor as it comes, and attaches again after a failure, asking only
// for what it has not delivered yet (see ResumeMark). Every wait, whether for
// an answer, a line, room in the channel or a pause, is raced against the
// tab's stop signal: closing a tab ends its tasks and their connections at
// once. Records go to the target "quorvil::kube_svc".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "core/watch.h"
#include "model/custom_fields.h"
#include "model/processor_message.h"
#include "model/util.h"
#include "sources/kube/client.h"
#include "sources/kube/proxy_config.h"
#include "sources/kube/kube_svc_records.h"
#include "sources/log_stream.h"

namespace quorvil {

// The waits and limits of a container task. The defaults are the program's;
// tests shorten the waits.
struct StreamTimings {
  // The wait after a read error (or a log that ended) starts here, grows by a
  // step after each such wait up to the ceiling, and falls back to the start
  // as soon as a line arrives: 100, 200, ..., 1900, 2000, 2000, ... ms.
  std::chrono::milliseconds retry_start{100};
  std::chrono::milliseconds retry_step{100};
  std::chrono::milliseconds retry_ceiling{2000};
  std::chrono::milliseconds attach_failure_wait{2000};
  std::chrono::milliseconds pending_wait{2000};
  // More than this many messages queued after a send makes the task pause.
  std::size_t queue_threshold = 50'000;
  std::chrono::milliseconds queue_pause{200};
  // tailLines of a request for a container's previous instance.
  std::int64_t previous_tail_lines = 50'000;
};

// What every producer of one tab holds its own copy of.
struct TabFeed {
  WatchReceiver<bool> stop_rx;
  ProcessorSender line_tx;
  StoppedFlag stopped;
};

// The container whose log a task follows; the client is a copy of the tab's.
struct ContainerTarget {
  KubeClient client;
  std::string namespace_name;
  std::string pod;
  std::string container;
};

// Figures a caller may watch (benchmarks, tests); all optional.
struct ContainerStreamStats {
  std::atomic<std::uint64_t> attaches{0};
  std::atomic<std::uint64_t> lines_sent{0};
  std::atomic<std::uint64_t> lines_skipped{0};  // already delivered before a re-attach
  std::atomic<std::uint64_t> queue_pauses{0};
  std::atomic<std::size_t> peak_buffered_bytes{0};  // the connection's, across attaches
};

struct ContainerStreamOptions {
  std::int64_t since_seconds = 0;
  bool load_previous_logs = false;
  StreamTimings timings;
  std::shared_ptr<ContainerStreamStats> stats;
};

// Makes the tab's client (without time-outs, on the blocking pool: a
// credential plugin may take its time) and spawns one stream_container_task
// per pod and container name, pods in the given order, a pod's init
// containers first. Ends at once, spawning nothing, when the client cannot be
// made or the tab was closed meanwhile.
boost::asio::awaitable<void> stream_pods_task(Runtime& runtime, KubeClientSetup setup, std::string context,
                                              std::vector<PodData> pods, std::optional<ProxyConfig> proxy,
                                              TabFeed feed, ContainerStreamOptions options);

// Follows one container's log until the tab is closed; in previous-logs mode
// until the previous instance's log has been read to its end (then it raises
// the tab's `stopped`), or there is no previous instance.
boost::asio::awaitable<void> stream_container_task(ContainerTarget target, TabFeed feed,
                                                   ContainerStreamOptions options);

// The extra fields of a container's lines: {"Container": ..., "Pod": ...}.
CustomFields log_line_fields(std::string_view pod, std::string_view container);

// Where a container task picks up after a broken attachment. The API server
// can only be asked for lines from a whole second on, and a log may hold
// several lines of one instant, so the task remembers the instant of the last
// line it delivered and the lines it delivered at exactly that instant. On the
// next attachment it asks from that second and skips every line that is
// earlier, or that has that instant and was delivered already; the first line
// past it ends the skipping. Nothing written while the connection was down is
// lost, and nothing is delivered twice.
class ResumeMark {
 public:
  // Whether the line is to be delivered, given the attachment's skipping state;
  // call it for every line of an attachment in order.
  bool admit(std::string_view line);
  // Records a delivered line.
  void delivered(std::string_view line);
  // A new attachment begins: lines are compared with the mark again.
  void begin_attachment();

  bool delivered_any() const { return delivered_any_; }
  const std::optional<DateTime>& last_instant() const { return last_; }
  // "2024-05-01T10:00:00Z": the whole second of the last delivered instant.
  std::optional<std::string> since_time() const;

  // The instant of a line's timestamp prefix, when it has one.
  static std::optional<DateTime> instant_of(std::string_view line);

 private:
  bool delivered_any_ = false;
  std::optional<DateTime> last_;
  std::vector<std::string> at_last_;  // delivered lines carrying exactly last_
  // This attachment: still comparing, and which lines at last_ are still due.
  bool skipping_ = false;
  std::vector<std::string> due_;
};

}  // namespace quorvil
