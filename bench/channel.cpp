// Messages per second through the processor channel: producer tasks with
// async_send (and one plain thread with send) against one consumer task that
// takes batches of up to 5000, with the processor's bound of 52,000.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/runtime.h"

namespace {

using namespace quorvil;

constexpr std::size_t kCapacity = 52'000;
constexpr std::size_t kBatch = 5'000;
constexpr int kPerProducer = 200'000;

// Each task holds its own copy of the sender in its coroutine frame and gives it up when it ends.
// A failed send means that nobody receives any more, so the rest of the 200,000 messages are
// skipped.
boost::asio::awaitable<void> produce(ChannelSender<std::string> tx) {
  for (int i = 0; i < kPerProducer; ++i) {
    auto sent = co_await tx.async_send(std::string("2024-05-01T10:00:00.123456789Z a log line"));
    if (!sent.ok()) co_return;
  }
}

// Takes the receiver by reference, so the one in run's loop body must outlive this task; run waits
// for the task before the body ends.
boost::asio::awaitable<std::size_t> consume(ChannelReceiver<std::string>& rx) {
  std::size_t total = 0;
  std::vector<std::string> batch;
  for (;;) {
    batch.clear();
    std::size_t n = co_await rx.recv_many(batch, kBatch);
    // An empty batch is the only way out of the loop, so the total is complete only when the
    // channel has ended.
    if (n == 0) co_return total;
    total += n;
  }
}

void run(benchmark::State& state, int tasks, int threads) {
  Runtime rt;
  std::size_t received = 0;
  for (auto _ : state) {
    auto [tx, rx] = make_channel<std::string>(kCapacity);
    auto done = rt.spawn(consume(rx));
    for (int i = 0; i < tasks; ++i) rt.spawn_detached(produce(tx));
    std::vector<std::thread> plain;
    for (int i = 0; i < threads; ++i) {
      plain.emplace_back([out = tx]() mutable {
        for (int j = 0; j < kPerProducer; ++j) {
          if (!out.send(std::string("2024-05-01T10:00:00.123456789Z a log line")).ok()) return;
        }
      });
    }
    // The loop's own sender must go before the wait. While it lives the channel stays open, and
    // consume would never see the empty batch that ends it.
    tx.reset();
    done.wait_for(std::chrono::minutes(5));
    for (auto& t : plain) t.join();
    received += **done.try_take();
  }
  // Four producers make 4 x 200,000 = 800,000 items per iteration.
  state.SetItemsProcessed(static_cast<int64_t>(received));
}

void BM_OneProducerTask(benchmark::State& state) {
  run(state, 1, 0);
}
void BM_FourProducerTasks(benchmark::State& state) {
  run(state, 4, 0);
}
void BM_TwoTasksTwoThreads(benchmark::State& state) {
  run(state, 2, 2);
}

BENCHMARK(BM_OneProducerTask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FourProducerTasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoTasksTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
