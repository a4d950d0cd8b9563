// The live producers against the fake API server: what a container task asks
// for and delivers, how it waits and retries, how it resumes, how it pauses
// for a slow processor, and how promptly it ends when the tab closes.
//
// Index: ResumeMark, Lines and their fields, Retries and waits, Resume, Previous logs,
// Back-pressure, Stop, The pods task.
#include "sources/kube/kube_svc_stream.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "stream_test_util.h"
#include "support/log_capture.h"
#include "support/log_content.h"

namespace quorvil {
namespace kube_svc_stream_test {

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
// A wait that no test outlasts.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(24);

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

// [SECTION] ResumeMark

TEST(ResumeMark, SkipsWhatWasDeliveredAndNothingElse) {
  const std::string t0 = "2024-05-01T10:00:07.100000000Z";
  const std::string t1 = "2024-05-01T10:00:07.200000000Z";
  const std::string t2 = "2024-05-01T10:00:08.000000000Z";
  ResumeMark mark;
  EXPECT_FALSE(mark.since_time());
  EXPECT_FALSE(mark.delivered_any());
  mark.begin_attachment();
  for (const auto& line : {t0 + " a", t1 + " b", t1 + " c"}) EXPECT_TRUE(mark.admit(line));
  // Asks from the whole second five seconds before the newest line.
  EXPECT_EQ(mark.since_time(), "2024-05-01T10:00:02Z");

  mark.begin_attachment();
  const struct {
    std::string line;
    bool admitted;
  } cases[] = {
      {t0 + " a", false},           // delivered already
      {"no timestamp here", true},  // cannot be placed: kept
      {t1 + " b", false},           // delivered already
      {t1 + " x", true},            // that instant, never delivered
      {t1 + " c", false},           // delivered already
      {t1 + " c", true},            // a second "c": only one was delivered
      {t2 + " d", true},            // later than anything delivered
      {t0 + " e", true},            // steps back, but was never delivered
  };
  for (const auto& c : cases) EXPECT_EQ(mark.admit(c.line), c.admitted) << c.line;
  EXPECT_EQ(mark.since_time(), "2024-05-01T10:00:03Z");

  // Each attachment sends the remembered lines again; each is skipped once
  // more, and what this attachment delivered is not skipped within it.
  mark.begin_attachment();
  for (const auto& line : {t0 + " a", t0 + " e", t1 + " x", t1 + " c", t1 + " c", t2 + " d"}) {
    EXPECT_FALSE(mark.admit(line)) << line;
  }
  EXPECT_TRUE(mark.admit(t1 + " c"));
  EXPECT_EQ(ResumeMark::instant_of(t1 + " b"), parse_rfc3339(t1));
  EXPECT_FALSE(ResumeMark::instant_of("2024-05-01 text"));
}

// Seconds past 2024-05-01T10:00:00Z as a timestamped line.
std::string at_second(double seconds, const std::string& text) {
  const std::int64_t base = 1'714'557'600;  // 2024-05-01T10:00:00Z
  return timestamped(base * kSecond + static_cast<std::int64_t>(seconds * 1e9), text);
}

TEST(ResumeMark, KeepsAWindowOfRecentSecondsWithinItsBounds) {
  const struct Step {
    double at;               // the delivered line's second
    std::size_t remembered;  // lines remembered afterwards
    const char* since;       // the next request's sinceTime
  } steps[] = {
      {0.1, 1, "2024-05-01T09:59:55Z"},
      {0.2, 2, "2024-05-01T09:59:55Z"},
      {3.5, 3, "2024-05-01T09:59:58Z"},
      {3.4, 4, "2024-05-01T09:59:58Z"},  // steps back: remembered all the same
      {6.0, 3, "2024-05-01T10:00:01Z"},  // the window moves on: second 0 is forgotten
      {0.5, 3, "2024-05-01T10:00:01Z"},  // before the window: not asked for again
      {6.1, 4, "2024-05-01T10:00:01Z"},
      // Over four lines: second 3 goes, and the window starts after it.
      {6.2, 3, "2024-05-01T10:00:04Z"},
      {6.3, 4, "2024-05-01T10:00:04Z"},
      // The newest second alone is over the bound: its first line goes.
      {6.4, 4, "2024-05-01T10:00:04Z"},
  };
  ResumeMark mark(ResumeBounds{.window_seconds = 5, .max_lines = 4});
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    mark.delivered(at_second(step.at, "line"));
    EXPECT_EQ(mark.remembered_lines(), step.remembered);
    EXPECT_EQ(mark.since_time(), step.since);
  }
  mark.begin_attachment();
  for (const double at : {6.1, 6.2, 6.3, 6.4})
    EXPECT_FALSE(mark.admit(at_second(at, "line"))) << at;
  EXPECT_TRUE(mark.admit(at_second(6.0, "line")));  // forgotten at the last resort: delivered twice

  // The window gives up its oldest seconds at the cap, but never the newest
  // second nor the one before it: a resume re-sends the whole second, and
  // lines may step back over its start.
  const struct Step small_steps[] = {
      {1.0, 1, "2024-05-01T09:59:56Z"}, {2.0, 2, "2024-05-01T09:59:57Z"},
      {3.0, 3, "2024-05-01T09:59:58Z"}, {3.5, 3, "2024-05-01T10:00:02Z"},  // second 1 goes
      {3.6, 3, "2024-05-01T10:00:02Z"},  // second 2 is the slack: its line goes at the last resort
  };
  ResumeMark small(ResumeBounds{.window_seconds = 5, .max_lines = 3, .min_window_seconds = 1});
  for (const auto& step : small_steps) {
    SCOPED_TRACE(step.at);
    small.delivered(at_second(step.at, "line"));
    EXPECT_EQ(small.remembered_lines(), step.remembered);
    EXPECT_EQ(small.since_time(), step.since);
  }
}

TEST(ResumeMark, LinesWithoutTimestampsLeaveNoInstant) {
  ResumeMark mark;
  mark.delivered("plain text");
  EXPECT_TRUE(mark.delivered_any());
  EXPECT_FALSE(mark.since_time());
}

// [SECTION] Lines and their fields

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
  fx.runtime.spawn_detached(stream_pods_task(fx.runtime, fx.kube.setup(), "test", pods,
                                             std::nullopt, tab.feed(), follow_options()));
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
  const auto at = [&](int i, const std::string& text) {
    return timestamped(base + i * kMilli, text);
  };
  const std::string body = at(0, "crlf\r\n") + at(1, "two returns\r\r\n") +
                           at(2, "bad \xC3\x28 byte\n") + at(3, "euro \xE2\x82\xAC sign\n") +
                           at(4, "no newline at the end");
  // Cut inside the euro sign: its first two bytes in one chunk, the third in the next.
  const std::size_t euro = body.find("\xE2\x82\xAC");
  fx.pods.script("team-a", "web-1", "app",
                 {LogAttach::body(testing::split_at(body, {euro + 2}, 5ms), StreamEnd::Clean)});
  // What the node keeps, for the re-attach: the same lines.
  fx.pods.log("team-a", "web-1", "app")
      .append_timestamped({at(0, "crlf\r"), at(1, "two returns\r\r"), at(2, "bad \xC3\x28 byte"),
                           at(3, "euro \xE2\x82\xAC sign"), at(4, "no newline at the end")});
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options());

  // The body ended inside its last line: the task holds that piece back, asks
  // again after a pause and takes the line whole from the next body, which
  // is held open.
  ASSERT_TRUE(tab.wait_for_line(at(4, "no newline at the end")));
  EXPECT_EQ(tab.texts(), (std::vector<std::string>{
                             at(0, "crlf"), at(1, "two returns\r"), at(2, "bad \xEF\xBF\xBD( byte"),
                             at(3, "euro \xE2\x82\xAC sign"), at(4, "no newline at the end")}));
  EXPECT_EQ(count_records(logs, "Failed to read log data"), 0u);
  EXPECT_TRUE(has_record(logs, "Log stream ended for pod/container: web-1/app"));
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 2u);
  EXPECT_EQ(attaches[1].param("sinceTime"),
            testing::kube_timestamp(base - 5 * kSecond).substr(0, 19) + "Z");
  EXPECT_FALSE(attaches[1].param("sinceSeconds"));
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

// [SECTION] Retries and waits

std::vector<std::chrono::milliseconds> gaps(const std::vector<LogRequest>& attaches) {
  std::vector<std::chrono::milliseconds> out;
  for (std::size_t i = 1; i < attaches.size(); ++i) {
    out.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(attaches[i].at - attaches[i - 1].at));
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
                 {broken(), broken(), broken(), broken(),
                  LogAttach::body({{0ms, line + "\n"}}, StreamEnd::AbortMidChunk), broken()});
  auto options = follow_options(1800, timings);
  auto pauses = std::make_shared<testing::PauseLog>();
  options.sleep = testing::recording_sleep(pauses);
  fx.start(fx.target("web-1", "app"), tab.feed(), options);

  // The seventh attach gets the kept log, which is empty and held open.
  ASSERT_TRUE(fx.pods.wait_for_attaches("team-a", "web-1", "app", 7, 5000ms));
  ASSERT_TRUE(eventually([&] { return fx.server.replies_in_flight() == 1; }));
  // 40, 80, 120, 120 (the ceiling), then the line resets the series: 40, 80.
  EXPECT_EQ(pauses->of(StreamPause::Retry),
            (std::vector<std::chrono::milliseconds>{40ms, 80ms, 120ms, 120ms, 40ms, 80ms}));
  EXPECT_EQ(pauses->size(), 6u);
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  EXPECT_EQ(attaches.size(), 7u);
  EXPECT_EQ(count_records(logs, "Failed to read log data: "), 6u);
  // Until a line arrived the task kept the caller's window; then it resumes
  // from that line.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(attaches[i].param("sinceSeconds"), "1800") << i;
  EXPECT_TRUE(attaches[5].param("sinceTime"));
  ASSERT_TRUE(tab.settle());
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
  fx.pods.script("team-a", "web-1", "app",
                 {LogAttach::waiting_to_start(), LogAttach::waiting_to_start()});
  // Written while the container was starting: nothing of it may be lost.
  fx.pods.log("team-a", "web-1", "app").append(recent_second(), "first words");
  fx.start(fx.target("web-1", "app"), tab.feed(), follow_options(1800, timings));

  ASSERT_TRUE(tab.wait_for_lines(1));
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 3u);
  for (const auto wait : gaps(attaches)) EXPECT_GE(wait, 120ms);
  EXPECT_EQ(attaches[2].param("sinceSeconds"), "1800");
  EXPECT_EQ(
      count_records(
          logs,
          "Failed to load stream API server answered 400 BadRequest: container \"app\" in pod "
          "\"web-1\" is waiting to start: ContainerCreating"),
      2u);
  EXPECT_EQ(count_records(logs, "Pod is in a pending state, waiting before trying to reattach.."),
            2u);
  EXPECT_EQ(fx.pods.pod_lookups("team-a", "web-1"), 2u);
}

TEST(ContainerStream, AFailedPodLookupCountsAsNotPending) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1", "Pending");
  fx.pods.set_pod_reply("team-a", "web-1",
                        ScriptedReply::status_error(500, "InternalError", "etcd is gone"));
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

// A container that has finished in a pod that runs on (a finished init
// container, a container in a crash loop): every attach sends the last lines
// again and ends at once. Lines sent again show no progress, so the waits
// grow to their ceiling and stay there; a new line starts them again.
TEST(ContainerStream, ALogThatKeepsEndingWaitsLongerUntilANewLineComes) {
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  auto& log = fx.pods.log("team-a", "web-1", "init");
  const std::int64_t base = recent_second();
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    log.append(base + i * kMilli, fmt::format("setting up {}", i));
    expected.push_back(timestamped(base + i * kMilli, fmt::format("setting up {}", i)));
  }
  fx.pods.set_fallback("team-a", "web-1", "init", LogAttach::from_log(StreamEnd::Clean));
  auto options = follow_options();
  auto pauses = std::make_shared<testing::PauseLog>();
  options.sleep = testing::recording_sleep(pauses);
  fx.start(fx.target("web-1", "init"), tab.feed(), options);

  ASSERT_TRUE(pauses->wait_for(StreamPause::Retry, 14));
  log.append(base + 10 * kMilli, "one more");
  expected.push_back(timestamped(base + 10 * kMilli, "one more"));
  ASSERT_TRUE(tab.wait_for_line(expected.back()));
  ASSERT_TRUE(pauses->wait_for(StreamPause::Retry, pauses->of(StreamPause::Retry).size() + 12));
  tab.close();
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));

  // 5, 10, ..., 50 (the ceiling), 50, ...; the attach that brought the new
  // line starts the series again, once.
  const auto retry = pauses->of(StreamPause::Retry);
  std::size_t fall = 0;
  for (std::size_t i = 1; i < retry.size(); ++i) {
    if (retry[i] < retry[i - 1]) {
      EXPECT_EQ(fall, 0u) << "a second fall at " << i;
      fall = i;
    }
  }
  ASSERT_GE(fall, 14u);
  ASSERT_GE(retry.size(), fall + 12);
  for (std::size_t i = 0; i < retry.size(); ++i) {
    const std::size_t step = i < fall ? i : i - fall;
    EXPECT_EQ(retry[i], std::min(5ms * static_cast<int>(step + 1), 50ms)) << "wait " << i;
  }
  EXPECT_EQ(pauses->size(), retry.size());  // no other kind of wait
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(tab.texts(), expected);
}

// A body that ends inside a line: the API server closed the connection there,
// or the container's last words have no line feed.
TEST(ContainerStream, APieceOfALineThatEndsABodyIsDeliveredOnceWholeOrAtTheEnd) {
  const std::int64_t base = recent_second();
  const std::string first = timestamped(base, "first line");
  const std::string second = timestamped(base + kMilli, "second line");
  const std::string stamp_piece = second.substr(0, 12);                // "2026-12-17T0"
  const std::string text_piece = second.substr(0, second.size() - 4);  // "... second l"
  const std::string words = timestamped(base + kMilli, "last words without a line feed");
  const std::string restarted = timestamped(base + 5 * kMilli, "started again");
  const auto ending_with = [&](const std::string& piece) {
    return LogAttach::body({{0ms, first + "\n"}, {0ms, piece}}, StreamEnd::Clean);
  };
  // clang-format off
  const struct {
    const char* name;
    const char* phase;
    bool previous;
    std::vector<LogAttach> script;  // then the kept log, held open
    std::vector<std::string> expected;
    std::size_t attaches;
    bool ends;  // the task ends on its own
  } cases[] = {
      {"cut inside the stamp, the next attach sends the line", "Running", false,
       {ending_with(stamp_piece)}, {first, second}, 2, false},
      {"cut inside the text, the next attach sends the line", "Running", false,
       {ending_with(text_piece)}, {first, second}, 2, false},
      {"cut twice, the third attach sends the line", "Running", false,
       {ending_with(stamp_piece), ending_with(text_piece)}, {first, second}, 3, false},
      {"the log went on without it", "Running", false,
       {ending_with(words),
        LogAttach::body({{0ms, first + "\n" + restarted + "\n"}}, StreamEnd::HoldOpen)},
       {first, words, restarted}, 2, false},
      {"the pod has finished", "Succeeded", false,
       {ending_with(words)}, {first, words}, 1, true},
      {"previous logs", "Running", true,
       {ending_with(stamp_piece)}, {first, stamp_piece}, 1, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture fx;
    TabHarness tab;
    tab.consume();
    fx.pods.add_pod("team-a", "web-1", c.phase);
    fx.pods.log("team-a", "web-1", "app").append_timestamped({first, second});
    fx.pods.script("team-a", "web-1", "app", c.script);
    auto options = c.previous ? previous_options() : follow_options();
    options.sleep = testing::recording_sleep(std::make_shared<testing::PauseLog>());
    fx.start(fx.target("web-1", "app"), tab.feed(), options);
    if (c.ends) {
      ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
      ASSERT_TRUE(tab.settle());
    } else {
      // Held open: nothing comes after the last line.
      ASSERT_TRUE(tab.wait_for_line(c.expected.back()));
    }
    EXPECT_EQ(tab.texts(), c.expected);
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), c.attaches);
  }
}

// A running container whose last words have no line feed yet (a prompt, a
// progress text): once the log has been quiet for a quiet time, and the
// words have not changed since the look before, they are shown; what the
// line gets later follows as a line of its own under the same timestamp, so
// that the words never stand beside their whole line, and nothing is shown
// twice or lost, across a cut too. The quiet times pass when the test says.
TEST(ContainerStream, TheUnfinishedLastLineOfAQuietLogIsShownOnceAndCompletedAfter) {
  const std::int64_t base = recent_second();
  const std::string first = timestamped(base, "first line");
  const std::string stamp = testing::kube_timestamp(base + kMilli) + " ";
  const std::string prompt = stamp + "Continue? [y/N] ";
  const std::string later = timestamped(base + 2 * kMilli, "a later line");
  enum Kind { Quiet, QuietUntil, Open };
  struct Step {
    Kind kind;
    std::vector<std::string> expected;  // every line delivered after the step
  };
  // clang-format off
  const struct {
    const char* name;
    std::string unfinished;          // sent with the first line
    std::vector<std::string> gated;  // sent one by one as the steps open them
    StreamEnd end;
    std::vector<std::string> kept;   // the kept log, for the next attaches
    std::vector<Step> steps;
    std::size_t attaches;
  } cases[] = {
      {"the line ends in the same attachment", prompt, {"y\n" + later + "\n"},
       StreamEnd::HoldOpen, {},
       {{Quiet, {first}},
        {Quiet, {first, prompt}},
        {Quiet, {first, prompt}},  // shown once
        {Open, {first, prompt, stamp + "y", later}}}, 1},
      {"the line ends with what was shown", prompt, {"\n" + later + "\n"}, StreamEnd::HoldOpen, {},
       {{Quiet, {first}},
        {Quiet, {first, prompt}},
        {Open, {first, prompt, later}}}, 1},
      {"the line grows while quiet", prompt, {"y", "es\n"}, StreamEnd::HoldOpen, {},
       {{Quiet, {first}},
        {Quiet, {first, prompt}},
        {Open, {first, prompt}},
        {QuietUntil, {first, prompt, stamp + "y"}},
        {Open, {first, prompt, stamp + "y", stamp + "es"}}}, 1},
      {"a cut after the start was shown, the next attach sends the line whole", prompt, {""},
       StreamEnd::AbortMidChunk, {first, prompt + "y", later},
       {{Quiet, {first}},
        {Quiet, {first, prompt}},
        {Open, {first, prompt, stamp + "y", later}}}, 2},
      {"a character cut in two waits for its end", stamp + "Price: 5 \xE2\x82", {"\xAC\n"},
       StreamEnd::HoldOpen, {},
       {{Quiet, {first}},
        {Quiet, {first, stamp + "Price: 5 "}},
        {Open, {first, stamp + "Price: 5 ", stamp + "\xE2\x82\xAC"}}}, 1},
      {"a piece of a stamp is never shown", stamp.substr(0, 12),
       {stamp.substr(12) + "Continue? [y/N] y\n"}, StreamEnd::HoldOpen, {},
       {{Quiet, {first}},
        {Quiet, {first}},
        {Quiet, {first}},
        {Open, {first, prompt + "y"}}}, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFixture fx;
    TabHarness tab;
    tab.consume();
    fx.pods.add_pod("team-a", "web-1");
    fx.pods.log("team-a", "web-1", "app").append_timestamped(c.kept);
    std::vector<std::promise<void>> gates(c.gated.size());
    std::vector<testing::StreamStep> body{{0ms, first + "\n" + c.unfinished}};
    for (std::size_t i = 0; i < c.gated.size(); ++i) {
      body.push_back({0ms, c.gated[i], gates[i].get_future().share()});
    }
    fx.pods.script("team-a", "web-1", "app", {LogAttach::body(std::move(body), c.end)});
    auto quiet = std::make_shared<testing::QuietTimes>();
    auto options = follow_options();
    options.sleep = testing::recording_sleep(std::make_shared<testing::PauseLog>());
    options.quiet_sleep = quiet->sleep();
    fx.start(fx.target("web-1", "app"), tab.feed(), options);
    // The first line and the unfinished one come in one piece.
    ASSERT_TRUE(tab.wait_for_line(first));

    std::size_t opened = 0;
    for (const auto& step : c.steps) {
      switch (step.kind) {
        case Quiet:
          ASSERT_TRUE(quiet->pass());
          ASSERT_TRUE(quiet->wait_until_waiting());  // done with the quiet time
          break;
        case QuietUntil:
          // Data in flight may first change what the next look finds.
          for (int i = 0; i < 20 && tab.texts() != step.expected; ++i) {
            ASSERT_TRUE(quiet->pass());
            ASSERT_TRUE(quiet->wait_until_waiting());
          }
          break;
        case Open:
          gates[opened++].set_value();
          // A piece that only changes the unfinished line shows nothing yet.
          if (step.expected.size() > tab.line_count()) {
            ASSERT_TRUE(tab.wait_for_line(step.expected.back()));
          }
          break;
      }
      ASSERT_TRUE(tab.settle());
      EXPECT_EQ(tab.texts(), step.expected);
    }
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), c.attaches);
  }
}

// [SECTION] Resume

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

  // The second body is held open: once its last line is here, any repeat
  // would be here too.
  ASSERT_TRUE(tab.wait_for_line(expected.back()));
  EXPECT_EQ(tab.texts(), expected);
  const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
  ASSERT_EQ(attaches.size(), 2u);
  // From a few seconds before the last delivered line.
  const std::int64_t cut = base + 58 * 20 * kMilli;
  EXPECT_EQ(attaches[1].param("sinceTime"),
            testing::kube_timestamp((cut / kSecond - 5) * kSecond).substr(0, 19) + "Z");
  EXPECT_FALSE(attaches[1].param("sinceSeconds"));
  EXPECT_EQ(options.stats->lines_skipped.load(), 59u);
}

// One container writing 50,000 lines a second, its connection cut again and
// again in the middle of a second: every resume asks from a whole second and
// gets that second again, tens of thousands of lines, and each of them must be
// recognised as delivered. The log outgrows what the mark may remember, so the
// later resumes run at its cap.
TEST(ContainerStream, CutsAtFiftyThousandLinesASecondLoseAndRepeatNothing) {
  constexpr std::int64_t kStep = kSecond / 50'000;
  constexpr int kLines = 170'000;
  StreamFixture fx;
  TabHarness tab;
  tab.consume();
  fx.pods.add_pod("team-a", "web-1");
  const std::int64_t base = recent_second();
  const auto lines = testing::numbered_lines(base, kStep, 0, kLines, "fast line");
  fx.pods.log("team-a", "web-1", "app").append_timestamped(lines);
  // Each attachment sends what it is asked for up to line `end`, then breaks.
  const auto cut_before = [&](int end) {
    return LogAttach{[limit = base + end * kStep](const LogRequest& r,
                                                  const testing::ContainerLog& log) {
      std::string body;
      for (const auto& line : log.select(r)) {
        if (ordering_key(*ResumeMark::instant_of(line)) >= limit) break;
        body += line;
        body += '\n';
      }
      return ScriptedReply::stream(testing::chunked(body, 256 * 1024), StreamEnd::AbortMidChunk);
    }};
  };
  std::vector<LogAttach> cuts;
  // Two seconds into the log, a second and a half, and past the mark's cap.
  for (const int end : {27'000, 77'000, 103'000, 157'000}) cuts.push_back(cut_before(end));
  const std::size_t cut_count = cuts.size();
  fx.pods.script("team-a", "web-1", "app", std::move(cuts));
  auto options = follow_options();
  options.sleep = testing::recording_sleep(std::make_shared<testing::PauseLog>());
  fx.start(fx.target("web-1", "app"), tab.feed(), options);

  ASSERT_TRUE(tab.wait_for_line(lines.back(), 120'000ms));  // the last body is held open
  ASSERT_TRUE(tab.settle());
  const auto got = tab.texts();
  ASSERT_EQ(got.size(), lines.size())
      << "lines delivered twice: " << got.size() - std::min(got.size(), lines.size());
  EXPECT_TRUE(got == lines);
  EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), cut_count + 1);
  EXPECT_GT(options.stats->lines_skipped.load(), 0u);
}

// Lines of stdout and stderr are stamped as they are read, so the stamps of a
// log may step back: here every "err" line carries an instant 50 ms before
// the "out" line written ahead of it, and some "out" lines come twice, word
// for word. The connection breaks again and again right after an "out" line,
// so that the next line steps back or repeats.
TEST(ContainerStream, RepeatedCutsInALogWhoseStampsStepBackLoseAndRepeatNothing) {
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "previous logs" : "following");
    StreamFixture fx;
    TabHarness tab;
    tab.consume();
    fx.pods.add_pod("team-a", "web-1");
    auto& log = fx.pods.log("team-a", "web-1", "app");
    const std::int64_t base = recent_second(previous ? 3600 : 20);
    std::vector<std::string> expected;
    std::vector<LogAttach> cuts;
    const auto add = [&](std::int64_t at, const std::string& text) {
      log.append(at, text);
      expected.push_back(timestamped(at, text));
    };
    for (int j = 0; j < 15; ++j) {
      const std::int64_t at = base + 100 * kMilli + j * 200 * kMilli;
      add(at, fmt::format("out {}", j));
      if (j % 2 == 1 || j % 5 == 2)
        cuts.push_back(LogAttach::from_log(StreamEnd::AbortMidChunk, expected.size()));
      if (j % 5 == 2) add(at, fmt::format("out {}", j));
      add(at - 50 * kMilli, fmt::format("err {}", j));
    }
    const std::size_t cut_count = cuts.size();
    fx.pods.script("team-a", "web-1", "app", std::move(cuts));
    if (previous)
      fx.pods.set_fallback("team-a", "web-1", "app", LogAttach::from_log(StreamEnd::Clean));
    auto options = previous ? previous_options() : follow_options();
    options.sleep = testing::recording_sleep(std::make_shared<testing::PauseLog>());
    fx.start(fx.target("web-1", "app"), tab.feed(), options);

    if (previous) {
      ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
      ASSERT_TRUE(tab.settle());
    } else {
      ASSERT_TRUE(tab.wait_for_line(expected.back()));  // the last body is held open
    }
    EXPECT_EQ(tab.texts(), expected);
    const auto attaches = fx.pods.attaches("team-a", "web-1", "app");
    EXPECT_EQ(attaches.size(), cut_count + 1);
    for (std::size_t i = 1; i < attaches.size() && !previous; ++i) {
      EXPECT_TRUE(attaches[i].param("sinceTime")) << i;
    }
  }
}

// [SECTION] Previous logs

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
  ASSERT_TRUE(tab.settle());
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
       "API server answered 400 BadRequest: previous terminated container \"app\" in pod \"web-1\" "
       "not found"},
      {"no pod", LogAttach::pod_not_found(),
       "API server answered 404 NotFound: pods \"web-1\" not found"},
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
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), 1u);
    EXPECT_TRUE(has_record(logs, std::string("Failed to load stream ") + c.error));
    EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
    // Not read to an end: the other containers of the tab are not stopped.
    EXPECT_FALSE(tab.stopped()->load());
  }
}

// Any other failure may pass (a server error, a lost connection), but a
// refusal or an instance that cannot be reached rarely does: after a few
// failed attaches in a row the task gives up, and the tab comes to its end.
TEST(ContainerStream, PreviousLogsThatCannotBeLoadedAreGivenUpAfterAFewAttempts) {
  // An address where nothing listens any more.
  std::string gone_url;
  {
    testing::FakeApiServer gone;
    gone_url = gone.url();
  }
  testing::KubeFixture unreachable;
  unreachable.write_config({gone_url, "", "token: t", "", true});
  const auto forbidden = LogAttach::reply(ScriptedReply::status_error(
      403, "Forbidden",
      "pods \"web-1\" is forbidden: User \"dev\" cannot get resource \"pods/log\""));
  const auto server_error =
      LogAttach::reply(ScriptedReply::status_error(500, "InternalError", "etcd is gone"));
  const std::string line = timestamped(recent_second(3600), "old line");
  const struct {
    const char* name;
    std::vector<LogAttach> script;
    std::optional<LogAttach> fallback;  // none: the unreachable address
    std::size_t failures;
    std::size_t attaches;
    const char* error;  // of every failure
  } cases[] = {
      {"access refused",
       {},
       forbidden,
       5,
       5,
       "API server answered 403 Forbidden: pods \"web-1\" is forbidden: User \"dev\" cannot get "
       "resource "
       "\"pods/log\""},
      {"server error",
       {},
       server_error,
       5,
       5,
       "API server answered 500 InternalError: etcd is gone"},
      {"no connection", {}, std::nullopt, 5, 0, ""},
      // An attach that succeeds (here cut by a read error) starts the count again.
      {"counted in a row",
       {server_error, server_error, server_error,
        LogAttach::body({{0ms, line + "\n"}}, StreamEnd::AbortMidChunk)},
       server_error,
       8,
       9,
       "API server answered 500 InternalError: etcd is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    StreamFixture fx;
    TabHarness tab;
    tab.consume();
    fx.pods.add_pod("team-a", "web-1");
    fx.pods.script("team-a", "web-1", "app", c.script);
    ContainerTarget target = fx.target("web-1", "app");
    if (c.fallback) {
      fx.pods.set_fallback("team-a", "web-1", "app", *c.fallback);
    } else {
      auto client = make_kube_client(unreachable.setup(), std::nullopt, "test", std::nullopt);
      ASSERT_TRUE(client) << client.error().message();
      target.client = *client;
    }
    auto options = previous_options();
    auto pauses = std::make_shared<testing::PauseLog>();
    options.sleep = testing::recording_sleep(pauses);
    fx.start(std::move(target), tab.feed(), options);

    ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
    EXPECT_EQ(count_records(logs, "Failed to load stream "), c.failures);
    if (*c.error) {
      EXPECT_EQ(count_records(logs, std::string("Failed to load stream ") + c.error), c.failures);
    }
    EXPECT_EQ(count_records(logs, "Giving up"), 1u);
    EXPECT_TRUE(has_record(
        logs,
        "Giving up on the previous logs of pod/container: web-1/app after 5 failed attempts"));
    EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
    // The last failure ends the task without a wait.
    EXPECT_EQ(pauses->of(StreamPause::FailedAttach).size(), c.failures - 1);
    EXPECT_TRUE(tab.stopped()->load());
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), c.attaches);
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
  fx.pods.script(
      "team-a", "web-1", "b",
      {LogAttach::body({{0ms, first_half}, {200ms, "2024-01-01T00:00:00.000000000Z cut o"}},
                       StreamEnd::AbortMidChunk)});
  fx.start(fx.target("web-1", "a"), tab.feed(), previous_options());
  fx.start(fx.target("web-1", "b"), tab.feed(), previous_options());

  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  ASSERT_TRUE(tab.settle());
  std::vector<std::string> got_b;
  for (const auto& l : tab.lines()) {
    if (*l.extra->text("Container") == "b") got_b.push_back(l.text);
  }
  EXPECT_EQ(got_b, b_lines);
  EXPECT_EQ(tab.line_count(), 20u);
}

// [SECTION] Back-pressure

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
  fx.pods.add_pod("team-a", "web-1");
  const auto lines = testing::numbered_lines(recent_second(), 1000, 0, kLines, "flood line");
  fx.pods.script("team-a", "web-1", "app",
                 {LogAttach::body(testing::chunked(testing::join_lines(lines), 64 * 1024),
                                  StreamEnd::HoldOpen)});
  StreamTimings timings = fast_timings();
  timings.queue_threshold = 1500;
  timings.queue_pause = 1ms;
  auto options = follow_options(1800, timings);
  fx.start(fx.target("web-1", "app"), tab.feed(), options);

  // Nothing is taken until the channel is full: the task paused for the
  // queue and now waits for room, whatever the speeds of this machine.
  ASSERT_TRUE(eventually([&] { return tab.receiver().waiting_senders() == 1; }, 60'000ms));
  EXPECT_GT(options.stats->queue_pauses.load(), 0u);
  tab.consume(500, 500us);
  ASSERT_TRUE(tab.wait_for_lines(lines.size(), 60'000ms));
  EXPECT_EQ(tab.texts(), lines);
  EXPECT_LE(tab.peak_queued(), kCapacity);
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

// [SECTION] Stop

TEST(ContainerStream, ClosingTheTabEndsTheTaskAndItsConnectionsInEveryWait) {
  struct Case {
    const char* name;
    std::function<void(StreamFixture&, StreamTimings&, std::size_t&)> arrange;
    std::function<bool(StreamFixture&, const LogCapture&, const TabHarness&,
                       const ContainerStreamStats&)>
        waiting;
    bool consume = true;
  };
  const auto record = [](const char* prefix) {
    return [prefix](StreamFixture&, const LogCapture& logs, const TabHarness&,
                    const ContainerStreamStats&) { return count_records(logs, prefix) > 0; };
  };
  const auto lines = [](StreamFixture& fx, int n) {
    for (int i = 0; i < n; ++i)
      fx.pods.log("team-a", "web-1", "app").append(recent_second() + i, "line");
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
         t.attach_failure_wait = kForever;
         fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start()});
       },
       record("Failed to load stream")},
      {"waiting after a read error",
       [](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.retry_start = kForever;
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
         t.pending_wait = kForever;
         fx.pods.set_phase("team-a", "web-1", "Pending");
         fx.pods.script("team-a", "web-1", "app", {LogAttach::waiting_to_start()});
       },
       [](StreamFixture& fx, const LogCapture&, const TabHarness&, const ContainerStreamStats&) {
         return fx.pods.pod_lookups("team-a", "web-1") == 1;
       }},
      {"pausing for a full queue",
       [lines](StreamFixture& fx, StreamTimings& t, std::size_t&) {
         t.queue_threshold = 0;
         t.queue_pause = kForever;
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

    // Every wait here lasts a day or never ends by itself: only the stop
    // can end the task and close its connection.
    tab.close();
    EXPECT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }, 60'000ms));
    EXPECT_TRUE(fx.server.wait_for_replies_in_flight(0, 60'000ms));
    EXPECT_TRUE(has_record(logs, "Closing stream for pod/container: web-1/app"));
    EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "app").size(), attaches);
  }
}

// [SECTION] The pods task

TEST(PodsStream, AClientThatCannotBeMadeStartsNothingAndLogsNothing) {
  LogCapture logs;
  StreamFixture fx;
  TabHarness tab;
  fx.pods.add_pod("team-a", "web-1");
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"app"}, PodState::Running}};
  fx.runtime.spawn_detached(stream_pods_task(fx.runtime, fx.kube.setup(), "no-such-context", pods,
                                             std::nullopt, tab.feed(), follow_options()));
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  EXPECT_TRUE(fx.server.requests().empty());
  EXPECT_TRUE(logs.messages(kTarget).empty());
}

TEST(PodsStream, ATabClosedBeforeTheClientWasMadeSendsNoRequest) {
  StreamFixture fx;
  TabHarness tab;
  fx.pods.add_pod("team-a", "web-1");
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"a", "b"}, PodState::Running}};
  auto feed = tab.feed();
  tab.close();
  fx.runtime.spawn_detached(stream_pods_task(fx.runtime, fx.kube.setup(), "test", pods,
                                             std::nullopt, std::move(feed), follow_options()));
  // Container tasks would have been spawned before the pods task ended.
  ASSERT_TRUE(eventually([&] { return fx.runtime.task_count() == 0; }));
  EXPECT_TRUE(fx.server.requests().empty());
}

}  // namespace kube_svc_stream_test
}  // namespace quorvil
