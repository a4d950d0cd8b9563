#include "core/watch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "async_test_util.h"
#include "core/channel.h"

namespace quorvil {
namespace watch_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

class WatchTest : public ::testing::Test {
 protected:
  Runtime rt_{testing::small_runtime()};
};

TEST_F(WatchTest, ReceiversSeeTheCurrentValueAndItsChanges) {
  auto [tx, rx] = make_watch(1);
  EXPECT_EQ(rx.get(), 1);
  EXPECT_FALSE(rx.has_changed());
  auto other = rx;  // a copy is a receiver of its own
  EXPECT_EQ(tx.receiver_count(), 2u);

  ASSERT_TRUE(tx.send(2).ok());
  EXPECT_EQ(tx.get(), 2);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(other.has_changed());
  EXPECT_EQ(rx.get_and_mark_seen(), 2);
  EXPECT_FALSE(rx.has_changed());
  EXPECT_TRUE(other.has_changed());

  auto late = tx.subscribe();  // starts with the current value seen
  EXPECT_FALSE(late.has_changed());
  EXPECT_EQ(late.get(), 2);
  EXPECT_EQ(tx.receiver_count(), 3u);

  // changed() returns at once for an unseen value and marks it seen.
  auto r = run_task(rt_, other.changed());
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(other.has_changed());
}

TEST_F(WatchTest, ChangedWaitsForTheNextSend) {
  auto [tx, rx] = make_watch(false);
  auto promise = rt_.spawn(rx.changed());
  ASSERT_TRUE(eventually([&] { return tx.waiting_receivers() == 1; }));
  EXPECT_EQ(promise.status(), OneshotStatus::Pending);
  ASSERT_TRUE(tx.send(true).ok());
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  EXPECT_TRUE(promise.try_take()->ok());
  EXPECT_TRUE(rx.get());
}

TEST_F(WatchTest, TheSenderGoingAwayEndsTheWait) {
  auto [tx, rx] = make_watch(false);
  auto promise = rt_.spawn(rx.changed());
  ASSERT_TRUE(eventually([&] { return tx.waiting_receivers() == 1; }));
  { auto gone = std::move(tx); }
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  auto r = *promise.try_take();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), kWatchClosedText);
  EXPECT_TRUE(rx.sender_gone());

  // A change sent before the sender went is still reported once.
  auto [tx2, rx2] = make_watch(0);
  ASSERT_TRUE(tx2.send(1).ok());
  tx2.reset();
  EXPECT_TRUE(run_task(rt_, rx2.changed()).ok());
  EXPECT_FALSE(run_task(rt_, rx2.changed()).ok());
}

TEST_F(WatchTest, SendingWithoutReceiversFailsAndStoresNothing) {
  auto [tx, rx] = make_watch(false);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.receiver_count(), 0u);
  auto r = tx.send(true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), kWatchClosedText);
  EXPECT_FALSE(tx.get());
}

// A producer in the shape of a stream task: it races every wait against the
// tab's stop signal.
boost::asio::awaitable<std::string> sleepy_producer(WatchReceiver<bool> stop) {
  bool slept = co_await until_stopped(stop, sleep_for(10min));
  co_return slept ? "slept" : "stopped";
}

TEST_F(WatchTest, ASleepingTaskEndsOnStop) {
  auto [stop_tx, stop_rx] = make_watch(false);
  auto promise = rt_.spawn(sleepy_producer(stop_rx));
  ASSERT_TRUE(eventually([&] { return stop_tx.waiting_receivers() == 1; }));
  EXPECT_EQ(promise.status(), OneshotStatus::Pending);
  ASSERT_TRUE(stop_tx.send(true).ok());
  // Ten minutes of sleep are cut short: the task ends by the stop, not the timer.
  ASSERT_EQ(promise.wait_for(10s), OneshotStatus::Ready);
  EXPECT_EQ(**promise.try_take(), "stopped");
}

TEST_F(WatchTest, StopRacesOtherWaits) {
  // A full channel's send, an empty channel's receive, and a stop that is
  // already pending before the race starts.
  auto [stop_tx, stop_rx] = make_watch(false);
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(0).ok());
  auto sending = [](ChannelSender<int> out,
                    WatchReceiver<bool> stop) -> boost::asio::awaitable<bool> {
    auto sent = co_await until_stopped(stop, out.async_send(1));
    co_return sent.has_value();
  };
  auto promise = rt_.spawn(sending(tx, stop_rx));
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  ASSERT_TRUE(stop_tx.send(true).ok());
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  EXPECT_FALSE(**promise.try_take());
  EXPECT_EQ(rx.waiting_senders(), 0u);

  // stop_rx (the test's own copy) has not seen the change: a race started
  // now ends at once without starting the op.
  auto quick = [](WatchReceiver<bool> stop) -> boost::asio::awaitable<bool> {
    bool slept = co_await until_stopped(stop, sleep_for(10s));
    co_return slept;
  };
  auto r = run_task(rt_, quick(stop_rx), 5s);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);

  // An op that finishes first wins.
  auto [stop2_tx, stop2_rx] = make_watch(false);
  auto fast = [](WatchReceiver<bool> stop) -> boost::asio::awaitable<bool> {
    bool slept = co_await until_stopped(stop, sleep_for(1ms));
    co_return slept;
  };
  auto won = run_task(rt_, fast(stop2_rx));
  ASSERT_TRUE(won.ok());
  EXPECT_TRUE(*won);
}

boost::asio::awaitable<int> fails_soon() {
  co_await sleep_for(1ms);
  throw std::runtime_error("request failed");
}

TEST_F(WatchTest, AnOpThatFailsEndsTheRaceWithItsError) {
  // The race must not keep waiting for a stop that may never come.
  auto [stop_tx, stop_rx] = make_watch(false);
  auto racing = [](WatchReceiver<bool> stop) -> boost::asio::awaitable<int> {
    auto r = co_await until_stopped(stop, fails_soon());
    co_return r.value_or(-1);
  };
  auto r = run_task(rt_, racing(stop_rx), 5s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full_text(), "the task failed: request failed");
}

}  // namespace watch_test
}  // namespace quorvil
