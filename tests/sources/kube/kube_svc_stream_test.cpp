// The live producers against the fake API server: what a container task asks
// for and delivers, how it waits and retries, how it resumes, how it pauses
// for a slow processor, and how promptly it ends when the tab closes.
//
// Index: helpers, ResumeMark, lines and fields, retries and waits, resume,
// previous logs, back-pressure, stop, the pods task.
#include "sources/kube/kube_svc_stream.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "stream_test_util.h"
#include "support/log_capture.h"
#include "support/log_content.h"

namespace quorvil {
namespace {

using namespace std::chrono_literals;
using testing::ContainerLog;
using testing::eventually;
using testing::fast_timings;
using testing::LogAttach;
using testing::LogCapture;
using testing::LogRequest;
using testing::ScriptedReply;
using testing::StreamEnd;
using testing::StreamFixture;
using testing::StreamStep;
using testing::TabHarness;
using testing::timestamped;
using testing::unix_nanos_now;

constexpr const char* kTarget = "quorvil::kube_svc";
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMilli = 1'000'000;

// Lets the debug and trace records through while it lives.
class VerboseLog {
 public:
  VerboseLog() { logging::set_filter(*logging::LevelFilter::parse("trace")); }
  ~VerboseLog() { logging::set_filter(logging::LevelFilter{}); }
};

ContainerStreamOptions follow_options(std::int64_t since_seconds = 1800,
                                      StreamTimings timings = fast_timings()) {
  ContainerStreamOptions o;
  o.since_seconds = since_seconds;
  o.timings = timings;
  o.stats = std::make_shared<ContainerStreamStats>();
  return o;
}

ContainerStreamOptions previous_options(StreamTimings timings = fast_timings()) {
  ContainerStreamOptions o = follow_options(0, timings);
  o.load_previous_logs = true;
  return o;
}

// A whole second, some seconds ago, so that since-windows of the requests
// cover every line that the tests write.
std::int64_t recent_second(int seconds_ago = 20) {
  return (unix_nanos_now() / kSecond - seconds_ago) * kSecond;
}

std::vector<std::string> lines_of(const ContainerLog& log, const std::string& container) {
  LogRequest all;
  all.container = container;
  return log.select(all);
}

bool has_record(const LogCapture& logs, const std::string& message) {
  const auto m = logs.messages(kTarget);
  return std::find(m.begin(), m.end(), message) != m.end();
}

std::size_t count_records(const LogCapture& logs, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& m : logs.messages(kTarget)) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// ResumeMark

TEST(ResumeMark, SkipsWhatWasDeliveredAndNothingElse) {
  const std::string t0 = "2024-05-01T10:00:07.100000000Z";
  const std::string t1 = "2024-05-01T10:00:07.200000000Z";
  const std::string t2 = "2024-05-01T10:00:08.000000000Z";
  ResumeMark mark;
  EXPECT_FALSE(mark.since_time());
  EXPECT_FALSE(mark.delivered_any());
  mark.begin_attachment();
  for (const auto& line : {t0 + " a", t1 + " b", t1 + " c"}) {
    EXPECT_TRUE(mark.admit(line));
    mark.delivered(line);
  }
  EXPECT_EQ(mark.since_time(), "2024-05-01T10:00:07Z");

  mark.begin_attachment();
  const struct {
    std::string line;
    bool admitted;
  } cases[] = {
      {t0 + " a", false},           // earlier than the last delivered instant
      {"no timestamp here", true},  // cannot be placed: kept
      {t1 + " b", false},           // that instant, delivered already
      {t1 + " x", true},            // that instant, never delivered
      {t1 + " c", false},
      {t1 + " c", true},  // a second "c": only one was delivered
      {t2 + " d", true},  // past the mark: skipping is over
      {t0 + " e", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mark.admit(c.line), c.admitted) << c.line;
    if (c.admitted) mark.delivered(c.line);
  }
  EXPECT_EQ(mark.since_time(), "2024-05-01T10:00:08Z");
  EXPECT_EQ(ResumeMark::instant_of(t1 + " b"), parse_rfc3339(t1));
  EXPECT_FALSE(ResumeMark::instant_of("2024-05-01 text"));
}

TEST(ResumeMark, LinesWithoutTimestampsLeaveNoInstant) {
  ResumeMark mark;
  mark.delivered("plain text");
  EXPECT_TRUE(mark.delivered_any());
  EXPECT_FALSE(mark.since_time());
}

// ---------------------------------------------------------------------------
// Lines and their fields

TEST(ContainerStream, FollowsEveryContainerOfThePodsWithItsFields) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  const std::int64_t base = recent_second();
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"init", "app", "sidecar"}, PodState::Running},
      {std::nullopt, "api-1", "team-b", false, {"main"}, PodState::Running},
  };
  std::size_t expected = 0;
  for (const auto& pod : pods) {
    fx.pods.add_pod(pod.namespace_name, pod.name);
    for (const auto& c : pod.containers) {
      auto& log = fx.pods.log(pod.namespace_name, pod.name, c);
      for (int i = 0; i < 3; ++i) log.append(base + i * kMilli, fmt::format("{} {}", c, i));
      expected += 3;
    }
  }
  fx.runtime.spawn_detached(stream_pods_task(fx.runtime, fx.kube.setup(), "test", pods, std::nullopt, tab.feed(),
                                             follow_options()));
  ASSERT_TRUE(tab.wait_for_lines(expected));

  std::map<std::string, std::optional<CustomFields>> first_fields;
  for (const auto& line : tab.lines()) {
    ASSERT_TRUE(line.extra);
    const std::string container = *line.extra->text("Container");
    const std::string pod = *line.extra->text("Pod");
    EXPECT_NE(line.text.find(" " + container + " "), std::string::npos) << line.text;
    EXPECT_EQ(pod, container == "main" ? "api-1" : "web-1");
    EXPECT_EQ(line.extra->size(), 2u);
    // The lines of one container share one set of fields.
    auto& first = first_fields[container];
    if (first) {
      EXPECT_TRUE(line.extra->shares_storage_with(*first));
    } else {
      first = line.extra;
    }
  }
  EXPECT_EQ(first_fields.size(), 4u);
  const auto init = fx.pods.attaches("team-a", "web-1", "init");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].query, "container=init&follow=true&sinceSeconds=1800&timestamps=true");
  EXPECT_EQ(fx.pods.attaches("team-b", "api-1", "main").size(), 1u);
}

TEST(ContainerStream, LineEndsBadBytesAndSplitCharacters) {
  VerboseLog verbose;
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  const std::int64_t base = recent_second();
  const auto at = [&](int i, const std::string& text) { return timestamped(base + i * kMilli, text); };
  const std::string body = at(0, "crlf\r\n") + at(1, "two returns\r\r\n") + at(2, "bad \xC3\x28 byte\n") +
                           at(3, "euro \xE2\x82\xAC sign\n") + at(4, "no newline at the end");
  // Cut inside the euro sign: its first two bytes in one chunk, the third in the next.
  const std::size_t euro = body.find("\xE2\x82\xAC");
  fx.pods.script("team-a", "web-1", "app",
                 {LogAttach::body(testing::split_at(body, {euro + 2}, 5ms), StreamEnd::Clean)});
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options());

  ASSERT_TRUE(tab.wait_for_lines(5));
  // The log ended: after a pause the task asks again from the last line on.
  ASSERT_TRUE(fx.pods.wait_for_attaches("team-a", "web-1", "app", 2, 5000ms));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(tab.texts(), (std::vector<std::string>{at(0, "crlf"), at(1, "two returns\r"), at(2, "bad \xEF\xBF\xBD( byte"),
                                                   at(3, "euro \xE2\x82\xAC sign"), at(4, "no newline at the end")}));
  EXPECT_EQ(count_records(logs, "Failed to read log data"), 0u);
  EXPECT_TRUE(has_record(logs, "Log stream ended for pod/container: web-1/app"));
  const auto again = fx.pods.attaches("team-a", "web-1", "app")[1];
  EXPECT_EQ(again.param("sinceTime"), testing::kube_timestamp(base).substr(0, 19) + "Z");
  EXPECT_FALSE(again.param("sinceSeconds"));
}

TEST(ContainerStream, LogRecordsOfASuccessfulAttach) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  fx.pods.log("team-a", "web-1", "app").append(recent_second(), "hello");
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options());
  ASSERT_TRUE(tab.wait_for_lines(1));
  EXPECT_TRUE(has_record(logs, "Starting stream for pod/container: web-1/app"));
  tab.close();
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
}

// ---------------------------------------------------------------------------
// Retries and waits

std::vector<std::chrono::milliseconds> gaps(const std::vector<LogRequest>& attaches) {
  std::vector<std::chrono::milliseconds> out;
  for (std::size_t i = 1; i < attaches.size(); ++i) {
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(attaches[i].at - attaches[i - 1].at));
  }
  return out;
}

TEST(ContainerStream, ReadErrorWaitsGrowToTheirCeilingAndALineResetsThem) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  StreamTimings timings = fast_timings();
  timings.retry_start = 40ms;
  timings.retry_step = 40ms;
  timings.retry_ceiling = 120ms;
  const auto broken = [] { return LogAttach::body({}, StreamEnd::AbortMidChunk); };
  const std::string line = timestamped(recent_second(), "one line");
  fx.pods.script("team-a", "web-1", "app",
                 {broken(), broken(), broken(), broken(), LogAttach::body({{0ms, line + "\n"}}, StreamEnd::AbortMidChunk),
                  broken()});
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options(1800, timings));

  ASSERT_TRUE(fx.pods.wait_for_attaches("team-a", "web-1", "app", 7, 5000ms));
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  const auto waits = gaps(attaches);
  // 40, 80, 120, 120 (the ceiling), then the line resets the series: 40, 80.
  const std::chrono::milliseconds least[] = {40ms, 80ms, 120ms, 120ms, 40ms, 80ms};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_GE(waits[i], least[i]) << "wait " << i;
  EXPECT_LT(waits[4], 120ms);
  EXPECT_EQ(count_records(logs, "Failed to read log data: "), 6u);
  // Until a line arrived the task kept the caller's window; then it resumes
  // from that line.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(attaches[i].param("sinceSeconds"), "1800") << i;
  EXPECT_TRUE(attaches[5].param("sinceTime"));
  EXPECT_EQ(tab.texts(), std::vector<std::string>{line});
}

TEST(ContainerStream, AFailedAttachWaitsAndAPendingPodWaitsLonger) {
  VerboseLog verbose;
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1", "Pending");
  StreamTimings timings = fast_timings();
  timings.attach_failure_wait = 60ms;
  timings.pending_wait = 60ms;
  fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start(), LogAttach::waiting_to_start()});
  // Written while the container was starting: nothing of it may be lost.
  fx.pods.log("team-a", "web-1", "app").append(recent_second(), "first words");
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options(1800, timings));

  ASSERT_TRUE(tab.wait_for_lines(1));
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 3u);
  for (const auto wait : gaps(attaches)) EXPECT_GE(wait, 120ms);
  EXPECT_EQ(attaches[2].param("sinceSeconds"), "1800");
  EXPECT_EQ(count_records(logs, "Failed to load stream API server answered 400 BadRequest: container \"app\" in pod "
                                "\"web-1\" is waiting to start: ContainerCreating"),
            2u);
  EXPECT_EQ(count_records(logs, "Pod is in a pending state, waiting before trying to reattach.."), 2u);
  EXPECT_EQ(fx.pods.pod_lookups("team-a", "web-1"), 2u);
}

TEST(ContainerStream, AFailedPodLookupCountsAsNotPending) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1", "Pending");
  fx.pods.set_pod_reply("team-a", "web-1", ScriptedReply::status_error(500, "InternalError", "etcd is gone"));
  StreamTimings timings = fast_timings();
  timings.pending_wait = 10s;  // never taken
  fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start()});
  fx.pods.log("team-a", "web-1", "app").append(recent_second(), "up");
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options(1800, timings));
  ASSERT_TRUE(tab.wait_for_lines(1));
}

TEST(ContainerStream, AnEndedLogOfAFinishedPodEndsTheTask) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "job-1", "Succeeded");
  fx.pods.log("team-a", "job-1", "main").append(recent_second(), "done");
  fx.pods.set_fallback("team-a", "job-1", "main", LogAttach::from_log(StreamEnd::Clean));
  fx.start(fx.target("job-1", "main"), tab.feed(), follow_options());
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  ASSERT_TRUE(tab.wait_for_lines(1));
  EXPECT_EQ(fx.pods.attaches("team-a", "job-1", "main").size(), 1u);
  EXPECT_FALSE(tab.stopped()->load());  // the other containers of the tab go on
}

// ---------------------------------------------------------------------------
// Resume

TEST(ContainerStream, ResumesAfterADroppedConnectionWithoutLossOrRepeats) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  auto& log = fx.pods.log("team-a", "web-1", "app");
  // 100 lines 20 ms apart from the middle of a second on; lines 58 to 60 share
  // one instant, and the connection breaks after line 58.
  const std::int64_t base = recent_second() + 500 * kMilli;
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    const std::int64_t at = base + (i >= 58 && i <= 60 ? 58 : i) * 20 * kMilli;
    log.append(at, fmt::format("line {}", i));
    expected.push_back(timestamped(at, fmt::format("line {}", i)));
  }
  fx.pods.script("team-a", "web-1", "app", {LogAttach::from_log(StreamEnd::AbortMidChunk, 59, 10)});
  auto options = follow_options();
  fx.start(fx.target("web-1", "app"), tab.feed(), options);

  ASSERT_TRUE(tab.wait_for_lines(100));
  std::this_thread::sleep_for(50ms);  // nothing more may come
  EXPECT_EQ(tab.texts(), expected);
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 2u);
  const std::int64_t cut = base + 58 * 20 * kMilli;
  EXPECT_EQ(attaches[1].param("sinceTime"), testing::kube_timestamp(cut / kSecond * kSecond).substr(0, 19) + "Z");
  EXPECT_FALSE(attaches[1].param("sinceSeconds"));
  EXPECT_GT(options.stats->lines_skipped.load(), 0u);
}

// ---------------------------------------------------------------------------
// Previous logs

TEST(ContainerStream, PreviousLogsAreReadOnceToTheirEndThenTheTabStops) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  auto& log = fx.pods.log("team-a", "web-1", "app");
  const std::int64_t base = recent_second(3600);
  for (int i = 0; i < 120; ++i) log.append(base + i * 10 * kMilli, fmt::format("old {}", i));
  StreamTimings timings = fast_timings();
  timings.previous_tail_lines = 100;
  // The first read breaks after 30 lines; the second reads the same tail.
  fx.pods.script("team-a", "web-1", "app", {LogAttach::from_log(StreamEnd::AbortMidChunk, 30, 10)});
  fx.pods.set_fallback("team-a", "web-1", "app", LogAttach::from_log(StreamEnd::Clean));
  fx.start(fx.target("web-1", "app"), tab.feed(), previous_options(timings));

  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  ASSERT_TRUE(tab.wait_for_lines(100));
  std::this_thread::sleep_for(20ms);  // nothing more may come
  const auto all = lines_of(log, "app");
  EXPECT_EQ(tab.texts(), std::vector<std::string>(all.end() - 100, all.end()));
  EXPECT_TRUE(tab.stopped()->load());
  EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 2u);
  for (const auto& a : attaches) {
    EXPECT_EQ(a.query, "container=app&follow=true&previous=true&tailLines=100&timestamps=true");
  }
}

TEST(ContainerStream, PreviousLogsOfAContainerWithoutOneEndAtOnce) {
  const struct {
    const char* name;
    LogAttach attach;
    const char* error;
  } cases[] = {
      {"no previous instance", LogAttach::no_previous(),
       "API server answered 400 BadRequest: previous terminated container \"app\" in pod \"web-1\" not found"},
      {"no pod", LogAttach::pod_not_found(), "API server answered 404 NotFound: pods \"web-1\" not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    StreamFixture fx;
    TabHarness tab;
    fx.pods.add_pod("team-a", "web-1");
    fx.pods.set_fallback("team-a", "web-1", "app", c.attach);
    fx.start(fx.target("web-1", "app"), tab.feed(), previous_options());
    ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), 1u);
    EXPECT_TRUE(has_record(logs, std::string("Failed to load stream ") + c.error));
    EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
    // Not read to an end: the other containers of the tab are not stopped.
    EXPECT_FALSE(tab.stopped()->load());
  }
}

TEST(ContainerStream, ASiblingThatEndsFirstDoesNotCutAPreviousLogShort) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  const std::int64_t base = recent_second(3600);
  for (const char* c : {"a", "b"}) {
    auto& log = fx.pods.log("team-a", "web-1", c);
    for (int i = 0; i < 10; ++i) log.append(base + i * kMilli, fmt::format("{} {}", c, i));
    fx.pods.set_fallback("team-a", "web-1", c, LogAttach::from_log(StreamEnd::Clean));
  }
  // b's first read breaks, late, after a has already finished.
  const auto b_lines = lines_of(fx.pods.log("team-a", "web-1", "b"), "b");
  std::string first_half;
  for (int i = 0; i < 5; ++i) first_half += b_lines[static_cast<std::size_t>(i)] + "\n";
  fx.pods.script("team-a", "web-1", "b",
                 {LogAttach::body({{0ms, first_half}, {200ms, "2024-01-01T00:00:00.000000000Z cut o"}},
                                  StreamEnd::AbortMidChunk)});
  fx.start(fx.target("web-1", "a"), tab.feed(), previous_options());
  fx.start(fx.target("web-1", "b"), tab.feed(), previous_options());

  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  ASSERT_TRUE(tab.wait_for_lines(20));
  std::this_thread::sleep_for(20ms);  // nothing more may come
  std::vector<std::string> got_b;
  for (const auto& l : tab.lines()) {
    if (*l.extra->text("Container") == "b") got_b.push_back(l.text);
  }
  EXPECT_EQ(got_b, b_lines);
  EXPECT_EQ(tab.line_count(), 20u);
}

// ---------------------------------------------------------------------------
// Back-pressure

TEST(ContainerStream, AFloodAgainstASlowConsumerStaysBoundedAndLosesNothing) {
  // Either count is well beyond what the connection may buffer (1 MiB is
  // about 21,000 of these lines); unoptimised and sanitised builds take the
  // smaller one to keep the run short.
#if defined(NDEBUG) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  constexpr int kLines = 200'000;
#else
  constexpr int kLines = 50'000;
#endif
  constexpr std::size_t kCapacity = 2000;
  StreamFixture fx;
  TabHarness tab(kCapacity);
  tab.consume(500, 500us);  // far slower than the stream
  fx.pods.add_pod("team-a", "web-1");
  const auto lines = testing::numbered_lines(recent_second(), 1000, 0, kLines, "flood line");
  fx.pods.script("team-a", "web-1", "app",
                 {LogAttach::body(testing::chunked(testing::join_lines(lines), 64 * 1024), StreamEnd::HoldOpen)});
  StreamTimings timings = fast_timings();
  timings.queue_threshold = 1500;
  timings.queue_pause = 1ms;
  auto options = follow_options(1800, timings);
  fx.start(fx.target("web-1", "app"), tab.feed(), options);

  ASSERT_TRUE(tab.wait_for_lines(lines.size(), 60'000ms));
  EXPECT_EQ(tab.texts(), lines);
  EXPECT_LE(tab.peak_queued(), kCapacity);
  EXPECT_GT(options.stats->queue_pauses.load(), 0u);
  tab.close();
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  // The connection buffered at most its bound (1 MiB) and one delivery ahead.
  EXPECT_GT(options.stats->peak_buffered_bytes.load(), 0u);
  EXPECT_LE(options.stats->peak_buffered_bytes.load(), (std::size_t{1} << 20) + 64 * 1024);
  EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), 1u);
}

TEST(ContainerStream, AGoneProcessorCostsTheLinesButNotTheTask) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  tab.end_processor();
  fx.pods.add_pod("team-a", "web-1");
  auto& log = fx.pods.log("team-a", "web-1", "app");
  for (int i = 0; i < 3; ++i) log.append(recent_second() + i, "line");
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options());
  ASSERT_TRUE(eventually([&] { return count_records(logs, "Could not send data: ") == 3; }));
  EXPECT_TRUE(has_record(logs, "Could not send data: sending on a closed channel"));
  EXPECT_EQ(fx.runtime.task_count(), 1u);  // reads on until the tab closes
  tab.close();
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
}

// ---------------------------------------------------------------------------
// Stop

TEST(ContainerStream, ClosingTheTabEndsTheTaskAndItsConnectionsInEveryWait) {
  struct Case {
    const char* name;
    std::function<void(StreamFixture&, StreamTimings&, std::size_t&)> arrange;
    std::function<bool(StreamFixture&, const LogCapture&, const TabHarness&, const ContainerStreamStats&)> waiting;
    bool consume = true;
  };
  const auto record = [](const char* prefix) {
    return [prefix](StreamFixture&, const LogCapture& logs, const TabHarness&, const ContainerStreamStats&) {
      return count_records(logs, prefix) > 0;
    };
  };
  const auto lines = [](StreamFixture& fx, int n) {
    for (int i = 0; i < n; ++i) fx.pods.log("team-a", "web-1", "app").append(recent_second() + i, "line");
  };
  const Case cases[] = {
      {"waiting for the answer to an attach",
       [](StreamFixture& fx, StreamTimings&, std::size_t&) {
         fx.pods.script("team-a", "web-1", "app", {LogAttach::hang()});
       },
       [](StreamFixture& fx, const LogCapture&, const TabHarness&, const ContainerStreamStats&) {
         return fx.server.replies_in_flight() == 1;
       }},
      {"reading a quiet log", [](StreamFixture&, StreamTimings&, std::size_t&) {},
       record("Starting stream for pod/container")},
      {"waiting after a failed attach",
       [](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.attach_failure_wait = 30s;
         fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start()});
       },
       record("Failed to load stream")},
      {"waiting after a read error",
       [](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.retry_start = 30s;
         fx.pods.script("team-a", "web-1", "app", {LogAttach::body({}, StreamEnd::AbortMidChunk)});
       },
       record("Failed to read log data")},
      {"waiting for the pod",
       [](StreamFixture& fx, StreamTimings&, std::size_t&) {
         fx.pods.set_pod_reply("team-a", "web-1", ScriptedReply::hang());
         fx.pods.script("team-a", "web-1", "app", {LogAttach::body({}, StreamEnd::AbortMidChunk)});
       },
       [](StreamFixture& fx, const LogCapture&, const TabHarness&, const ContainerStreamStats&) {
         return fx.pods.pod_lookups("team-a", "web-1") == 1 && fx.server.replies_in_flight() == 1;
       }},
      {"waiting while the pod is pending",
       [](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.pending_wait = 30s;
         fx.pods.set_phase("team-a", "web-1", "Pending");
         fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start()});
       },
       [](StreamFixture& fx, const LogCapture&, const TabHarness&, const ContainerStreamStats&) {
         return fx.pods.pod_lookups("team-a", "web-1") == 1;
       }},
      {"pausing for a full queue",
       [lines](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.queue_threshold = 0;
         t.queue_pause = 30s;
         lines(fx, 5);
       },
       [](StreamFixture&, const LogCapture&, const TabHarness&, const ContainerStreamStats& s) {
         return s.queue_pauses.load() == 1;
       },
       false},
      {"waiting for room in the channel",
       [lines](StreamFixture& fx, StreamTimings&, std::size_t& capacity) {
         capacity = 1;
         lines(fx, 5);
       },
       [](StreamFixture&, const LogCapture&, const TabHarness& tab, const ContainerStreamStats&) {
         return tab.receiver().waiting_senders() == 1;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VerboseLog verbose;
    LogCapture logs;
    StreamFixture fx;
    fx.pods.add_pod("team-a", "web-1");
    StreamTimings timings = fast_timings();
    std::size_t capacity = kProcessorChannelCapacity;
    c.arrange(fx, timings, capacity);
    TabHarness tab(capacity);
    if (c.consume) tab.consume();
    auto options = follow_options(1800, timings);
    fx.start(fx.target("web-1", "app"), tab.feed(), options);
    ASSERT_TRUE(eventually([&] { return c.waiting(fx, logs, tab, *options.stats); }));
    const std::size_t attaches = fx.pods.attaches("team-a", "web-1", "app").size();

    const auto closed_at = std::chrono::steady_clock::now();
    tab.close();
    EXPECT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }, 1000ms));
    EXPECT_TRUE(fx.server.wait_for_replies_in_flight(0, 1000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 1000ms);
    EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), attaches);
  }
}

// ---------------------------------------------------------------------------
// The pods task

TEST(PodsStream, AClientThatCannotBeMadeStartsNothingAndLogsNothing) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  fx.pods.add_pod("team-a", "web-1");
  const std::vector<PodData> pods = {{std::nullopt, "web-1", "team-a", false, {"app"}, PodState::Running}};
  fx.runtime.spawn_detached(stream_pods_task(fx.runtime, fx.kube.setup(), "no-such-context", pods, std::nullopt,
                                             tab.feed(), follow_options()));
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  EXPECT_TRUE(fx.server.requests().empty());
  EXPECT_TRUE(logs.messages(kTarget).empty());
}

TEST(PodsStream, ATabClosedBeforeTheClientWasMadeSendsNoRequest) {
  StreamFixture fx;
  TabHarness tab;
  fx.pods.add_pod("team-a", "web-1");
  const std::vector<PodData> pods = {{std::nullopt, "web-1", "team-a", false, {"a", "b"}, PodState::Running}};
  auto feed = tab.feed();
  tab.close();
  fx.runtime.spawn_detached(
      stream_pods_task(fx.runtime, fx.kube.setup(), "test", pods, std::nullopt, std::move(feed), follow_options()));
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fx.server.requests().empty());
}

}  // namespace
}  // namespace quorvil
