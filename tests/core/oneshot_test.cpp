/*
 * Checks a channel that carries a single value from one sender to one receiver. The receiver may
 * poll, block a thread for a limited time or await the value in a coroutine, and each way is tried
 * with a value and with none. The status moves from Pending to Ready and then Taken, or to Dropped
 * if the sender goes without sending.
 */
#include "core/oneshot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "async_test_util.h"
#include "core/watch.h"

namespace quorvil {
namespace oneshot_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

TEST(Oneshot, PollingSeesPendingThenTheValueOnce) {
  auto [tx, rx] = make_oneshot<Result<int>>();
  EXPECT_EQ(rx.status(), OneshotStatus::Pending);
  auto pending = rx.poll();
  ASSERT_TRUE(pending.ok());
  EXPECT_FALSE(pending->has_value());

  EXPECT_TRUE(tx.send(Result<int>(42)));
  EXPECT_FALSE(tx.send(Result<int>(43)));  // a sender delivers once
  EXPECT_EQ(rx.status(), OneshotStatus::Ready);
  auto ready = rx.poll();
  ASSERT_TRUE(ready.ok());
  ASSERT_TRUE(ready->has_value());
  // The stars open the poll's own result, then the optional, then the Result that was sent. This
  // poll also takes the value, which is why the status is Taken afterwards.
  EXPECT_EQ(***ready, 42);

  EXPECT_EQ(rx.status(), OneshotStatus::Taken);
  EXPECT_FALSE(rx.try_take().has_value());
  auto again = rx.poll();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), kOneshotTakenText);
}

TEST(Oneshot, ASenderDroppedWithoutAValueIsAnError) {
  auto [tx, rx] = make_oneshot<std::string>();
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.status(), OneshotStatus::Dropped);
  EXPECT_FALSE(rx.try_take().has_value());
  auto polled = rx.poll();
  ASSERT_FALSE(polled.ok());
  EXPECT_EQ(polled.error().message(), kOneshotDroppedText);
  // The long limit does not matter here: no value can come any more, so there is nothing to wait
  // for.
  EXPECT_EQ(rx.wait_for(1s), OneshotStatus::Dropped);  // returns at once

  OneshotReceiver<int> empty;
  EXPECT_EQ(empty.status(), OneshotStatus::Dropped);
  EXPECT_FALSE(empty.poll().ok());
}

TEST(Oneshot, SendingToAGoneReceiverIsLostQuietly) {
  auto [tx, rx] = make_oneshot<std::shared_ptr<int>>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto value = std::make_shared<int>(1);
  EXPECT_FALSE(tx.send(value));
  // The count of 1 is the test's own pointer. A higher one would mean that the refused value was
  // still held somewhere.
  EXPECT_EQ(value.use_count(), 1);  // the channel kept no copy
}

TEST(Oneshot, BoundedWaitForThreads) {
  auto [tx, rx] = make_oneshot<int>();
  auto start = std::chrono::steady_clock::now();
  // Running out of time is no failure: the status is still Pending and the same receiver is used
  // again below.
  EXPECT_EQ(rx.wait_for(30ms), OneshotStatus::Pending);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

  // The value comes while the thread waits for it.
  std::thread sender([tx = std::move(tx)]() mutable {
    // The sender holds back until the main thread is really waiting, so the value has to wake it.
    EXPECT_TRUE(eventually([&] { return tx.receiver_waiting(); }));
    tx.send(5);
  });
  EXPECT_EQ(rx.wait_for(10s), OneshotStatus::Ready);
  EXPECT_EQ(rx.try_take(), 5);
  sender.join();
}

TEST(Oneshot, CoroutinesAwaitTheValue) {
  Runtime rt(testing::small_runtime());
  {
    auto [tx, rx] = make_oneshot<int>();
    auto promise = rt.spawn(rx.receive());
    ASSERT_TRUE(eventually([&] { return tx.receiver_waiting(); }));
    EXPECT_EQ(promise.status(), OneshotStatus::Pending);
    tx.send(9);
    ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
    auto got = *promise.try_take();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 9);
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    auto promise = rt.spawn(rx.receive());
    // The receive must be parked before the sender goes, so that the drop has to wake it with an
    // error.
    ASSERT_TRUE(eventually([&] { return tx.receiver_waiting(); }));
    { auto gone = std::move(tx); }
    ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
    auto got = *promise.try_take();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), kOneshotDroppedText);
  }
  {
    // A receive raced against a stop signal is withdrawn; the value that
    // comes later is still there for the next look.
    auto [tx, rx] = make_oneshot<int>();
    auto [stop_tx, stop_rx] = make_watch(false);
    auto race = [](OneshotReceiver<int>& in,
                   WatchReceiver<bool> stop) -> boost::asio::awaitable<bool> {
      // The stop withdraws only this receive, not the receiver, which belongs to the test and is
      // passed by reference.
      auto got = co_await until_stopped(stop, in.receive());
      co_return got.has_value();
    };
    auto promise = rt.spawn(race(rx, stop_rx));
    ASSERT_TRUE(eventually([&] { return tx.receiver_waiting(); }));
    ASSERT_TRUE(stop_tx.send(true).ok());
    ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
    // The stars open the optional and the task's result, leaving the bool: false, as the stop came
    // first.
    EXPECT_FALSE(**promise.try_take());
    tx.send(3);
    EXPECT_EQ(rx.try_take(), 3);
  }
}

}  // namespace oneshot_test
}  // namespace quorvil
