// Index: Tasks for the tests, Promises and detached tasks, Blocking work and intervals, Shutdown.
#include "core/runtime.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "async_test_util.h"
#include "core/channel.h"
#include "core/logging.h"
#include "core/watch.h"

namespace quorvil {
namespace runtime_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

// [SECTION] Tasks for the tests

boost::asio::awaitable<int> answer_after(OneshotReceiver<int>& go) {
  auto v = co_await go.receive();
  co_return v.ok() ? *v : -1;
}

boost::asio::awaitable<Result<int>> failing_result() {
  co_return Error("no pods");
}

boost::asio::awaitable<int> throwing() {
  co_await sleep_for(1ms);
  throw std::runtime_error("boom");
}

// [SECTION] Promises and detached tasks

TEST(Runtime, WorkersDefaultToAtLeastFour) {
  Runtime rt;
  EXPECT_GE(rt.worker_count(), 4u);
  RuntimeOptions two;
  two.worker_threads = 2;
  auto made = Runtime::create(two);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ((*made)->worker_count(), 2u);
  EXPECT_FALSE((*made)->running_in_worker());
}

TEST(Runtime, APromiseIsPolledUntilTheTaskDelivers) {
  Runtime rt(testing::small_runtime());
  auto [go_tx, go_rx] = make_oneshot<int>();
  auto promise = rt.spawn(answer_after(go_rx));
  ASSERT_TRUE(eventually([&] { return go_tx.receiver_waiting(); }));
  auto polled = promise.poll();
  ASSERT_TRUE(polled.ok());
  EXPECT_FALSE(polled->has_value());
  go_tx.send(41);
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  auto got = promise.poll();
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ(***got, 41);
}

TEST(Runtime, ResultsAndExceptionsReachThePromiseAsValues) {
  Runtime rt(testing::small_runtime());
  // A task that returns a Result hands it on as it is.
  Result<int> failed = run_task(rt, failing_result());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no pods");

  Result<int> thrown = run_task(rt, throwing());
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error().full_text(), "the task failed: boom");

  auto none = [&]() -> boost::asio::awaitable<void> { co_await sleep_for(1ms); };
  EXPECT_TRUE(run_task(rt, none()).ok());
}

TEST(Runtime, ADetachedTaskThatThrowsIsLogged) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  logging::add_sink(sink);
  {
    Runtime rt(testing::small_runtime());
    EXPECT_TRUE(rt.spawn_detached(throwing(), "reader"));
    ASSERT_TRUE(eventually([&] { return rt.task_count() == 0; }));
  }
  logging::remove_sink(sink);
  EXPECT_NE(log.str().find("[quorvil::runtime]"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("Task reader failed: boom"), std::string::npos) << log.str();
}

// [SECTION] Blocking work and intervals

TEST(Runtime, BlockingWorkRunsOnThePool) {
  Runtime rt(testing::small_runtime());
  auto task = [&]() -> boost::asio::awaitable<bool> {
    bool on_worker_before = rt.running_in_worker();
    bool on_worker_inside = co_await rt.run_blocking([&] { return rt.running_in_worker(); });
    int sum = co_await rt.run_blocking([] { return 40 + 2; });
    co_return on_worker_before && !on_worker_inside && sum == 42 && rt.running_in_worker();
  };
  auto r = run_task(rt, task());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);

  auto throws = [&]() -> boost::asio::awaitable<int> {
    co_await rt.run_blocking([] { throw std::runtime_error("disk gone"); });
    co_return 0;
  };
  auto failed = run_task(rt, throws());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full_text(), "the task failed: disk gone");
}

TEST(Runtime, IntervalTicksAtOnceThenCatchesUpWithoutSkipping) {
  Runtime rt(testing::small_runtime());
  // Period 200 ms; after the first tick the task is away for 500 ms. The
  // ticks due at 200 and 400 ms are overdue when it asks again, so their
  // timers complete at once, one tick per call; the next one keeps to the
  // grid at 600 ms (skipping would jump to it, re-basing would move it).
  struct Tick {
    std::chrono::steady_clock::time_point due, asked, came;
  };
  auto task = []() -> boost::asio::awaitable<std::vector<Tick>> {
    Interval interval(co_await boost::asio::this_coro::executor, 200ms);
    std::vector<Tick> ticks;
    for (int i = 0; i < 4; ++i) {
      if (i == 1) co_await sleep_for(500ms);
      Tick t;
      t.due = interval.next_tick();
      t.asked = std::chrono::steady_clock::now();
      co_await interval.tick();
      t.came = std::chrono::steady_clock::now();
      ticks.push_back(t);
    }
    co_return ticks;
  };
  auto r = run_task(rt, task());
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 4u);
  const auto origin = (*r)[0].due;
  for (int i = 0; i < 4; ++i) {
    const Tick& t = (*r)[i];
    EXPECT_EQ(t.due, origin + i * 200ms) << i;
    EXPECT_GE(t.came, t.due) << i;  // never early
    if (i < 3) {
      EXPECT_LE(t.due, t.asked) << i;  // the first and the missed ones were due
    }
  }
}

// [SECTION] Shutdown

TEST(Runtime, ShutdownEndsWaitingTasks) {
  auto rt = std::make_unique<Runtime>(testing::small_runtime());
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(0).ok());
  auto [stop_tx, stop_rx] = make_watch(false);
  auto [never_tx, never_rx] = make_oneshot<int>();
  auto [rx_tx, rx2] = make_channel<int>(4);

  std::vector<Promise<Result<void>>> promises;
  promises.push_back(rt->spawn(sleep_for(10min)));
  auto send_forever = [](ChannelSender<int> out) -> boost::asio::awaitable<void> {
    auto r = co_await out.async_send(1);
    (void)r;
  };
  promises.push_back(rt->spawn(send_forever(tx)));
  auto receive_forever = [](ChannelReceiver<int>& in) -> boost::asio::awaitable<void> {
    std::vector<int> out;
    co_await in.recv_many(out, 10);
  };
  promises.push_back(rt->spawn(receive_forever(rx2)));
  auto watch_forever = [](WatchReceiver<bool> stop) -> boost::asio::awaitable<void> {
    auto r = co_await stop.changed();
    (void)r;
  };
  promises.push_back(rt->spawn(watch_forever(stop_rx)));
  auto oneshot_forever = [](OneshotReceiver<int>& in) -> boost::asio::awaitable<void> {
    auto r = co_await in.receive();
    (void)r;
  };
  promises.push_back(rt->spawn(oneshot_forever(never_rx)));
  auto race_forever = [](WatchReceiver<bool> stop) -> boost::asio::awaitable<void> {
    bool slept = co_await until_stopped(stop, sleep_for(10min));
    (void)slept;
  };
  promises.push_back(rt->spawn(race_forever(stop_rx)));
  // A task that swallows the first cancellation is cancelled again at its
  // next wait.
  auto stubborn = []() -> boost::asio::awaitable<void> {
    try {
      co_await sleep_for(10min);
    } catch (...) {
    }
    co_await sleep_for(10min);
  };
  promises.push_back(rt->spawn(stubborn()));
  rt->spawn_detached(sleep_for(10min), "sleeper");

  ASSERT_TRUE(eventually([&] { return tx.waiting_senders() == 1; }));
  EXPECT_EQ(rt->task_count(), promises.size() + 1);

  rt.reset();

  // Every task ended by its cancellation: one that shutdown had to leave
  // behind would have left its promise pending.
  for (std::size_t i = 0; i < promises.size(); ++i) {
    ASSERT_EQ(promises[i].status(), OneshotStatus::Ready) << i;
    auto r = *promises[i].try_take();
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error().full_text(), kTaskCancelledText) << i;
  }
  // The cancelled send left the line; the channel still works.
  EXPECT_EQ(tx.waiting_senders(), 0u);
  std::vector<int> out;
  EXPECT_EQ(rx.try_recv_many(out, 10), 1u);
  EXPECT_TRUE(tx.send(5).ok());
}

TEST(Runtime, ShutdownLetsBlockingWorkFinish) {
  auto rt = std::make_unique<Runtime>(testing::small_runtime());
  Runtime* r = rt.get();
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto task = [&]() -> boost::asio::awaitable<int> {
    int v = co_await r->run_blocking([&] {
      entered = true;
      released.wait();
      finished = true;
      return 1;
    });
    co_await sleep_for(10min);
    co_return v;
  };
  auto promise = rt->spawn(task());
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  // The blocking work runs on until the shutdown has begun.
  std::thread releaser([&] {
    EXPECT_TRUE(eventually([&] { return r->stopping(); }));
    release.set_value();
  });
  rt.reset();
  releaser.join();
  EXPECT_TRUE(finished);
  ASSERT_EQ(promise.status(), OneshotStatus::Ready);
  EXPECT_EQ(promise.try_take()->error().message(), kTaskCancelledText);
}

// Work handed over with nobody waiting for it (a save, a browser launch) is
// still waited for: the runtime's end returns only after it.
TEST(Runtime, PostedBlockingWorkEndsBeforeTheRuntime) {
  auto rt = std::make_unique<Runtime>(testing::small_runtime());
  Runtime* r = rt.get();
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(rt->post_blocking([&] {
    entered = true;
    released.wait();
    finished = true;
  }));
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  std::thread releaser([&] {
    EXPECT_TRUE(eventually([&] { return r->stopping(); }));
    release.set_value();
  });
  rt.reset();
  EXPECT_TRUE(finished);
  releaser.join();
}

TEST(Runtime, PostedBlockingWorkIsRefusedOnceShutdownBeganAndItsExceptionsAreLogged) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  logging::add_sink(sink);
  Runtime rt(testing::small_runtime());
  ASSERT_TRUE(rt.post_blocking([] { throw std::runtime_error("disk gone"); }));
  rt.shutdown();  // joins the pool: the failure is recorded by now
  logging::remove_sink(sink);
  EXPECT_NE(log.str().find("Blocking work failed: disk gone"), std::string::npos) << log.str();
  bool ran = false;
  EXPECT_FALSE(rt.post_blocking([&] { ran = true; }));
  rt.shutdown();
  EXPECT_FALSE(ran);
}

TEST(Runtime, SpawningAfterShutdownIsRefused) {
  Runtime rt(testing::small_runtime());
  rt.shutdown();
  auto promise = rt.spawn(sleep_for(1ms));
  ASSERT_EQ(promise.status(), OneshotStatus::Ready);
  EXPECT_EQ(promise.try_take()->error().message(), kRuntimeStoppedText);
  EXPECT_FALSE(rt.spawn_detached(sleep_for(1ms)));
  rt.shutdown();  // again: nothing happens
}

TEST(Runtime, TasksSpawnTasksWhileTheRuntimeShutsDown) {
  // Tasks that keep spawning children, from several threads at once, while
  // the runtime goes away: nothing may hang, crash or leak.
  for (int round = 0; round < 5; ++round) {
    auto rt = std::make_unique<Runtime>(testing::small_runtime());
    Runtime* r = rt.get();  // reset() empties `rt` before the runtime is gone
    std::atomic<int> spawned{0};
    std::function<boost::asio::awaitable<void>(int)> spawner;
    spawner = [&](int depth) -> boost::asio::awaitable<void> {
      ++spawned;
      if (depth < 6) {
        r->spawn_detached(spawner(depth + 1));
        r->spawn_detached(spawner(depth + 1));
      }
      co_await sleep_for(std::chrono::milliseconds(depth));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) r->spawn_detached(spawner(3));
      });
    }
    for (auto& t : threads) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
    rt.reset();
    EXPECT_GT(spawned.load(), 0);
  }
}

}  // namespace runtime_test
}  // namespace quorvil
