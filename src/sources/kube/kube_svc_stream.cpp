// Index: Log records, ResumeMark, log_line_fields, ContainerStream, The tasks.
#include "sources/kube/kube_svc_stream.h"
#include "sources/kube/kube_svc_records.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "core/logging.h"

namespace quorvil {
// [SECTION] Log records

namespace {

namespace asio = boost::asio;
constexpr const char* kTarget = "quorvil::kube_svc";

}  // namespace

// [SECTION] ResumeMark

std::optional<DateTime> ResumeMark::instant_of(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  return parse_rfc3339(line.substr(0, blank));
}

namespace {

std::uint64_t line_hash(std::string_view line) {
  return std::hash<std::string_view>{}(line);
}

}  // namespace

bool ResumeMark::admit(std::string_view line) {
  const auto at = instant_of(line);
  if (!at) {
    // A line without a timestamp cannot be placed: keep it rather than lose it.
    delivered_any_ = true;
    return true;
  }
  // Not later than all that was delivered before this attachment: it may be
  // one of those lines, sent again.
  if (newest_before_attachment_ && *at <= *newest_before_attachment_) {
    const std::int64_t key = ordering_key(*at);
    const auto first = std::lower_bound(due_.begin(), due_.end(), std::pair{key, std::uint64_t{0}});
    const std::uint64_t hash = line_hash(line);
    for (auto it = first; it != due_.end() && it->first == key; ++it) {
      if (it->second < first_sequence_) continue;  // forgotten meanwhile
      Delivered& d = lines_[static_cast<std::size_t>(it->second - first_sequence_)];
      if (d.attachment != attachment_ && d.at == *at && d.hash == hash && d.size == line.size()) {
        d.attachment = attachment_;  // a repeat of the line needs a delivery of its own
        return false;
      }
    }
  }
  record(*at, line);
  return true;
}

void ResumeMark::delivered(std::string_view line) {
  delivered_any_ = true;
  if (const auto at = instant_of(line)) record(*at, line);
}

void ResumeMark::record(const DateTime& at, std::string_view line) {
  delivered_any_ = true;
  if (!newest_ || at > *newest_) {
    newest_ = at;
    window_start_ = std::max(window_start_, at.seconds - bounds_.window_seconds);
    forget_before_window();
  }
  // Earlier than the window: the next request does not ask for it.
  if (at.seconds < window_start_) return;
  lines_.push_back(
      Delivered{at, line_hash(line), static_cast<std::uint32_t>(line.size()), attachment_});
  const std::int64_t latest_start = newest_->seconds - bounds_.min_window_seconds;
  while (lines_.size() > bounds_.max_lines) {
    // Forget the line delivered first, and with it its second: the window
    // starts after it, but no later than its minimum allows. Within the
    // minimum window a line is forgotten only at this last resort.
    const std::int64_t second = lines_.front().at.seconds;
    if (second < latest_start) window_start_ = std::max(window_start_, second + 1);
    forget_first();
    forget_before_window();
  }
}

void ResumeMark::forget_before_window() {
  // Lines are kept in the order delivered, which is time order but for lines
  // that step back a little: those go once they are first in line.
  while (!lines_.empty() && lines_.front().at.seconds < window_start_) forget_first();
}

void ResumeMark::forget_first() {
  lines_.pop_front();
  ++first_sequence_;
}

void ResumeMark::begin_attachment() {
  ++attachment_;
  newest_before_attachment_ = newest_;
  due_.clear();
  due_.shrink_to_fit();
  due_.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i)
    due_.emplace_back(ordering_key(lines_[i].at), first_sequence_ + i);
  std::sort(due_.begin(), due_.end());
}

std::optional<std::string> ResumeMark::since_time() const {
  if (!newest_) return std::nullopt;
  const CivilTime c = DateTime{window_start_, 0}.civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

// [SECTION] log_line_fields

CustomFields log_line_fields(std::string_view pod, std::string_view container) {
  return CustomFields::from_members(
      {{"Pod", FieldValue::string(pod)}, {"Container", FieldValue::string(container)}});
}

// [SECTION] ContainerStream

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
      // The same tail every time; the lines delivered already are skipped by
      // their place in it (see admit).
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
      if (previous_mode() && ++failed_attaches_ >= timings().previous_attach_attempts) {
        QLOG_ERROR(
            kTarget,
            "Giving up on the previous logs of pod/container: {}/{} after {} failed attempts",
            target_.pod, target_.container, failed_attaches_);
        // The tab comes to its end as when a previous log was read to its end.
        feed_.stopped->store(true, std::memory_order_release);
        co_return false;
      }
      co_return co_await pause(StreamPause::FailedAttach, timings().attach_failure_wait);
    }
    failed_attaches_ = 0;
    QLOG_INFO(kTarget, "Starting stream for pod/container: {}/{}", target_.pod, target_.container);
    ReadEnd end = ReadEnd::Failed;
    {
      KubeLogStream stream = std::move(**attached);
      mark_.begin_attachment();
      tail_position_ = 0;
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
        QLOG_DEBUG(kTarget, "Log stream ended for pod/container: {}/{}", target_.pod,
                   target_.container);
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
      } else if (previous_mode()) {
        // A previous instance's log is whole: nothing of it is still to come.
        auto wait = stream.next_line();
        auto waited = co_await until_stopped(feed_.stop_rx, std::move(wait));
        if (!waited) {
          on_stop();
          co_return ReadEnd::Stopped;
        }
        next = std::move(*waited);
      } else {
        auto waited = co_await until_stopped(feed_.stop_rx, line_or_quiet(stream));
        if (!waited) {
          on_stop();
          co_return ReadEnd::Stopped;
        }
        if (!*waited) {
          if (!co_await on_quiet(stream)) co_return ReadEnd::Stopped;
          continue;
        }
        next = std::move(**waited);
      }
      if (!*next) {
        QLOG_ERROR(kTarget, "Failed to read log data: {}", next->error().message());
        co_return ReadEnd::Failed;
      }
      if (!**next) co_return ReadEnd::Ended;
      std::string line = std::move(***next);
      if (shown_ && !stream.last_line_unterminated() && line.starts_with(*shown_)) {
        // The line whose start was shown has come whole: what it got since
        // follows as a line of its own.
        std::string rest = line.substr(shown_->size());
        shown_.reset();
        held_piece_.reset();
        if (!mark_.admit(line)) {
          if (options_.stats) options_.stats->lines_skipped.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        retry_delay_ = timings().retry_start;
        log_ended_ = false;
        if (rest.empty()) continue;
        if (!co_await send(continuation(line, rest))) co_return ReadEnd::Stopped;
        continue;
      }
      if (!previous_mode() && stream.last_line_unterminated()) {
        // The body ended inside this line. The next attachment sends it whole;
        // only a log that has ended for good gets the piece as it is.
        if (!co_await settle_held_piece(line)) co_return ReadEnd::Stopped;
        held_piece_ = std::move(line);
        continue;
      }
      if (!admit(line)) {
        if (options_.stats) options_.stats->lines_skipped.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      // Only a new line shows that the log goes on: every re-attach sends the
      // last lines again, and a log that keeps ending must not keep the
      // shortest wait.
      retry_delay_ = timings().retry_start;
      log_ended_ = false;
      if (!co_await settle_held_piece(line)) co_return ReadEnd::Stopped;
      // The log went on without the end of a line whose start was shown.
      shown_.reset();
      if (!co_await send(std::move(line))) co_return ReadEnd::Stopped;
    }
  }

  // The next line of a followed log, or nullopt when the quiet time passed
  // first. A line wait that loses keeps its line for the next wait.
  asio::awaitable<std::optional<KubeLogStream::LineResult>> line_or_quiet(KubeLogStream& stream) {
    namespace ex = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    auto quiet = options_.quiet_sleep
                     ? options_.quiet_sleep(StreamPause::Quiet, timings().quiet_time)
                     : sleep_for(timings().quiet_time);
    auto group = ex::make_parallel_group(
        asio::co_spawn(executor, detail::boxed(stream.next_line()), asio::deferred),
        asio::co_spawn(executor, std::move(quiet), asio::deferred));
    auto [order, line_error, line, quiet_error] =
        co_await group.async_wait(ex::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
      if (line_error) std::rethrow_exception(line_error);
      co_return std::optional<KubeLogStream::LineResult>(std::move(*line));
    }
    if (quiet_error) std::rethrow_exception(quiet_error);
    co_return std::nullopt;
  }

  // The log was quiet for a quiet time. The start of an unfinished line that
  // has not changed since the last look is shown; one that is still growing
  // gets another quiet time. False when the tab stopped.
  asio::awaitable<bool> on_quiet(const KubeLogStream& stream) {
    std::string piece = stream.unfinished_line();
    if (piece.empty() && held_piece_) piece = *held_piece_;  // a body ended inside it
    const bool settled = piece == last_look_;
    last_look_ = piece;
    // Only a start with its whole timestamp is the container's: a piece of
    // a stamp alone was cut in transfer.
    if (!settled || !ResumeMark::instant_of(piece) || (shown_ && piece == *shown_)) co_return true;
    co_return co_await show_unfinished(piece);
  }

  // Shows what is new of the unfinished line `piece`: all of it, or what
  // followed the part shown before, as a line with the same timestamp.
  asio::awaitable<bool> show_unfinished(const std::string& piece) {
    std::string text = shown_ && piece.starts_with(*shown_)
                           ? continuation(piece, piece.substr(shown_->size()))
                           : piece;
    shown_ = piece;
    retry_delay_ = timings().retry_start;
    log_ended_ = false;
    co_return co_await send(std::move(text));
  }

  // The text `rest` of a line after what was shown of it, under the line's
  // own timestamp, so that it sorts right behind the part shown.
  static std::string continuation(std::string_view line, std::string_view rest) {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::string(rest);
    std::string out(line.substr(0, blank + 1));
    out += rest;
    return out;
  }

  // Whether a line of the current attachment is to be delivered; one that is
  // counts as delivered. Follow mode asks from a little before the last
  // delivered lines and skips those it remembers (ResumeMark). Previous-logs
  // mode gets the same tail of a log that no longer grows every time, so a
  // line's place in it tells.
  bool admit(std::string_view line) {
    if (!previous_mode()) return mark_.admit(line);
    if (++tail_position_ <= tail_delivered_) return false;
    ++tail_delivered_;
    return true;
  }

  // The first new text after a held piece (a line, or a piece again) either
  // is the piece's line, whole or further on, or the log went on without it
  // (the container was restarted): then the piece is all there is of that
  // line and is delivered as it is. The stamp is written with the line, so a
  // piece without a whole one was cut in transfer, and what comes next is its
  // line. False when the tab stopped.
  asio::awaitable<bool> settle_held_piece(std::string_view next) {
    if (!held_piece_) co_return true;
    if (!ResumeMark::instant_of(*held_piece_) || next.starts_with(*held_piece_)) {
      held_piece_.reset();
      co_return true;
    }
    co_return co_await send_held_piece();
  }

  // Delivers the held piece of a line as a line of its own, or what of it
  // was not shown yet.
  asio::awaitable<bool> send_held_piece() {
    std::string piece = std::move(*held_piece_);
    held_piece_.reset();
    mark_.delivered(piece);
    if (shown_ && piece.starts_with(*shown_)) {
      std::string rest = piece.substr(shown_->size());
      shown_.reset();
      if (rest.empty()) co_return true;
      co_return co_await send(continuation(piece, rest));
    }
    shown_.reset();
    co_return co_await send(std::move(piece));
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
      co_return co_await pause(StreamPause::QueueFull, timings().queue_pause);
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
    // A log that ended in a pod that has finished for good will not grow
    // again, nor will a piece of a line that it ended with.
    if (log_ended_ && (state == PodState::Succeeded || state == PodState::Failed)) {
      if (held_piece_) co_await send_held_piece();
      co_return false;
    }
    if (state == PodState::Pending) {
      QLOG_DEBUG(kTarget, "Pod is in a pending state, waiting before trying to reattach..");
      co_return co_await pause(StreamPause::PodPending, timings().pending_wait);
    }
    co_return true;
  }

  // The wait after a read error or an ended log, growing up to its ceiling.
  asio::awaitable<bool> retry_pause() {
    const auto wait = retry_delay_;
    if (retry_delay_ < timings().retry_ceiling) {
      retry_delay_ = std::min(retry_delay_ + timings().retry_step, timings().retry_ceiling);
    }
    co_return co_await pause(StreamPause::Retry, wait);
  }

  // False when the tab stopped during the pause.
  asio::awaitable<bool> pause(StreamPause kind, std::chrono::milliseconds duration) {
    auto sleep = options_.sleep ? options_.sleep(kind, duration) : sleep_for(duration);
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
  bool log_ended_ = false;  // the last attachment ended without an error and gave no new line since
  // The piece of a line that a follow-mode body ended with, until the line
  // comes whole or the log turns out to have ended.
  std::optional<std::string> held_piece_;
  // The start of an unfinished line delivered after a quiet time, until the
  // line comes whole or the log goes on without it.
  std::optional<std::string> shown_;
  // The unfinished line as the last quiet time found it.
  std::string last_look_;
  int failed_attaches_ = 0;  // in a row
  // Previous-logs mode: lines of the tail delivered so far, and the place of
  // the current attachment's line in it.
  std::uint64_t tail_delivered_ = 0;
  std::uint64_t tail_position_ = 0;
};

}  // namespace

// [SECTION] The tasks

boost::asio::awaitable<void> stream_container_task(ContainerTarget target, TabFeed feed,
                                                   ContainerStreamOptions options) {
  ContainerStream stream(std::move(target), std::move(feed), std::move(options));
  co_await stream.run();
}

boost::asio::awaitable<void> stream_pods_task(Runtime& runtime, KubeClientSetup setup,
                                              std::string context, std::vector<PodData> pods,
                                              std::optional<ProxyConfig> proxy, TabFeed feed,
                                              ContainerStreamOptions options) {
  // No time-out: a quiet container keeps its connection.
  auto made = co_await runtime.run_blocking(
      [&setup, &context, &proxy] { return make_kube_client(setup, std::nullopt, context, proxy); });
  if (!made) co_return;  // the tab stays empty
  // A tab closed while the client was being made needs no requests at all.
  if (feed.stop_rx.has_changed() || feed.stop_rx.sender_gone()) co_return;
  for (const auto& pod : pods) {
    for (const auto& container : pod.containers) {
      ContainerTarget target{*made, pod.namespace_name, pod.name, container};
      runtime.spawn_detached(stream_container_task(std::move(target), feed, options),
                             "container stream");
    }
  }
}

}  // namespace quorvil
