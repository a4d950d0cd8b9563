// One demo container's producer against a recording link: the historical
// block, live lines, the stop signal, the `stopped` flag and failing sends,
// with the records each path writes.
//
// Index: The recording link, History then live lines, Stopping, Failures, The service's records.
#include "sources/demo/demo_svc_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/runtime.h"
#include "sources/demo/demo_svc_line.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace quorvil {
namespace demo_svc_container_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::LogCapture;

const DateTime kClockNow{1709528767, 250000000};

// [SECTION] The recording link

// Records what the task sends; fails sends from `fail_from` on; raises the
// `stopped` flag after `stop_after` sends.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<bool> stopped{false};
  std::atomic<int> set_stopped_calls{0};
  std::size_t fail_from = SIZE_MAX;
  std::size_t stop_after = SIZE_MAX;
  std::atomic<std::size_t> attempts{0};

  std::size_t count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

DemoContainerLink link_to(const std::shared_ptr<Recorder>& r) {
  DemoContainerLink link;
  link.send = [r](std::string line) -> boost::asio::awaitable<Result<void>> {
    if (r->attempts++ >= r->fail_from) co_return Error("sending on a closed channel");
    std::lock_guard lock(r->mutex);
    r->lines.push_back(std::move(line));
    if (r->lines.size() >= r->stop_after) r->stopped = true;
    co_return Result<void>();
  };
  link.stopped = [r] { return r->stopped.load(); };
  link.set_stopped = [r] {
    ++r->set_stopped_calls;
    r->stopped = true;
  };
  return link;
}

// A fixed clock, short live delays and the real generator.
DemoContainerClock test_clock() {
  DemoContainerClock clock;
  clock.now = [] { return kClockNow; };
  clock.live_delay = [] { return 5ms; };
  return clock;
}

constexpr const char* kTarget = "quorvil::demo_svc";

// [SECTION] History then live lines

TEST(DemoContainer, HistoryThenLiveLinesUntilTheStopSignal) {
  LogCapture logs;
  Runtime runtime;
  auto rec = std::make_shared<Recorder>();
  auto [stop_tx, stop_rx] = make_watch(false);
  auto done = runtime.spawn(
      run_demo_container("api-server-1", "api", 1800, link_to(rec), stop_rx, test_clock()));
  ASSERT_TRUE(eventually([&] { return rec->count() >= 365; }));
  EXPECT_EQ(done.status(), OneshotStatus::Pending);
  ASSERT_TRUE(stop_tx.send(true).ok());
  ASSERT_EQ(done.wait_for(5s), OneshotStatus::Ready);

  const auto lines = rec->copy();
  // 360 historical lines from exactly 1800 s back, then live lines at "now".
  const DateTime start{kClockNow.seconds - 1800, kClockNow.nanosecond};
  EXPECT_EQ(lines[0].substr(0, 30), demo_time_text(start));
  EXPECT_EQ(lines[23].substr(0, 30),
            demo_time_text(DateTime{start.seconds + 114, start.nanosecond}));
  EXPECT_EQ(lines[359].substr(0, 30),
            demo_time_text(DateTime{start.seconds + 1795, start.nanosecond}));
  for (std::size_t i = 360; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, 30), demo_time_text(kClockNow));
  for (const auto& line : lines) EXPECT_NE(line.find(" thread="), std::string::npos) << line;

  EXPECT_TRUE(rec->stopped);
  EXPECT_EQ(rec->set_stopped_calls, 1);
  EXPECT_EQ(logs.messages(kTarget),
            std::vector<std::string>{"Closing demo stream for pod/container: api-server-1/api"});
}

// [SECTION] Stopping

TEST(DemoContainer, StopSenderGoneCountsAsStop) {
  LogCapture logs;
  Runtime runtime;
  auto rec = std::make_shared<Recorder>();
  auto [stop_tx, stop_rx] = make_watch(false);
  auto done = runtime.spawn(run_demo_container("p", "c", 0, link_to(rec), stop_rx, test_clock()));
  ASSERT_TRUE(eventually([&] { return rec->count() >= 2; }));
  stop_tx.reset();
  ASSERT_EQ(done.wait_for(5s), OneshotStatus::Ready);
  EXPECT_EQ(logs.messages(kTarget),
            std::vector<std::string>{"Closing demo stream for pod/container: p/c"});
}

TEST(DemoContainer, ShortWindowsHaveNoHistory) {
  for (std::int64_t since : {0, 4, -60}) {
    Runtime runtime;
    auto rec = std::make_shared<Recorder>();
    DemoContainerClock clock = test_clock();
    clock.live_delay = [] { return 1h; };  // no live line during the test
    auto [stop_tx, stop_rx] = make_watch(false);
    auto done = runtime.spawn(run_demo_container("p", "c", since, link_to(rec), stop_rx, clock));
    // Waiting for its first live line, so past any history it would send.
    ASSERT_TRUE(eventually([&] { return stop_tx.waiting_receivers() == 1; })) << since;
    EXPECT_EQ(done.status(), OneshotStatus::Pending);
    EXPECT_EQ(rec->count(), 0u) << since;
    ASSERT_TRUE(stop_tx.send(true).ok());
    ASSERT_EQ(done.wait_for(5s), OneshotStatus::Ready);
  }
}

TEST(DemoContainer, StoppedFlagEndsTheTaskSilentlyAfterASend) {
  struct Case {
    std::int64_t since;
    std::size_t stop_after;  // the flag is raised by this send
  } cases[] = {{1800, 10}, {1800, 1}, {100, 23}};
  for (const auto& c : cases) {
    LogCapture logs;
    Runtime runtime;
    auto rec = std::make_shared<Recorder>();
    rec->stop_after = c.stop_after;
    auto [stop_tx, stop_rx] = make_watch(false);
    auto done =
        runtime.spawn(run_demo_container("p", "c", c.since, link_to(rec), stop_rx, test_clock()));
    ASSERT_EQ(done.wait_for(5s), OneshotStatus::Ready);
    EXPECT_EQ(rec->count(), c.stop_after);
    EXPECT_EQ(rec->set_stopped_calls, 0);
    EXPECT_TRUE(logs.messages(kTarget).empty());
  }
}

// [SECTION] Failures

TEST(DemoContainer, FailedHistoricalSendMovesOnAndTheLiveFailureEndsIt) {
  LogCapture logs;
  Runtime runtime;
  auto rec = std::make_shared<Recorder>();
  rec->fail_from = 3;
  auto [stop_tx, stop_rx] = make_watch(false);
  auto done =
      runtime.spawn(run_demo_container("p", "c", 1800, link_to(rec), stop_rx, test_clock()));
  ASSERT_EQ(done.wait_for(5s), OneshotStatus::Ready);
  EXPECT_EQ(rec->count(), 3u);
  EXPECT_EQ(rec->attempts, 5u);  // the failed historical send, then the failed live one
  EXPECT_EQ(
      logs.messages(kTarget),
      (std::vector<std::string>{"Could not send historical demo data: sending on a closed channel",
                                "Could not send demo data: sending on a closed channel"}));
  EXPECT_EQ(rec->set_stopped_calls, 0);
}

TEST(DemoContainer, RuntimeShutdownEndsAWaitingTask) {
  auto rec = std::make_shared<Recorder>();
  auto [stop_tx, stop_rx] = make_watch(false);
  Promise<Result<void>> done;
  {
    Runtime runtime;
    DemoContainerClock clock = test_clock();
    clock.live_delay = [] { return 1h; };
    done = runtime.spawn(run_demo_container("p", "c", 50, link_to(rec), stop_rx, clock));
    ASSERT_TRUE(eventually([&] { return rec->count() == 10; }));
  }
  EXPECT_NE(done.status(), OneshotStatus::Pending);
}

// [SECTION] The service's records

TEST(DemoServiceRecords, Texts) {
  LogCapture logs;
  log_demo_mode_activated();
  log_starting_demo_stream(3, 1800);
  EXPECT_EQ(logs.messages(kTarget),
            (std::vector<std::string>{"Demo mode activated - using synthetic Kubernetes data",
                                      "Starting demo log stream for 3 pods (since 1800 seconds)"}));
}

}  // namespace demo_svc_container_test
}  // namespace quorvil
