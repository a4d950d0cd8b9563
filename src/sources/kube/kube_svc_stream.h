// The producers of a live log tab: one task that makes the tab's client and
// starts one task per pod and container, each of which follows a container's
// log into the tab's processor.
//
// Index: Timings and waits, Targets and options, Tasks, Line fields, Resuming.
//
// A container task attaches to the log (timestamps on), sends every line to
// the processor as it comes, and attaches again after a failure, asking only
// for what it has not delivered yet (see ResumeMark). The start of a line
// whose end does not come (a prompt, a progress text) is shown once the log
// has been quiet for a while (StreamTimings::quiet_time); what the line gets
// later follows as lines of their own with the same timestamp, so that no
// line is ever changed or taken back, and the whole line is never shown
// beside its start. Every wait, whether for
// an answer, a line, room in the channel or a pause, is raced against the
// tab's stop signal: closing a tab ends its tasks and their connections at
// once. Records go to the target "quorvil::kube_svc".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "core/watch.h"
#include "model/custom_fields.h"
#include "model/date_time.h"
#include "model/processor_message.h"
#include "sources/kube/client.h"
#include "sources/kube/proxy_config.h"
#include "sources/log_stream.h"
#include "sources/source_records.h"

namespace quorvil {

// [SECTION] Timings and waits

// The waits and limits of a container task. The defaults are the program's;
// tests shorten the waits.
struct StreamTimings {
  // The wait after a read error (or a log that ended) starts here, grows by a
  // step after each such wait up to the ceiling, and falls back to the start
  // as soon as a new line arrives (not one that a re-attach sent again):
  // 100, 200, ..., 1900, 2000, 2000, ... ms.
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
  // How long a followed log must stay quiet before the start of a line whose
  // end has not come (a prompt, a progress text) is shown. The stream is
  // looked at after each such time while it is quiet, and the start shown
  // once it has not changed between two looks: 1 to 2 quiet times after the
  // last byte.
  std::chrono::milliseconds quiet_time{1000};
  // Failed attaches in a row after which a previous-logs task gives up (a
  // refusal such as 403, a server error, no connection). Every attach asks
  // for an instance that no longer runs, so waiting longer rarely helps, and
  // the tab should come to its end rather than retry until it is closed.
  int previous_attach_attempts = 5;
};

// The waits of a container task, for whoever takes them.
enum class StreamPause {
  Retry,         // after a read error or a log that ended
  FailedAttach,  // after a failed attach
  PodPending,    // before attaching to a pending pod again
  QueueFull,     // after a send that left the processor's queue over the threshold
  Quiet,         // a followed log's quiet time, raced against its next line
};

// Takes one wait. Empty: the runtime's timer. Tests pass one that records the
// waits and returns at once, so that a schedule is checked without a clock.
using StreamSleep =
    std::function<boost::asio::awaitable<void>(StreamPause, std::chrono::milliseconds)>;

// [SECTION] Targets and options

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
  StreamSleep sleep{};
  // Takes the quiet time (StreamPause::Quiet) that a followed log's line wait
  // is raced against. Empty: the runtime's timer. Kept apart from `sleep`,
  // whose tests return at once: a quiet time that never passes would spin.
  StreamSleep quiet_sleep{};
};

// [SECTION] Tasks

// Makes the tab's client (without time-outs, on the blocking pool: a
// credential plugin may take its time) and spawns one stream_container_task
// per pod and container name, pods in the given order, a pod's init
// containers first. Ends at once, spawning nothing, when the client cannot be
// made or the tab was closed meanwhile.
boost::asio::awaitable<void> stream_pods_task(Runtime& runtime, KubeClientSetup setup,
                                              std::string context, std::vector<PodData> pods,
                                              std::optional<ProxyConfig> proxy, TabFeed feed,
                                              ContainerStreamOptions options);

// Follows one container's log until the tab is closed; in previous-logs mode
// until the previous instance's log has been read to its end (then it raises
// the tab's `stopped`), or there is no previous instance.
boost::asio::awaitable<void> stream_container_task(ContainerTarget target, TabFeed feed,
                                                   ContainerStreamOptions options);

// [SECTION] Line fields

// The extra fields of a container's lines: {"Container": ..., "Pod": ...}.
CustomFields log_line_fields(std::string_view pod, std::string_view container);

// [SECTION] Resuming

// How much a ResumeMark remembers: the delivered lines of the last
// `window_seconds` before the newest delivered instant, within a memory cap
// of `max_lines` lines. A line is remembered by its instant, a 64-bit hash
// and its length (32 bytes, and 16 more in the index of an attachment), never
// by its text, so the cap of 150,000 lines costs at most about 7 MB per
// container. The window covers how far the lines of a log step back in time
// (milliseconds, usually) with a wide margin; at the cap it gives up its
// oldest whole seconds, but never the newest delivered second and the one
// before it (`min_window_seconds`): a resume re-sends that whole second, and
// the second before is the slack for lines that step back over its start.
// So at up to 75,000 lines a second in one container (150,000 lines over the
// two seconds) a resume doubles nothing.
struct ResumeBounds {
  std::int64_t window_seconds = 5;
  std::size_t max_lines = 150'000;
  std::int64_t min_window_seconds = 1;
};

// Where a container task picks up after a broken attachment. The API server
// can only be asked for lines from a whole second on, and the lines of a log
// are not always in time order: stdout and stderr are stamped as they are
// read, so a line may carry an earlier instant than the one before it. The
// mark therefore remembers the lines it delivered over a window of recent
// instants, by identity (timestamp, and a hash and the length of the text; a
// line repeated at one instant as often as it was delivered), asks again from
// the whole second where that window starts, and skips exactly the lines it
// remembers. A line that a cut took before it was delivered comes with the
// re-sent ones and is delivered, also when it steps back: nothing is lost and
// nothing is delivered twice. (Two different lines of one nanosecond with the
// same length and 64-bit hash would be taken for one another.)
//
// At the cap (ResumeBounds) the oldest whole seconds are forgotten and the
// window starts later, down to its minimum; a line stepping back before its
// start is not asked for again. Only when the minimum window alone holds more
// than the cap are its first lines forgotten: after a cut these may arrive
// twice, which beats never.
class ResumeMark {
 public:
  ResumeMark() = default;
  explicit ResumeMark(ResumeBounds bounds) : bounds_(bounds) {}

  // Whether the line is to be delivered, that is whether this attachment did
  // not send it again; call it for every line of an attachment in order. A
  // line that is to be delivered counts as delivered from then on.
  bool admit(std::string_view line);
  // Records a line delivered without passing admit().
  void delivered(std::string_view line);
  // A new attachment begins: the lines remembered so far are due once more.
  void begin_attachment();

  bool delivered_any() const { return delivered_any_; }
  // "2024-05-01T10:00:00Z": the whole second where the window starts; none
  // before a line with a timestamp was delivered.
  std::optional<std::string> since_time() const;
  std::size_t remembered_lines() const { return lines_.size(); }

  // The instant of a line's timestamp prefix, when it has one.
  static std::optional<DateTime> instant_of(std::string_view line);

 private:
  struct Delivered {
    DateTime at;
    std::uint64_t hash;
    std::uint32_t size;
    std::uint32_t attachment;  // the last attachment that delivered or skipped it
  };

  void record(const DateTime& at, std::string_view line);
  void forget_before_window();
  void forget_first();

  ResumeBounds bounds_;
  bool delivered_any_ = false;
  std::optional<DateTime> newest_;
  // Every delivered line at or after this second is remembered (up to the
  // cap's last resort); the next request asks from it.
  std::int64_t window_start_ = std::numeric_limits<std::int64_t>::min();
  // In the order delivered; the first one has the sequence number
  // first_sequence_, the next one that plus one, and so on.
  std::deque<Delivered> lines_;
  std::uint64_t first_sequence_ = 0;
  std::uint32_t attachment_ = 0;
  std::optional<DateTime> newest_before_attachment_;
  // The lines remembered when this attachment began, sorted by instant
  // (ordering_key) with their sequence numbers. Built once per attachment;
  // lines forgotten since are recognised by their number.
  std::vector<std::pair<std::int64_t, std::uint64_t>> due_;
};

}  // namespace quorvil
