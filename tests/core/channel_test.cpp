// Index: Fixture, Receiving, Order among senders, Full and closed channels, Cancellation.
#include "core/channel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "async_test_util.h"
#include "core/watch.h"

namespace quorvil {
namespace channel_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::run_task;

// [SECTION] Fixture

class ChannelTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no task carries over into the next one. The
  // channel ends are locals of the test body and go before this runtime does.
  Runtime rt_{testing::small_runtime()};
};

// Everything that can be taken right now, without waiting.
template <typename T>
std::vector<T> drain(ChannelReceiver<T>& rx) {
  std::vector<T> out;
  // Each call appends to out, and 0 means that nothing is ready at this moment, whether or not the
  // channel is still open. More than 1000 queued messages simply take further rounds.
  while (rx.try_recv_many(out, 1000) > 0) {
  }
  return out;
}

// [SECTION] Receiving

TEST_F(ChannelTest, BatchReceiveTakesWhatIsReadyUpToTheLimit) {
  auto [tx, rx] = make_channel<int>(100);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(tx.send(i).ok());
  EXPECT_EQ(tx.queued(), 12u);
  EXPECT_EQ(rx.queued(), 12u);

  std::vector<int> out;
  // Of the 12 queued, 5 go here and 7 stay. The next call takes 5 more, and the one asking for
  // 5000 returns with the last 2 instead of waiting to fill its limit.
  EXPECT_EQ(rx.try_recv_many(out, 5), 5u);
  EXPECT_EQ(tx.queued(), 7u);
  auto r = run_task(rt_, rx.recv_many(out, 5));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 5u);
  r = run_task(rt_, rx.recv_many(out, 5000));
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Both ends still exist, so this 0 means "nothing yet". ended() is what tells it apart from the
  // end of the stream.
  EXPECT_EQ(rx.try_recv_many(out, 5), 0u);
  EXPECT_FALSE(rx.ended());
  EXPECT_EQ(tx.queued(), 0u);
}

TEST_F(ChannelTest, ReceiveWaitsForTheFirstMessageOnly) {
  auto [tx, rx] = make_channel<int>(100);
  std::vector<int> out;
  // The task writes into out from the runtime, so the test reads out only after the promise is
  // Ready.
  auto promise = rt_.spawn(rx.recv_many(out, 5000));
  // Sending before the receive is parked would only test a queue that already holds a message.
  // Waiting here makes sure the send has to wake the receiver.
  ASSERT_TRUE(eventually([&] { return tx.receiver_waiting(); }));
  EXPECT_EQ(promise.status(), OneshotStatus::Pending);
  ASSERT_TRUE(tx.send(7).ok());
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  // The first star opens the optional from try_take, the second the task's result. The count is 1
  // although the limit is 5000.
  EXPECT_EQ(**promise.try_take(), 1u);
  EXPECT_EQ(out, std::vector<int>{7});
}

// [SECTION] Order among senders

TEST_F(ChannelTest, EveryProducerKeepsItsOrder) {
  // Two producer tasks and two producer threads against a small bound, so
  // that most sends wait; one consumer task takes batches.
  constexpr int kPerProducer = 3000;
  // Four producers push 12000 messages in total through 16 places.
  auto [tx, rx] = make_channel<std::pair<int, int>>(16);
  // The sender is taken by value, so each task owns a copy and gives it up when it finishes. The
  // consumer relies on that to see the end of the stream.
  auto produce_async = [](ChannelSender<std::pair<int, int>> out,
                          int id) -> boost::asio::awaitable<Result<void>> {
    for (int i = 0; i < kPerProducer; ++i) {
      auto sent = co_await out.async_send({id, i});
      if (!sent.ok()) co_return sent;
    }
    co_return Result<void>{};
  };
  auto a = rt_.spawn(produce_async(tx, 0));
  auto b = rt_.spawn(produce_async(tx, 1));
  std::vector<std::thread> threads;
  for (int id = 2; id < 4; ++id) {
    threads.emplace_back([out = tx, id]() mutable {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(out.send({id, i}).ok());
    });
  }
  // The test's own sender has to go as well. While it lives the stream cannot end, and the
  // consumer would wait forever after the last message.
  tx.reset();

  auto consume = [](ChannelReceiver<std::pair<int, int>>& in)
      -> boost::asio::awaitable<std::map<int, std::vector<int>>> {
    std::map<int, std::vector<int>> seen;
    std::vector<std::pair<int, int>> batch;
    for (;;) {
      // recv_many appends, so without this clear the earlier messages would be counted again in
      // each round.
      batch.clear();
      std::size_t n = co_await in.recv_many(batch, 50);
      // An open channel makes recv_many wait, so 0 comes only when the senders are gone and the
      // queue is empty.
      if (n == 0) break;
      EXPECT_LE(n, 50u);
      for (auto& [id, i] : batch) seen[id].push_back(i);
    }
    co_return seen;
  };
  auto seen = run_task(rt_, consume(rx));
  // The join must follow the consumer's run. Before it, the threads would be stuck on a full
  // channel that nobody empties.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(seen.ok());
  ASSERT_EQ(seen->size(), 4u);
  // Messages of different producers may mix freely. What must hold is that each id delivers 0 to
  // 2999 in sequence, with no gap and no repeat.
  for (auto& [id, values] : *seen) {
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kPerProducer)) << id;
    for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(values[i], i) << id;
  }
  EXPECT_TRUE(a.wait_for(5s) == OneshotStatus::Ready && a.try_take()->ok());
  EXPECT_TRUE(b.wait_for(5s) == OneshotStatus::Ready && b.try_take()->ok());
}

TEST_F(ChannelTest, WaitingSendersEnterInArrivalOrderAndControlMessagesDoNotWait) {
  auto [tx, rx] = make_channel<std::string>(1);
  ASSERT_TRUE(tx.send("a").ok());

  // A blocked thread, then a task, then another thread: all wait for room.
  std::thread first([out = tx]() mutable { EXPECT_TRUE(out.send("b").ok()); });
  // Each sender is seen in the line before the next one starts. Without these waits the scheduler
  // would decide the order of b, c and d, and the final comparison would fail at random.
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  auto second = rt_.spawn(tx.async_send("c"));
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 2; }));
  std::thread third([out = tx]() mutable { EXPECT_TRUE(out.send("d").ok()); });
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 3; }));

  // The channel is full, yet control messages enter at once, in order,
  // behind what is queued and ahead of the senders still waiting.
  ASSERT_TRUE(tx.send_control("x").ok());
  ASSERT_TRUE(tx.send_control("y").ok());
  // The three are a, x and y, against a bound of 1: control messages may push the queue past its
  // bound.
  EXPECT_EQ(tx.queued(), 3u);

  // Taking one message leaves the queue at its bound: nobody is admitted.
  std::vector<std::string> out;
  // This takes a and leaves x and y, so there is still no free place for b, c or d.
  ASSERT_EQ(rx.try_recv_many(out, 1), 1u);
  EXPECT_EQ(rx.waiting_senders(), 3u);

  std::vector<std::string> rest;
  // Five messages are left: x, y, b, c and d. The senders enter only as places come free, so one
  // call may not return them all, and an empty batch just means trying again.
  while (rest.size() < 5) {
    std::vector<std::string> batch;
    rx.try_recv_many(batch, 10);
    rest.insert(rest.end(), batch.begin(), batch.end());
    if (batch.empty()) std::this_thread::sleep_for(1ms);
  }
  // A blocked send returns only once its message is in the queue, so these joins belong after the
  // loop that makes room.
  first.join();
  third.join();
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, (std::vector<std::string>{"a", "x", "y", "b", "c", "d"}));
  ASSERT_EQ(second.wait_for(5s), OneshotStatus::Ready);
  EXPECT_TRUE(second.try_take()->ok());
}

TEST_F(ChannelTest, ALaterSendDoesNotOvertakeAWaitingOne) {
  auto [tx, rx] = make_channel<int>(2);
  ASSERT_TRUE(tx.send(1).ok());
  ASSERT_TRUE(tx.send(2).ok());
  std::thread waiting([out = tx]() mutable { EXPECT_TRUE(out.send(3).ok()); });
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));

  // Room for one: it goes to the waiting sender, so the queue is full again
  // and a new send has to wait behind it.
  std::vector<int> out;
  // Taking 1 leaves 2 in the queue, and the waiting 3 moves into the free place. The join then
  // shows that this send went through.
  ASSERT_EQ(rx.try_recv_many(out, 1), 1u);
  waiting.join();
  auto late = rt_.spawn(tx.async_send(4));
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  EXPECT_EQ(late.status(), OneshotStatus::Pending);
  // The first round can find 2 and 3, and their removal lets 4 in. The loop needs no count per
  // call, only the total of four, with 1 already in out.
  while (out.size() < 4) {
    rx.try_recv_many(out, 10);
  }
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(late.wait_for(5s), OneshotStatus::Ready);
}

// [SECTION] Full and closed channels

TEST_F(ChannelTest, TrySendEntersOnlyWhenThereIsRoomAndNobodyWaits) {
  auto [tx, rx] = make_channel<std::string>(1);
  std::string first = "a";
  EXPECT_EQ(tx.try_send(first), TrySend::Sent);
  // A named string is passed because try_send must leave it untouched on refusal. The same
  // variable is offered three times below.
  std::string refused = "b";
  EXPECT_EQ(tx.try_send(refused), TrySend::Full);
  EXPECT_EQ(refused, "b");  // kept for the waiting send that follows

  // Room again, but a sender waits in line: it keeps its place.
  std::thread waiting([out = tx]() mutable { EXPECT_TRUE(out.send("c").ok()); });
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  std::vector<std::string> out;
  ASSERT_EQ(rx.try_recv_many(out, 1), 1u);
  waiting.join();
  // The place freed by a went to c, so the channel is full again. Once c is taken nobody waits,
  // and the next try succeeds.
  EXPECT_EQ(tx.try_send(refused), TrySend::Full);
  ASSERT_EQ(rx.try_recv_many(out, 1), 1u);
  EXPECT_EQ(tx.try_send(refused), TrySend::Sent);
  ASSERT_EQ(rx.try_recv_many(out, 1), 1u);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "c", "b"}));

  { auto gone = std::move(rx); }
  std::string late = "d";
  EXPECT_EQ(tx.try_send(late), TrySend::Closed);
  // A default-made sender belongs to no channel and answers Closed, just like one whose receiver
  // is gone.
  ChannelSender<std::string> empty;
  EXPECT_EQ(empty.try_send(late), TrySend::Closed);
}

TEST_F(ChannelTest, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1).ok());
  std::thread blocked([out = tx]() mutable {
    auto r = out.send(2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), kClosedChannelText);
  });
  // Both kinds of waiter, a blocked thread and a suspended task, must be in the line before the
  // drop. Otherwise the sends would merely find a closed channel and no wake-up would be tested.
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  auto parked = rt_.spawn(tx.async_send(3));
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 2; }));

  { auto gone = std::move(rx); }  // dropping the receiver wakes every waiter
  blocked.join();
  ASSERT_EQ(parked.wait_for(5s), OneshotStatus::Ready);
  // The value can be taken only once, so it is kept here for both checks.
  auto parked_result = *parked.try_take();
  ASSERT_FALSE(parked_result.ok());
  EXPECT_EQ(parked_result.error().message(), kClosedChannelText);

  EXPECT_TRUE(tx.is_closed());
  struct Case {
    const char* name;
    Result<void> result;
  };
  // The sends run while this array is filled, after the receiver has gone, and each way of sending
  // must report the same text.
  Case cases[] = {
      {"blocking", tx.send(4)},
      {"control", tx.send_control(5)},
      {"async", run_task(rt_, tx.async_send(6))},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().message(), kClosedChannelText) << c.name;
  }
}

TEST_F(ChannelTest, CloseKeepsWhatIsQueuedReceivable) {
  auto [tx, rx] = make_channel<int>(4);
  ASSERT_TRUE(tx.send(1).ok());
  ASSERT_TRUE(tx.send_control(2).ok());
  // Closing refuses new messages but keeps the receiver usable, unlike dropping it. Both 1 and the
  // control message 2 must still arrive.
  rx.close();
  EXPECT_FALSE(tx.send(3).ok());
  std::vector<int> out;
  auto n = run_task(rt_, rx.recv_many(out, 10));
  EXPECT_EQ(*n, 2u);
  n = run_task(rt_, rx.recv_many(out, 10));
  // A closed and emptied channel returns 0 at once instead of waiting, even though tx is still
  // alive.
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(rx.ended());
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
}

TEST_F(ChannelTest, TheStreamEndsWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>(8);
  auto copy = tx;
  // The move hands over the copy's place, so two live senders remain: tx and moved.
  ChannelSender<int> moved = std::move(copy);
  auto consume = [](ChannelReceiver<int>& in) -> boost::asio::awaitable<std::vector<int>> {
    std::vector<int> all;
    // The batches pile up in all, because recv_many appends to it. The loop stops at the first 0.
    while (co_await in.recv_many(all, 3) > 0) {
    }
    co_return all;
  };
  auto promise = rt_.spawn(consume(rx));
  ASSERT_TRUE(tx.send(1).ok());
  ASSERT_TRUE(moved.send(2).ok());
  tx.reset();
  // The consumer took both and waits again: one sender is left.
  ASSERT_TRUE(eventually([&] { return rx.queued() == 0 && rx.receiver_waiting(); }));
  EXPECT_EQ(promise.status(), OneshotStatus::Pending);
  ASSERT_TRUE(moved.send(3).ok());
  // Assigning an empty sender releases the last live one. Message 3 is still delivered before the
  // stream ends.
  moved = ChannelSender<int>();
  ASSERT_EQ(promise.wait_for(5s), OneshotStatus::Ready);
  EXPECT_EQ(**promise.try_take(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(rx.ended());
}

TEST_F(ChannelTest, AnEmptySenderActsClosed) {
  ChannelSender<int> empty;
  EXPECT_TRUE(empty.is_closed());
  EXPECT_EQ(empty.send(1).error().message(), kClosedChannelText);
  EXPECT_EQ(empty.send_control(1).error().message(), kClosedChannelText);
  EXPECT_EQ(empty.queued(), 0u);
}

TEST_F(ChannelTest, MessagesThatHoldASenderCanBeDroppedWithTheChannel) {
  // A queued message owning a sender of the same channel must not deadlock
  // the receiver's drop.
  struct Message {
    // Message is still incomplete at this point, so ChannelSender has to work as a member without
    // knowing the size of its message type.
    ChannelSender<Message> back;
  };
  auto [tx, rx] = make_channel<Message>(4);
  // Each queued message owns a copy of tx, so destroying the queue runs sender destructors on the
  // very channel that is being torn down.
  ASSERT_TRUE(tx.send(Message{tx}).ok());
  ASSERT_TRUE(tx.send_control(Message{tx}).ok());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
}

// [SECTION] Cancellation

TEST_F(ChannelTest, ACancelledWaitLosesNothingAndKeepsTheLine) {
  // The losing side of a stop race is withdrawn: a parked send leaves the
  // line without entering the queue, a parked receive takes nothing.
  auto [tx, rx] = make_channel<int>(1);
  // This fills the only place, so both sends below have to wait.
  ASSERT_TRUE(tx.send(1).ok());
  auto [stop_tx, stop_rx] = make_watch(false);
  // The coroutine owns its sender and stop receiver. An empty optional means that the stop won, a
  // filled one carries the result of the send.
  auto send_until_stopped = [](ChannelSender<int> out, WatchReceiver<bool> stop,
                               int value) -> boost::asio::awaitable<std::optional<Result<void>>> {
    co_return co_await until_stopped(stop, out.async_send(value));
  };
  auto cancelled = rt_.spawn(send_until_stopped(tx, stop_rx, 2));
  // The send to be cancelled must stand at the head of the line, with 3 behind it. Its withdrawal
  // then has to leave the next sender's place intact.
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 1; }));
  auto kept = rt_.spawn(tx.async_send(3));
  ASSERT_TRUE(eventually([&] { return rx.waiting_senders() == 2; }));
  ASSERT_TRUE(stop_tx.send(true).ok());
  ASSERT_EQ(cancelled.wait_for(5s), OneshotStatus::Ready);
  auto c = *cancelled.try_take();
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE(c->has_value());  // stopped before the send went through
  EXPECT_EQ(rx.waiting_senders(), 1u);

  std::vector<int> out;
  while (out.size() < 2) rx.try_recv_many(out, 10);
  // The 2 is missing because its send was withdrawn, and 3 entered once 1 had left.
  EXPECT_EQ(out, (std::vector<int>{1, 3}));
  ASSERT_EQ(kept.wait_for(5s), OneshotStatus::Ready);

  // The first watch already holds true and would stop the receive at once, so this half needs a
  // new one.
  auto [stop2_tx, stop2_rx] = make_watch(false);
  // The receiver and the vector are passed by reference and must outlive the task. The test waits
  // for Ready before it touches either again.
  auto receive_until_stopped =
      [](ChannelReceiver<int>& in, WatchReceiver<bool> stop,
         std::vector<int>& into) -> boost::asio::awaitable<std::optional<std::size_t>> {
    co_return co_await until_stopped(stop, in.recv_many(into, 10));
  };
  std::vector<int> got;
  auto receiving = rt_.spawn(receive_until_stopped(rx, stop2_rx, got));
  ASSERT_TRUE(eventually([&] { return rx.receiver_waiting(); }));
  ASSERT_TRUE(stop2_tx.send(true).ok());
  ASSERT_EQ(receiving.wait_for(5s), OneshotStatus::Ready);
  EXPECT_FALSE(receiving.try_take()->value().has_value());
  ASSERT_TRUE(tx.send(4).ok());
  EXPECT_EQ(drain(rx), std::vector<int>{4});
  // Had the stopped receive stayed registered, 4 could have landed in got instead of reaching the
  // drain.
  EXPECT_TRUE(got.empty());
}

}  // namespace channel_test
}  // namespace quorvil
