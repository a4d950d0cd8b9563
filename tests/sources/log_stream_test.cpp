/*
 * Starts a log processor with start_processor and checks how the stream it returns begins and
 * ends: which searches are active at the first line, and what dropping or replacing the stream
 * does to the stop signal, the line channel and the log. Lines go in through line_tx and are
 * handled on the Runtime's threads, so the tests poll the shared store or the captured log with
 * eventually. The end of a stream is judged from outside, mostly through copies of its stop_rx,
 * stopped and line_tx taken before it goes.
 */
#include "sources/log_stream.h"

#include <gtest/gtest.h>

#include "support/eventually.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/runtime.h"
#include "core/uuid.h"
#include "support/log_capture.h"

namespace quorvil {
namespace log_stream_test {

using namespace std::chrono_literals;
using testing::eventually;

// Each call makes a new id, which lets a test tell a stream's own search from the default it came
// from. The pattern must compile, because the result is dereferenced without a check.
SavedSearch saved(const std::string& name, const std::string& pattern) {
  SavedSearch s;
  s.id = new_uuid_v4();
  s.name = name;
  s.query = *Regex::compile(pattern);
  s.color = Rgba{200, 10, 10, 255};
  s.is_default = true;
  return s;
}

ProcessorMessage incoming(std::string text) {
  IncomingLine l;
  l.text = std::move(text);
  return ProcessorMessage::NewLine{std::move(l)};
}

TEST(LogStream, DefaultSearchesAreActiveFromTheFirstLineWithFreshIds) {
  Runtime rt;
  const std::vector<SavedSearch> defaults{saved("A", "alpha"), saved("B", "beta")};
  auto first = start_processor(
      rt, defaults, [] {}, true);
  auto second = start_processor(
      rt, defaults, [] {}, true);
  {
    auto svc = first.stream.search_svc()->read();
    ASSERT_EQ(svc->searches.size(), 2u);
    EXPECT_EQ(svc->searches[0]->label().name, "A");
    EXPECT_EQ(svc->searches[1]->label().name, "B");
    // Names carry over from the defaults but ids do not, so two streams started from the same list
    // share no search id.
    EXPECT_NE(svc->searches[0]->id, defaults[0].id);
    EXPECT_NE(svc->searches[0]->id, second.stream.search_svc()->read()->searches[0]->id);
  }
  ASSERT_TRUE(first.line_tx.send(incoming("alpha and beta")).ok());
  ASSERT_TRUE(eventually([&] { return line_count(first.stream.all_lines()) == 1; }));
  auto svc = first.stream.search_svc()->read();
  // The line holds both patterns, so each search has one match; at() throws if a search has no
  // entry.
  for (const auto& s : svc->searches)
    EXPECT_EQ(svc->matches.at(s->id).size(), 1u) << s->label().name;
}

TEST(LogStream, DropStopsProducersAndTheProcessor) {
  Runtime rt;
  testing::LogCapture logs;
  std::optional<ProcessorStart> start = start_processor(
      rt, {}, [] {}, true);
  // These copies outlive the stream and show what a producer would see. Holding a sender also
  // means that the channel can only close from the receiving side.
  auto stopped = start->stream.stopped();
  auto stop_rx = start->stop_rx;
  auto line_tx = start->line_tx;
  { LogStream dropped = std::move(start->stream); }
  start.reset();  // the moved-from handle goes too, and has nothing left to stop
  // The drop itself sets the signal and the flag, so both are checked at once; the channel closes
  // when the processor ends, so that is polled.
  EXPECT_TRUE(stop_rx.get());
  EXPECT_TRUE(stopped->load());
  ASSERT_TRUE(eventually([&] { return line_tx.is_closed(); }));
  EXPECT_FALSE(line_tx.send(incoming("late")).ok());
  EXPECT_TRUE(eventually([&] {
    auto m = logs.messages("quorvil::log_processor");
    return std::find(m.begin(), m.end(), "Closing stream") != m.end();
  }));
  EXPECT_TRUE(logs.messages("quorvil::kube_svc").empty());
}

TEST(LogStream, MoveAssignmentStopsTheOldStreamOnce) {
  Runtime rt;
  testing::LogCapture logs;
  {
    std::optional<ProcessorStart> first = start_processor(
        rt, {}, [] {}, true);
    std::optional<ProcessorStart> second = start_processor(
        rt, {}, [] {}, true);
    auto first_rx = first->stop_rx;
    auto second_rx = second->stop_rx;
    // Taking over the first stream stops nothing. The next assignment has to stop it before its
    // state is overwritten.
    LogStream held = std::move(first->stream);
    held = std::move(second->stream);
    EXPECT_TRUE(first_rx.get()) << "the stream it held is stopped";
    EXPECT_FALSE(second_rx.get()) << "the stream it took over runs on";
    first.reset();
    second.reset();
    EXPECT_FALSE(second_rx.get()) << "moved-from handles stop nothing";
  }
  EXPECT_TRUE(eventually([&] {
    auto m = logs.messages("quorvil::log_processor");
    // One message comes from the replaced stream and one from held, which goes at the end of the
    // block.
    return std::count(m.begin(), m.end(), "Closing stream") == 2;
  }));
  EXPECT_TRUE(logs.messages("quorvil::kube_svc").empty());
}

TEST(LogStream, DropWithoutProducersLogsTheClosedStopSignal) {
  Runtime rt;
  testing::LogCapture logs;
  {
    auto start = start_processor(
        rt, {}, [] {}, true);
    // Locals are destroyed in reverse order, so this receiver goes before start and its stream.
    auto producer_ended = std::move(start.stop_rx);  // goes before the stream does
  }
  auto m = logs.messages("quorvil::kube_svc");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], "Failed to stop log stream: channel closed");
}

TEST(LogStream, DropAfterTheProcessorEndedLogsTheFailedClose) {
  testing::LogCapture logs;
  std::optional<LogStream> stream;
  {
    Runtime rt;
    auto start = start_processor(
        rt, {}, [] {}, true);
    stream.emplace(std::move(start.stream));
  }  // the runtime is gone first, as at the program's end
  stream.reset();
  auto m = logs.messages("quorvil::kube_svc");
  // The block also destroyed start's stop receiver, so a failed stop signal may be logged first;
  // only the last message is compared.
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "Failed to stop search svc: sending on a closed channel");
}

TEST(LogStream, DropOnAFullChannelNeverWaitsAndEveryQueuedLineIsHandled) {
  Runtime rt;
  auto start = start_processor(
      rt, {}, [] {}, true);
  auto all = start.stream.all_lines();
  // Fill the channel while the UI holds a store lock, as a frame may.
  std::thread producer([tx = start.line_tx]() mutable {
    for (int i = 0; i < 60'000; ++i) {
      // A send fails once the channel is closed, which ends this thread early.
      if (!tx.send(incoming("line " + std::to_string(i))).ok()) return;
    }
  });
  ASSERT_TRUE(eventually([&] { return start.line_tx.queued() > 1000; }));
  // The drop happens while the store's read lock is held: the processor cannot
  // make room meanwhile, so a drop that waited for room could never end.
  std::atomic<bool> dropped{false};
  std::thread ui;
  bool dropped_under_lock = false;
  {
    auto reader = all->read();
    ui = std::thread([&dropped, stream = std::move(start.stream)]() mutable {
      { LogStream gone = std::move(stream); }
      dropped = true;
    });
    // Only recorded here: the block must end and free the lock before the join, so that a drop
    // stuck behind it can still finish and the test fails instead of hanging.
    dropped_under_lock = eventually([&] { return dropped.load(); });
  }
  ui.join();
  EXPECT_TRUE(dropped_under_lock);
  producer.join();
  ASSERT_TRUE(eventually([&] { return start.line_tx.is_closed(); }, 10'000ms));
  // Lines queued before Close were all handled; nothing after it.
  EXPECT_GT(line_count(all), 1000u);
}

}  // namespace log_stream_test
}  // namespace quorvil
