// Index: log records, ResumeMark, log_line_fields, ContainerStream (the state
// machine: attach, read, send, checking, waits), stream_container_task,
// stream_pods_task.
#include "sources/kube/kube_svc_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/logging.h"

namespace quorvil {
namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "quorvil::kube_svc";

}  // namespace

// ---------------------------------------------------------------------------
// ResumeMark

std::optional<DateTime> ResumeMark::instant_of(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return parse_rfc3339(line.substr(0, blank));
}

bool ResumeMark::admit(std::string_view line) {
  if (!skipping_) return true;
  const auto at = instant_of(line);
  // A line without a timestamp cannot be placed: keep it rather than lose it.
  if (!at) return true;
  if (*at < *last_) return false;
  if (*at > *last_) {
    skipping_ = false;
    return true;
  }
  const auto seen = std::find(due_.begin(), due_.end(), line);
  if (seen == due_.end()) return true;  // a line of that instant that we never had
  due_.erase(seen);
  return false;
}

void ResumeMark::delivered(std::string_view line) {
  delivered_any_ = true;
  const auto at = instant_of(line);
  if (!at) return;
  if (!last_ || *at > *last_) {
    last_ = at;
    at_last_.resize(1);
    at_last_[0].assign(line);  // reuses the string's room: this runs for every line
  } else if (*at == *last_) {
    at_last_.emplace_back(line);
  }
}

void ResumeMark::begin_attachment() {
  skipping_ = last_.has_value();
  due_ = at_last_;
}

std::optional<std::string> ResumeMark::since_time() const {
  if (!last_) return std::nullopt;
  const CivilTime c = last_->civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

CustomFields log_line_fields(std::string_view pod, std::string_view container) {
  return CustomFields::from_members(
      {{"Pod", FieldValue::string(pod)}, {"Container", FieldValue::string(container)}});
}

// ---------------------------------------------------------------------------
// ContainerStream

namespace {

class ContainerStream {
 public:
  ContainerStream(ContainerTarget target, TabFeed feed, ContainerStreamOptions options)
      : target_(std::move(target)),
        feed_(std::move(feed)),
        options_(std::move(options)),
        fields_(log_line_fields(target_.pod, target_.container)),
        retry_delay_(options_.timings.retry_start) {}

  asio::awaitable<void> run() {
    for (;;) {
      if (tab_closed()) break;
      const bool go_on = co_await attach_and_read();
      if (!go_on || tab_closed()) break;
      if (!co_await checking()) break;
    }
    QLOG_INFO(kTarget, "Closing stream for pod/container: {}/{}", target_.pod, target_.container);
  }

 private:
  enum class ReadEnd { Stopped, Ended, Failed };

  const StreamTimings& timings() const { return options_.timings; }
  bool previous_mode() const { return options_.load_previous_logs; }

  // The tab's stop, seen by any of our waits: raise `stopped` for the others.
  void on_stop() {
    stop_seen_ = true;
    feed_.stopped->store(true, std::memory_order_release);
  }

  // Whether the tab's stream is stopped. In previous-logs mode `stopped` is
  // also raised by a sibling whose log ended; that must not cut this
  // container's own log short, so only the tab's stop signal counts there.
  bool tab_closed() {
    if (stop_seen_) return true;
    if (feed_.stop_rx.has_changed() || feed_.stop_rx.sender_gone()) {
      on_stop();
      return true;
    }
    return !previous_mode() && feed_.stopped->load(std::memory_order_acquire);
  }

  PodLogOptions request_options() const {
    PodLogOptions o;
    o.container = target_.container;
    o.follow = true;
    o.timestamps = true;
    if (previous_mode()) {
      // The same tail every time; lines delivered already are skipped.
      o.previous = true;
      o.tail_lines = timings().previous_tail_lines;
    } else if (auto since = mark_.since_time()) {
      o.since_time = std::move(since);
    } else if (mark_.delivered_any()) {
      o.since_seconds = 1;  // lines without timestamps: the last second is all we can name
    } else {
      o.since_seconds = options_.since_seconds;  // nothing delivered yet: the caller's window
    }
    return o;
  }

  // A previous-logs request that the API server refused for good: there is no
  // previous instance (400) or no pod (404). Asking again cannot help.
  bool no_previous_instance(std::optional<int> code) const {
    return previous_mode() && code && (*code == 400 || *code == 404);
  }

  // Attaching and Reading. False when the task is to close.
  asio::awaitable<bool> attach_and_read() {
    if (options_.stats) options_.stats->attaches.fetch_add(1, std::memory_order_relaxed);
    const PodLogOptions query = request_options();
    auto request = target_.client.stream_pod_log(target_.namespace_name, target_.pod, query);
    auto attached = co_await until_stopped(feed_.stop_rx, std::move(request));
    if (!attached) {
      on_stop();
      co_return false;
    }
    if (!*attached) {
      QLOG_ERROR(kTarget, "Failed to load stream {}", attached->error().message());
      if (no_previous_instance(attached->error().status())) co_return false;
      co_return co_await pause(timings().attach_failure_wait);
    }
    QLOG_INFO(kTarget, "Starting stream for pod/container: {}/{}", target_.pod, target_.container);
    ReadEnd end = ReadEnd::Failed;
    {
      KubeLogStream stream = std::move(**attached);
      mark_.begin_attachment();
      end = co_await read(stream);
      note_peak(stream);
    }  // the connection closes here, before any wait
    switch (end) {
      case ReadEnd::Stopped:
        co_return false;
      case ReadEnd::Ended:
        if (previous_mode()) {
          feed_.stopped->store(true, std::memory_order_release);
          co_return false;
        }
        // The container ended, or the API server closed the connection.
        QLOG_DEBUG(kTarget, "Log stream ended for pod/container: {}/{}", target_.pod, target_.container);
        log_ended_ = true;
        co_return co_await retry_pause();
      case ReadEnd::Failed:
        co_return co_await retry_pause();
    }
    co_return false;
  }

  asio::awaitable<ReadEnd> read(KubeLogStream& stream) {
    for (;;) {
      std::optional<KubeLogStream::LineResult> next = stream.try_next_line();
      if (next) {
        // Lines are ready; a stop still wins before the next one is sent.
        if (feed_.stop_rx.has_changed() || feed_.stop_rx.sender_gone()) {
          on_stop();
          co_return ReadEnd::Stopped;
        }
      } else {
        auto wait = stream.next_line();
        auto waited = co_await until_stopped(feed_.stop_rx, std::move(wait));
        if (!waited) {
          on_stop();
          co_return ReadEnd::Stopped;
        }
        next = std::move(*waited);
      }
      if (!*next) {
        QLOG_ERROR(kTarget, "Failed to read log data: {}", next->error().message());
        co_return ReadEnd::Failed;
      }
      if (!**next) co_return ReadEnd::Ended;
      std::string line = std::move(***next);
      retry_delay_ = timings().retry_start;
      log_ended_ = false;
      if (!mark_.admit(line)) {
        if (options_.stats) options_.stats->lines_skipped.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      mark_.delivered(line);
      if (!co_await send(std::move(line))) co_return ReadEnd::Stopped;
    }
  }

  // Sends one line; false when the tab stopped while it waited.
  asio::awaitable<bool> send(std::string text) {
    IncomingLine incoming;
    incoming.text = std::move(text);
    incoming.extra = fields_;  // shares the container's one allocation
    ProcessorMessage message(ProcessorMessage::NewLine{std::move(incoming)});
    const TrySend first = feed_.line_tx.try_send(message);
    if (first == TrySend::Closed) {
      QLOG_ERROR(kTarget, "Could not send data: {}", kClosedChannelText);
      co_return true;
    }
    if (first == TrySend::Full) {
      auto wait = feed_.line_tx.async_send(std::move(message));
      auto sent = co_await until_stopped(feed_.stop_rx, std::move(wait));
      if (!sent) {
        on_stop();
        co_return false;
      }
      if (!*sent) {
        QLOG_ERROR(kTarget, "Could not send data: {}", sent->error().message());
        co_return true;
      }
    }
    if (options_.stats) options_.stats->lines_sent.fetch_add(1, std::memory_order_relaxed);
    if (feed_.line_tx.queued() > timings().queue_threshold) {
      QLOG_TRACE(kTarget, "Queue is running full, waiting..");
      if (options_.stats) options_.stats->queue_pauses.fetch_add(1, std::memory_order_relaxed);
      co_return co_await pause(timings().queue_pause);
    }
    co_return true;
  }

  // Checking: look at the pod before attaching again. False when the task is
  // to close.
  asio::awaitable<bool> checking() {
    auto lookup = target_.client.get_pod(target_.namespace_name, target_.pod);
    auto reply = co_await until_stopped(feed_.stop_rx, std::move(lookup));
    if (!reply) {
      on_stop();
      co_return false;
    }
    PodState state = PodState::Unknown;  // also when the lookup failed
    if (*reply && (*reply)->is_object()) {
      const auto status = (*reply)->find("status");
      state = pod_state_from_phase(status == (*reply)->end() ? nullptr : &*status);
    }
    // A log that ended in a pod that has finished for good will not grow again.
    if (log_ended_ && (state == PodState::Succeeded || state == PodState::Failed)) co_return false;
    if (state == PodState::Pending) {
      QLOG_DEBUG(kTarget, "Pod is in a pending state, waiting before trying to reattach..");
      co_return co_await pause(timings().pending_wait);
    }
    co_return true;
  }

  // The wait after a read error or an ended log, growing up to its ceiling.
  asio::awaitable<bool> retry_pause() {
    const auto wait = retry_delay_;
    if (retry_delay_ < timings().retry_ceiling) {
      retry_delay_ = std::min(retry_delay_ + timings().retry_step, timings().retry_ceiling);
    }
    co_return co_await pause(wait);
  }

  // False when the tab stopped during the pause.
  asio::awaitable<bool> pause(std::chrono::milliseconds duration) {
    auto sleep = sleep_for(duration);
    const bool slept = co_await until_stopped(feed_.stop_rx, std::move(sleep));
    if (!slept) on_stop();
    co_return slept;
  }

  void note_peak(const KubeLogStream& stream) {
    if (!options_.stats) return;
    const std::size_t peak = stream.peak_buffered_bytes();
    auto& best = options_.stats->peak_buffered_bytes;
    std::size_t seen = best.load(std::memory_order_relaxed);
    while (peak > seen && !best.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
  }

  ContainerTarget target_;
  TabFeed feed_;
  ContainerStreamOptions options_;
  CustomFields fields_;
  ResumeMark mark_;
  std::chrono::milliseconds retry_delay_;
  bool stop_seen_ = false;
  bool log_ended_ = false;  // the last attachment ended without an error and gave no line since
};

}  // namespace

boost::asio::awaitable<void> stream_container_task(ContainerTarget target, TabFeed feed,
                                                   ContainerStreamOptions options) {
  ContainerStream stream(std::move(target), std::move(feed), std::move(options));
  co_await stream.run();
}

boost::asio::awaitable<void> stream_pods_task(Runtime& runtime, KubeClientSetup setup, std::string context,
                                              std::vector<PodData> pods, std::optional<ProxyConfig> proxy,
                                              TabFeed feed, ContainerStreamOptions options) {
  // No time-out: a quiet container keeps its connection.
  auto made = co_await runtime.run_blocking(
      [&setup, &context, &proxy] { return make_kube_client(setup, std::nullopt, context, proxy); });
  if (!made) co_return;  // the tab stays empty
  // A tab closed while the client was being made needs no requests at all.
  if (feed.stop_rx.has_changed() || feed.stop_rx.sender_gone()) co_return;
  for (const auto& pod : pods) {
    for (const auto& container : pod.containers) {
      ContainerTarget target{*made, pod.namespace_name, pod.name, container};
      runtime.spawn_detached(stream_container_task(std::move(target), feed, options), "container stream");
    }
  }
}

}  // namespace quorvil
