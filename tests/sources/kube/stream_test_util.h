// Helpers for the live-stream tests: a tab without a processor whose channel
// the test reads, fast timings, a record of the waits a task takes, and a
// fixture with a fake API server serving pod logs.
//
// Index: Timings and pauses, QuietTimes, TabHarness, StreamFixture.
#pragma once

#include <gtest/gtest.h>

#include "support/eventually.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "core/watch.h"
#include "kube_fixture.h"
#include "sources/kube/kube_svc_stream.h"
#include "support/fake_api_server.h"
#include "support/fake_pod_logs.h"

namespace quorvil::testing {

using namespace std::chrono_literals;

// [SECTION] Timings and pauses

// The program's waits, shortened so that a test takes milliseconds.
inline StreamTimings fast_timings() {
  StreamTimings t;
  t.retry_start = 5ms;
  t.retry_step = 5ms;
  t.retry_ceiling = 50ms;
  t.attach_failure_wait = 10ms;
  t.pending_wait = 10ms;
  t.queue_pause = 2ms;
  return t;
}

// The waits a container task took, in order, instead of taking them: with
// recording_sleep() in its options a task waits for nothing, and a test checks
// its schedule from the record rather than from a clock.
class PauseLog {
 public:
  void add(StreamPause kind, std::chrono::milliseconds duration) {
    std::lock_guard lock(m_);
    pauses_.emplace_back(kind, duration);
  }
  // The durations of the waits of that kind.
  std::vector<std::chrono::milliseconds> of(StreamPause kind) const {
    std::lock_guard lock(m_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& [k, d] : pauses_) {
      if (k == kind) out.push_back(d);
    }
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(m_);
    return pauses_.size();
  }
  bool wait_for(StreamPause kind, std::size_t count,
                std::chrono::milliseconds limit = 10'000ms) const {
    return eventually([&] { return of(kind).size() >= count; }, limit);
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<StreamPause, std::chrono::milliseconds>> pauses_;
};

namespace detail {
inline boost::asio::awaitable<void> record_pause(std::shared_ptr<PauseLog> log, StreamPause kind,
                                                 std::chrono::milliseconds duration) {
  log->add(kind, duration);
  co_return;
}
}  // namespace detail

inline StreamSleep recording_sleep(std::shared_ptr<PauseLog> log) {
  return [log](StreamPause kind, std::chrono::milliseconds duration) {
    return detail::record_pause(log, kind, duration);
  };
}

// [SECTION] QuietTimes

// Quiet times that pass only when the test lets them: a container task's
// quiet_sleep waits here, and pass() lets the one it waits in pass once the
// task has come to it. So a test steps a followed log's quiet times one by
// one, without a clock.
class QuietTimes : public std::enable_shared_from_this<QuietTimes> {
 public:
  QuietTimes() {
    auto [tx, rx] = make_watch<std::uint64_t>(0);
    tx_.emplace(std::move(tx));
    rx_ = std::move(rx);
  }

  StreamSleep sleep() {
    return [self = shared_from_this()](StreamPause, std::chrono::milliseconds) {
      return self->wait();
    };
  }

  // Waits until the task waits in its next quiet time (one it had not come
  // to at the last pass()), then lets that one pass. False when it never came.
  bool pass(std::chrono::milliseconds limit = 10'000ms) {
    if (!eventually([&] { return begun_.load() > passed_ && tx_->waiting_receivers() > 0; }, limit))
      return false;
    passed_ = begun_.load();
    return tx_->send(passed_).ok();
  }
  // Whether the task waits in a quiet time that has not passed: it is done
  // with everything before it.
  bool wait_until_waiting(std::chrono::milliseconds limit = 10'000ms) const {
    return eventually([&] { return begun_.load() > passed_ && tx_->waiting_receivers() > 0; },
                      limit);
  }

 private:
  boost::asio::awaitable<void> wait() {
    const std::uint64_t mine = ++begun_;
    WatchReceiver<std::uint64_t> rx = rx_;
    while (rx.get() < mine) {
      if (!(co_await rx.changed())) co_return;
    }
  }

  std::optional<WatchSender<std::uint64_t>> tx_;
  WatchReceiver<std::uint64_t> rx_;
  std::atomic<std::uint64_t> begun_{0};
  std::uint64_t passed_ = 0;
};

// [SECTION] TabHarness

struct ReceivedLine {
  std::string text;
  std::optional<CustomFields> extra;
};

// A tab as its producers see it, with the test in the processor's place: a
// consumer thread takes what is queued, `batch` messages every `period`.
class TabHarness {
 public:
  explicit TabHarness(std::size_t capacity = kProcessorChannelCapacity) {
    auto [stop_tx, stop_rx] = make_watch<bool>(false);
    auto [tx, rx] = make_processor_channel(capacity);
    stop_tx_.emplace(std::move(stop_tx));
    stop_rx_ = std::move(stop_rx);
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }
  ~TabHarness() {
    close();
    halt_consumer();
  }
  TabHarness(const TabHarness&) = delete;
  TabHarness& operator=(const TabHarness&) = delete;

  TabFeed feed() const { return TabFeed{stop_rx_, tx_, stopped_}; }

  void consume(std::size_t batch = 5000, std::chrono::microseconds period = 200us) {
    consumer_ = std::thread([this, batch, period] {
      while (!halt_.load()) {
        peak_queued_.store(std::max(peak_queued_.load(), rx_.queued()));
        std::vector<ProcessorMessage> got;
        rx_.try_recv_many(got, batch);
        {
          std::lock_guard lock(m_);
          for (auto& message : got) {
            if (auto* line = std::get_if<ProcessorMessage::NewLine>(&message.value)) {
              lines_.push_back({std::move(line->line.text), std::move(line->line.extra)});
            } else if (std::holds_alternative<ProcessorMessage::Close>(message.value)) {
              ++markers_;
            }
          }
        }
        std::this_thread::sleep_for(period);
      }
    });
  }

  // What the dropping of the tab's LogStream does to its producers.
  void close() {
    if (!stop_tx_) return;
    (void)stop_tx_->send(true);
    stopped_->store(true);
    stop_tx_.reset();
  }

  // Drops the tab's receiving end, as a processor that has ended does.
  void end_processor() {
    halt_consumer();
    ProcessorReceiver gone = std::move(rx_);
  }

  // Lets go of the harness's own receiver and sender, so that only the
  // producers hold the stop signal and the channel.
  void release_own_ends() {
    stop_rx_ = WatchReceiver<bool>();
    tx_.reset();
  }

  std::vector<ReceivedLine> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& l : lines()) out.push_back(l.text);
    return out;
  }
  std::size_t line_count() const {
    std::lock_guard lock(m_);
    return lines_.size();
  }
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds limit = 5000ms) const {
    return eventually([&] { return line_count() >= count; }, limit);
  }
  // Waits until a line with this text has arrived. The lines of one container
  // arrive in the order sent, so every line sent before it is there too.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds limit = 5000ms) const {
    return eventually(
        [&] {
          const auto got = texts();
          return std::find(got.begin(), got.end(), text) != got.end();
        },
        limit);
  }
  // Sends a marker behind everything queued so far and waits until the
  // consumer has taken it: every line sent before this call is then in
  // lines(). After the producers have ended, nothing more can come.
  bool settle(std::chrono::milliseconds limit = 5000ms) {
    std::size_t before = 0;
    {
      std::lock_guard lock(m_);
      before = markers_;
    }
    if (!tx_.send_control(ProcessorMessage(ProcessorMessage::Close{}))) return false;
    return eventually(
        [&] {
          std::lock_guard lock(m_);
          return markers_ > before;
        },
        limit);
  }
  std::size_t peak_queued() const { return peak_queued_.load(); }
  const StoppedFlag& stopped() const { return stopped_; }
  const ProcessorReceiver& receiver() const { return rx_; }

 private:
  void halt_consumer() {
    halt_.store(true);
    if (consumer_.joinable()) consumer_.join();
  }

  std::optional<WatchSender<bool>> stop_tx_;
  WatchReceiver<bool> stop_rx_;
  ProcessorSender tx_;
  ProcessorReceiver rx_;
  StoppedFlag stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::thread consumer_;
  std::atomic<bool> halt_{false};
  std::atomic<std::size_t> peak_queued_{0};
  mutable std::mutex m_;
  std::vector<ReceivedLine> lines_;
  std::size_t markers_ = 0;
};

// [SECTION] StreamFixture

// A fake API server with pod logs, a kubeconfig pointing at it, a client and
// a runtime for the tasks. The runtime goes first, then the engine, then the
// server.
struct StreamFixture {
  FakeApiServer server;
  KubeFixture kube;
  FakePodLogs pods{server};
  std::optional<KubeClient> client;
  Runtime runtime{runtime_options()};

  StreamFixture() {
    kube.write_config({server.url(), "", "token: t", "", true});
    auto made = make_kube_client(kube.setup(), std::nullopt, "test", std::nullopt);
    EXPECT_TRUE(made) << made.error().message();
    if (made) client.emplace(std::move(*made));
  }

  static RuntimeOptions runtime_options() {
    RuntimeOptions o;
    o.worker_threads = 4;
    o.blocking_threads = 2;
    return o;
  }

  ContainerTarget target(const std::string& pod, const std::string& container,
                         const std::string& ns = "team-a") const {
    return ContainerTarget{*client, ns, pod, container};
  }

  void start(ContainerTarget target, TabFeed feed, ContainerStreamOptions options) {
    runtime.spawn_detached(
        stream_container_task(std::move(target), std::move(feed), std::move(options)),
        "container stream");
  }
};

}  // namespace quorvil::testing
