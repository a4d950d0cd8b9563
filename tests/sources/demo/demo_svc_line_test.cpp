// The demo line generator: kinds from container names, the time text, every
// template's exact shape over many drawn lines, the level mix, and exact lines
// from fixed draws at both ends of every range.
//
// Index: Kinds, Time text, Template shapes, Level mix, Exact lines from fixed draws.
#include "sources/demo/demo_svc_line.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>

#include "core/regex.h"
#include "demo_random_source.h"

namespace quorvil {
namespace demo_svc_line_test {

using testing::EdgeRandom;

DateTime at(std::int64_t seconds, std::uint32_t nanos = 0) {
  return DateTime{seconds, nanos};
}

// [SECTION] Kinds

TEST(DemoLineKind, FirstMatchingTestOfTheContainerName) {
  // Names are searched for parts, with case, and the first test that fits wins. "json-api" is JSON
  // although it contains "api", "api-postgres" is HTTP, and "rapid" is HTTP because "api" sits
  // inside it. "API" and the empty name fit no test and fall back to Component.
  struct Case {
    const char* container;
    DemoLineKind kind;
  } cases[] = {
      {"json-logger", DemoLineKind::JsonEvent},
      {"api", DemoLineKind::HttpAccess},
      {"nginx", DemoLineKind::HttpAccess},
      {"postgres", DemoLineKind::Database},
      {"redis", DemoLineKind::Cache},
      {"worker", DemoLineKind::Worker},
      {"tester", DemoLineKind::Component},
      {"prometheus", DemoLineKind::Component},
      {"grafana", DemoLineKind::Component},
      {"alertmanager", DemoLineKind::Component},
      {"controller", DemoLineKind::Component},
      {"json-api", DemoLineKind::JsonEvent},
      {"api-postgres", DemoLineKind::HttpAccess},
      {"my-database", DemoLineKind::Database},
      {"redis-worker", DemoLineKind::Cache},
      {"cache-db", DemoLineKind::Cache},
      {"rapid", DemoLineKind::HttpAccess},
      {"API", DemoLineKind::Component},
      {"Worker", DemoLineKind::Component},
      {"", DemoLineKind::Component},
  };
  for (const auto& c : cases) EXPECT_EQ(demo_line_kind(c.container), c.kind) << c.container;
}

// [SECTION] Time text

TEST(DemoTimeText, NineFractionDigitsAndZ) {
  EXPECT_EQ(demo_time_text(at(0)), "1970-01-01T00:00:00.000000000Z");
  EXPECT_EQ(demo_time_text(at(1709528767, 5)), "2024-03-04T05:06:07.000000005Z");
  EXPECT_EQ(demo_time_text(at(1709528767, 999999999)), "2024-03-04T05:06:07.999999999Z");
  // The years 0 and 9999 are the ends of what four year digits can show, so these two check the
  // zero padding and the widest date.
  const auto first = DateTime::from_civil({0, 1, 1, 0, 0, 0, 0});
  const auto last = DateTime::from_civil({9999, 12, 31, 23, 59, 59, 999999999});
  EXPECT_EQ(demo_time_text(*first), "0000-01-01T00:00:00.000000000Z");
  EXPECT_EQ(demo_time_text(*last), "9999-12-31T23:59:59.999999999Z");
}

// [SECTION] Template shapes

// What one {} of a template must hold. Every slot is one capture group.
struct Slot {
  std::string pattern;                         // without the group's parentheses
  std::function<bool(const std::string&)> ok;  // further checks of the value
  std::vector<std::string> choices;            // when set: every one must appear over many lines
};

// Puts a backslash before each regex metacharacter so that template text matches itself: "1.0.0"
// becomes "1\.0\.0", and the braces of the JSON templates are not read as repeat counts.
std::string quote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Slot exact(std::string text) {
  return {quote(text), nullptr, {}};
}

// Builds an alternation such as "GET|SET|DEL". It has no parentheses of its own; template_pattern
// adds them, and without them the "|" would split the whole line pattern. The items also become
// the choices, so each one must be drawn at least once in the shape test.
Slot one_of(std::vector<std::string> items) {
  std::string pattern;
  for (const auto& item : items) pattern += (pattern.empty() ? "" : "|") + quote(item);
  return {pattern, nullptr, items};
}

// The range is half open. Turning the number back into text refuses leading zeros: "007" reads as
// 7, which prints as "7" and does not match. Callers pass digits only, as their patterns make
// sure; std::stoll throws on text without a number.
bool in_range(const std::string& digits, std::int64_t lo, std::int64_t hi) {
  const std::int64_t n = std::stoll(digits);
  return lo <= n && n < hi && std::to_string(n) == digits;
}

// The prefix is part of the captured value, so the check cuts it off first: "job_12345" is tested
// as 12345. No choices are listed, since a range this wide need not show every number.
Slot int_in(std::int64_t lo, std::int64_t hi, std::string prefix = "") {
  return {
      quote(prefix) + R"(\d+)",
      [lo, hi, prefix](const std::string& v) { return in_range(v.substr(prefix.size()), lo, hi); },
      {}};
}

// Two decimals of a real number drawn from [lo, hi): the rounded text lies in [lo, hi].
Slot ratio_in(double lo, double hi) {
  // The upper end counts as allowed because of rounding: a draw just under 0.3 prints as "0.30".
  // The small margin keeps binary rounding from refusing a value that lies on a bound.
  return {R"(\d\.\d\d)",
          [lo, hi](const std::string& v) {
            const double x = std::stod(v);
            return x >= lo - 1e-9 && x <= hi + 1e-9;
          },
          {}};
}

// Dotted numbers: `prefix` then `count` numbers each in [lo, hi).
Slot dotted(std::string prefix, int count, std::int64_t first_lo, std::int64_t lo,
            std::int64_t hi) {
  // Only the shape is fixed here; the bounds are left to the check below. For the prefix "10." and
  // a count of 3 the pattern is "10\.\d+\.\d+\.\d+".
  std::string pattern = quote(prefix);
  for (int i = 0; i < count; ++i) pattern += std::string(i ? "\\." : "") + R"(\d+)";
  // Captures by copy, because the returned slot outlives the parameters.
  return {pattern,
          [=](const std::string& v) {
            std::size_t pos = prefix.size();
            for (int i = 0; i < count; ++i) {
              // The last number has no dot after it; find then returns npos, and the minimum turns
              // that into the end of the text.
              const std::size_t end = std::min(v.find('.', pos), v.size());
              if (!in_range(v.substr(pos, end - pos), i == count - 1 ? first_lo : lo, hi))
                return false;
              pos = end + 1;
            }
            return true;
          },
          {}};
}

// The third group starts with the version digit 4 and the fourth with one of 8, 9, a or b, the
// variant bits of a random UUID. The pattern says all there is to check, so there is no further
// test.
Slot uuid_v4_text() {
  return {"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", nullptr, {}};
}

// A template as written: every "{}" or "{:.2}" takes the next slot, the rest is literal.
std::string template_pattern(std::string_view tmpl, const std::vector<Slot>& slots) {
  // The anchors at both ends make the pattern cover the whole line, so text before or after the
  // template is a mismatch.
  std::string out = "^";
  std::size_t slot = 0;
  for (std::size_t i = 0; i < tmpl.size();) {
    // A brace in the JSON text is literal unless it starts one of these two exact marks. In
    // `"retry_count":{}},` the first two braces are a slot and the third is text.
    if (tmpl.substr(i, 2) == "{}" || tmpl.substr(i, 5) == "{:.2}") {
      // The added parentheses make slot i capture group i + 1. A slot pattern must therefore have
      // no capture group of its own, or every later slot would read the wrong value. With too few
      // slots, `at` throws.
      out += "(" + slots.at(slot++).pattern + ")";
      // The character after the brace tells the marks apart: "{}" is 2 characters long, "{:.2}" is
      // 5.
      i += tmpl[i + 1] == '}' ? 2 : 5;
    } else {
      out += quote(tmpl.substr(i, 1));
      ++i;
    }
  }
  // Catches slots left over after the last mark, which would otherwise shift the reader's idea of
  // which value is which.
  EXPECT_EQ(slot, slots.size()) << tmpl;
  return out + "$";
}

// Describes the lines of one kind at one level. The slots stand in the order of the marks in the
// template, and the indexes in `tuple_slots` count from that same order, time and level included.
struct Shape {
  DemoLineKind kind;
  DemoLevel level;
  std::string_view tmpl;  // the whole line: time, (LEVEL,) message
  std::vector<Slot> slots;
  // Values that must agree with each other, by slot index: the tuple must be
  // one of `tuples`.
  std::vector<std::size_t> tuple_slots;
  std::vector<std::vector<std::string>> tuples;
};

// The pieces join into one line without breaks. The three JSON templates share their start and
// differ in the success value, the object after it (error, warning or request) and the last tag,
// which is why only those slots are passed separately to json_slots.
constexpr std::string_view kJsonError =
    R"j({} {"level":"{}","service":"{}","event_type":"{}",)j"
    R"j("user":{"id":{},"username":"{}","region":"{}"},)j"
    R"j("action":"{}","duration_ms":{},"success":false,)j"
    R"j("error":{"message":"{}","code":{},"retry_count":{}},)j"
    R"j("metadata":{"ip":"{}","version":"1.0.0","tags":["production",)j"
    R"j("critical"]}})j";
constexpr std::string_view kJsonWarn =
    R"j({} {"level":"{}","service":"{}","event_type":"{}",)j"
    R"j("user":{"id":{},"username":"{}","region":"{}"},)j"
    R"j("action":"{}","duration_ms":{},"success":true,)j"
    R"j("warning":{"message":"{}","threshold":{}},)j"
    R"j("metadata":{"ip":"{}","version":"1.0.0","tags":["production",)j"
    R"j("monitoring"]}})j";
constexpr std::string_view kJsonInfo =
    R"j({} {"level":"{}","service":"{}","event_type":"{}",)j"
    R"j("user":{"id":{},"username":"{}","region":"{}"},)j"
    R"j("action":"{}","duration_ms":{},"success":true,)j"
    R"j("request":{"id":"{}","bytes_processed":{}},)j"
    R"j("metadata":{"ip":"{}","version":"1.0.0","tags":["production",)j"
    R"j("standard"]}})j";
constexpr std::string_view kHttp =
    "{} {} {} thread={} client={} method={} path={} status={} duration={}ms";
constexpr std::string_view kDatabase =
    R"({} {} operation={} table={} duration={}ms status={} detail="{}")";
// "{:.2}" is the one mark for a number with two decimals; its slot comes from ratio_in.
constexpr std::string_view kCache =
    R"({} {} operation={} key={} ttl={}s hit_ratio={:.2} status={} detail="{}")";
constexpr std::string_view kWorker =
    R"({} {} job_id={} queue_depth={} duration={}ms status={} detail="{}")";
constexpr std::string_view kComponent = R"({} {} component={} action={} status={} detail="{}")";

// The two constants name the same moment and must change together. The text is 30 characters long,
// so with the blank after it the rest of a line starts at offset 31, which the tests below rely
// on.
const DateTime kTime = at(1709528767, 123456789);
const char* const kTimeText = "2024-03-04T05:06:07.123456789Z";

// Nine slots common to all levels come first, then the ones of the level's own object, then the IP
// address, which the templates place last. Each of the four address numbers lies in 1 to 254.
std::vector<Slot> json_slots(const char* level, std::vector<std::string> events,
                             std::vector<std::string> actions, std::vector<Slot> specific) {
  std::vector<Slot> s{exact(kTimeText),
                      exact(level),
                      one_of({"event-processor", "data-pipeline", "notification-service"}),
                      one_of(std::move(events)),
                      int_in(1000, 99999),
                      one_of({"alice", "bob", "charlie", "diana", "eve"}),
                      one_of({"us-east-1", "us-west-2", "eu-central-1", "ap-southeast-1"}),
                      one_of(std::move(actions)),
                      int_in(10, 2000)};
  for (auto& slot : specific) s.push_back(std::move(slot));
  s.push_back(dotted("", 4, 1, 1, 255));
  return s;
}

std::vector<Slot> http_slots(const char* level, std::vector<std::string> statuses) {
  return {exact(kTimeText),
          exact(level),
          one_of({"HttpRequestHandler", "ApiController", "RequestDispatcher"}),
          int_in(1, 100),
          dotted("10.", 3, 1, 0, 255),
          one_of({"GET", "POST", "PUT", "DELETE", "PATCH"}),
          one_of({"/api/v1/users", "/api/v1/products", "/api/v1/orders", "/api/v1/auth/login",
                  "/api/v1/health", "/api/v2/analytics", "/metrics"}),
          one_of(std::move(statuses)),
          int_in(10, 500)};
}

// Collects the distinct values at position i in order of first appearance. The Info component rows
// hold "success" four times, and it enters the alternation once. Every tuple needs more than i
// entries.
std::vector<std::string> column(const std::vector<std::vector<std::string>>& tuples,
                                std::size_t i) {
  std::vector<std::string> out;
  for (const auto& t : tuples) {
    if (std::find(out.begin(), out.end(), t[i]) == out.end()) out.push_back(t[i]);
  }
  return out;
}

// The columns are first matched on their own, so "query" with "deadlock" would fit the pattern.
// Slots 2, 5 and 6 are therefore also compared as a triple, which refuses such a mix.
Shape database(DemoLevel level, const char* text, std::int64_t lo, std::int64_t hi,
               std::vector<std::vector<std::string>> triples) {
  std::vector<Slot> s{exact(kTimeText),
                      exact(text),
                      one_of(column(triples, 0)),
                      one_of({"users", "orders", "products", "sessions", "events"}),
                      int_in(lo, hi),
                      one_of(column(triples, 1)),
                      one_of(column(triples, 2))};
  // The triples are moved only here, after the columns have been read from them.
  return {DemoLineKind::Database, level, kDatabase, std::move(s), {2, 5, 6}, std::move(triples)};
}

// Status and detail, slots 6 and 7, belong together. The operation is not tied to them, so a SET
// line may also report a cache hit.
Shape cache(DemoLevel level, const char* text, double lo, double hi,
            std::vector<std::vector<std::string>> pairs) {
  std::vector<Slot> s{exact(kTimeText),
                      exact(text),
                      one_of({"GET", "SET", "DEL", "EXPIRE"}),
                      int_in(1000, 9999, "user:session:"),
                      int_in(1800, 7200),
                      ratio_in(lo, hi),
                      one_of(column(pairs, 0)),
                      one_of(column(pairs, 1))};
  return {DemoLineKind::Cache, level, kCache, std::move(s), {6, 7}, std::move(pairs)};
}

// Only status and detail are tied together, as slots 5 and 6; the job number, queue depth and
// duration are checked by range alone.
Shape worker(DemoLevel level, const char* text, std::int64_t lo, std::int64_t hi,
             std::vector<std::vector<std::string>> pairs) {
  std::vector<Slot> s{exact(kTimeText),        exact(text),    int_in(10000, 99999, "job_"),
                      int_in(10, 600),         int_in(lo, hi), one_of(column(pairs, 0)),
                      one_of(column(pairs, 1))};
  return {DemoLineKind::Worker, level, kWorker, std::move(s), {5, 6}, std::move(pairs)};
}

// Action, status and detail form one triple in slots 3 to 5, while the component name before them
// is drawn freely.
Shape component(DemoLevel level, const char* text, std::vector<std::vector<std::string>> triples) {
  std::vector<Slot> s{exact(kTimeText),
                      exact(text),
                      one_of({"metrics", "config", "service", "health", "scheduler"}),
                      one_of(column(triples, 0)),
                      one_of(column(triples, 1)),
                      one_of(column(triples, 2))};
  return {DemoLineKind::Component, level, kComponent, std::move(s), {3, 4, 5}, std::move(triples)};
}

// Lists 18 shapes: six kinds at three levels each. A new kind, level or message in the generator
// needs its entry here, since a line with an unlisted value fails the shape test.
std::vector<Shape> all_shapes() {
  std::vector<Shape> shapes;
  // JSON and HTTP shapes leave the two tuple fields empty: their values are checked one by one and
  // not against each other.
  shapes.push_back({DemoLineKind::JsonEvent,
                    DemoLevel::Error,
                    kJsonError,
                    json_slots("ERROR", {"payment_failed", "sync_error", "validation_error"},
                               {"process", "validate", "submit"},
                               {one_of({"connection timeout", "invalid payload",
                                        "upstream service unavailable"}),
                                int_in(5000, 5999), int_in(0, 5)}),
                    {},
                    {}});
  shapes.push_back({DemoLineKind::JsonEvent,
                    DemoLevel::Warn,
                    kJsonWarn,
                    json_slots("WARN", {"rate_limited", "retry_attempt", "slow_response"},
                               {"fetch", "send", "query"},
                               {one_of({"approaching rate limit", "retry attempt 2 of 3",
                                        "response time exceeded threshold"}),
                                int_in(1000, 5000)}),
                    {},
                    {}});
  shapes.push_back({DemoLineKind::JsonEvent,
                    DemoLevel::Info,
                    kJsonInfo,
                    json_slots("INFO", {"user_action", "data_sync", "notification_sent"},
                               {"login", "update", "create", "delete", "view"},
                               {uuid_v4_text(), int_in(100, 50000)}),
                    {},
                    {}});
  shapes.push_back({DemoLineKind::HttpAccess,
                    DemoLevel::Error,
                    kHttp,
                    http_slots("ERROR", {"500", "502", "503", "504"}),
                    {},
                    {}});
  shapes.push_back({DemoLineKind::HttpAccess,
                    DemoLevel::Warn,
                    kHttp,
                    http_slots("WARN", {"400", "401", "403", "404", "429"}),
                    {},
                    {}});
  shapes.push_back({DemoLineKind::HttpAccess,
                    DemoLevel::Info,
                    kHttp,
                    http_slots("INFO", {"200", "201", "204", "304"}),
                    {},
                    {}});
  // The duration ranges of the three levels do not meet: 50 to 499 ms for Info, 2000 to 4999 for
  // Warn and 30000 to 59999 for Error.
  shapes.push_back(database(DemoLevel::Error, "ERROR", 30000, 60000,
                            {{"query", "timeout", "exceeded 30s limit"},
                             {"transaction", "deadlock", "rolling back"},
                             {"connection", "exhausted", "pool limit reached"}}));
  shapes.push_back(database(DemoLevel::Warn, "WARN", 2000, 5000,
                            {{"query", "slow", "exceeds threshold"},
                             {"connection", "high", "approaching limit 95/100"},
                             {"index", "missing", "unoptimized query path"}}));
  shapes.push_back(database(DemoLevel::Info, "INFO", 50, 500,
                            {{"checkpoint", "completed", "wrote 1024 buffers"},
                             {"vacuum", "completed", "reclaimed space"},
                             {"replication", "synced", "lag within threshold"}}));
  // Neighbouring levels share a bound, 0.3 and 0.7. After rounding, "0.30" can therefore stand in
  // an Error line as well as in a Warn line.
  shapes.push_back(cache(
      DemoLevel::Error, "ERROR", 0.0, 0.3,
      {{"error", "connection refused to upstream"}, {"oom", "out of memory, evicting keys"}}));
  shapes.push_back(
      cache(DemoLevel::Warn, "WARN", 0.3, 0.7,
            {{"degraded", "hit ratio below threshold"}, {"pressure", "memory usage high"}}));
  shapes.push_back(cache(DemoLevel::Info, "INFO", 0.7, 0.99,
                         {{"hit", "cache hit"}, {"miss", "cache miss, fetched from source"}}));
  shapes.push_back(worker(DemoLevel::Error, "ERROR", 30000, 60000,
                          {{"timeout", "exceeded time limit"},
                           {"crashed", "panic in worker task"},
                           {"failed", "unrecoverable error"}}));
  // Each retry attempt is a pair of its own, so all four must turn up. They add "retry" to the
  // status alternation just once.
  shapes.push_back(worker(DemoLevel::Warn, "WARN", 5000, 15000,
                          {{"retry", "attempt 1/5"},
                           {"retry", "attempt 2/5"},
                           {"retry", "attempt 3/5"},
                           {"retry", "attempt 4/5"},
                           {"slow", "exceeds expected duration"},
                           {"backlog", "queue depth increasing"}}));
  shapes.push_back(
      worker(DemoLevel::Info, "INFO", 100, 5000,
             {{"completed", "processed successfully"}, {"completed", "finished with result"}}));
  shapes.push_back(component(DemoLevel::Error, "ERROR",
                             {{"connect", "failed", "external service unavailable"},
                              {"process", "failed", "unexpected error in loop"},
                              {"allocate", "failed", "resource limit exceeded"}}));
  shapes.push_back(component(DemoLevel::Warn, "WARN",
                             {{"load", "deprecated", "configuration value outdated"},
                              {"monitor", "high", "CPU usage at 85%"},
                              {"monitor", "low", "disk space at 15%"}}));
  shapes.push_back(component(DemoLevel::Info, "INFO",
                             {{"start", "success", "service initialized"},
                              {"check", "success", "health check passed"},
                              {"publish", "success", "metrics sent to monitoring"},
                              {"run", "success", "background task completed"}}));
  return shapes;
}

// The span must hold a value. The groups made by template_pattern are not optional, so each has
// one once the line has matched.
std::string text_of(std::string_view line, const std::optional<MatchSpan>& span) {
  return std::string(line.substr(span->start, span->end - span->start));
}

// Draws many lines for each shape and checks them in three steps: the line fits the pattern, each
// value passes its slot's check, and values that belong together form a listed tuple. What was
// seen is collected on the way and compared with the tables at the end.
TEST(DemoLineShapes, EveryTemplateExactlyWithValuesFromItsTables) {
  // The fixed seed makes a failure repeatable.
  EngineDemoRandom rng(2024);
  // Enough lines that a missing value means a fault in the tables and not bad luck: with seven
  // paths drawn evenly, one path stays away with a chance of (6/7)^1500, which is practically
  // zero.
  constexpr int kLines = 1500;
  for (const Shape& shape : all_shapes()) {
    const std::string pattern = template_pattern(shape.tmpl, shape.slots);
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re.ok()) << pattern << ": " << re.error().message();
    std::vector<std::set<std::string>> seen(shape.slots.size());
    std::set<std::vector<std::string>> tuples_seen;
    for (int n = 0; n < kLines; ++n) {
      const std::string line = generate_demo_line(shape.kind, shape.level, kTime, rng);
      const auto m = re->first_match(line);
      ASSERT_TRUE(m) << "line does not fit its template:\n" << line << "\n" << shape.tmpl;
      for (std::size_t i = 0; i < shape.slots.size(); ++i) {
        // Group 0 is the whole match, hence the shift by one.
        const std::string value = text_of(line, m->groups[i + 1]);
        if (shape.slots[i].ok) {
          ASSERT_TRUE(shape.slots[i].ok(value)) << "slot " << i << " = " << value << "\n" << line;
        }
        seen[i].insert(value);
      }
      if (!shape.tuple_slots.empty()) {
        std::vector<std::string> tuple;
        for (std::size_t i : shape.tuple_slots) tuple.push_back(text_of(line, m->groups[i + 1]));
        ASSERT_NE(std::find(shape.tuples.begin(), shape.tuples.end(), tuple), shape.tuples.end())
            << line;
        tuples_seen.insert(tuple);
      }
      if (shape.kind == DemoLineKind::JsonEvent) {
        // The JSON starts after the time and one blank. The last argument turns exceptions off, so
        // broken text yields a discarded value, which is not an object and fails with the line
        // printed.
        const auto json = nlohmann::json::parse(line.substr(31), nullptr, false);
        ASSERT_TRUE(json.is_object()) << line;
      }
    }
    // Over many lines every listed value shows up.
    for (std::size_t i = 0; i < shape.slots.size(); ++i) {
      for (const auto& choice : shape.slots[i].choices) {
        EXPECT_TRUE(seen[i].count(choice)) << shape.tmpl << ": never drew " << choice;
      }
    }
    // Each tuple seen was found in the list and the list has no repeats, so equal counts mean that
    // every tuple came up. For shapes without tuples both sides are 0.
    EXPECT_EQ(tuples_seen.size(), shape.tuples.size()) << shape.tmpl;
  }
}

TEST(DemoLineShapes, NonJsonLinesAreTimeBlankLevelBlankMessage) {
  EngineDemoRandom rng(99);
  // Only the start of the line is pinned. The final \S demands a message and allows just one blank
  // after the level.
  auto re = Regex::compile(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z (INFO|WARN|ERROR) \S)");
  ASSERT_TRUE(re.ok());
  // "json-logger" is left out because its level stands inside the JSON object and not after the
  // time.
  for (const char* container :
       {"api", "nginx", "postgres", "redis", "worker", "tester", "controller"}) {
    for (int i = 0; i < 200; ++i) {
      const std::string line = generate_demo_line(container, kTime, rng);
      ASSERT_TRUE(re->is_match(line)) << line;
      ASSERT_EQ(line.find('\n'), std::string::npos);
    }
  }
}

// [SECTION] Level mix

TEST(DemoLineLevels, AboutSeventyTwentyTenPercent) {
  EngineDemoRandom rng(1);
  std::map<std::string, int> counts;
  constexpr int kLines = 50000;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = generate_demo_line("worker", kTime, rng);
    // The search starts at the level's first letter, so the blank it finds is the one that ends
    // the level: "INFO" gives end 35 and a length of 4.
    const std::size_t end = line.find(' ', 31);
    ++counts[line.substr(31, end - 31)];
  }
  // The margin is wide for this many lines. The standard deviation of the INFO share is about
  // sqrt(0.7 * 0.3 / 50000) = 0.002, so 0.03 only fails when the mix itself has changed.
  EXPECT_NEAR(counts["INFO"] / double(kLines), 0.70, 0.03);
  EXPECT_NEAR(counts["WARN"] / double(kLines), 0.20, 0.03);
  EXPECT_NEAR(counts["ERROR"] / double(kLines), 0.10, 0.03);
  // The lookups above have created any of the three names that was missing, so this checks that no
  // fourth level exists.
  EXPECT_EQ(counts.size(), 3u);

  // Runs the same count for JSON lines, where the level is read from the parsed object. With 10000
  // lines the deviation is about 0.005, still far below the margin.
  counts.clear();
  for (int i = 0; i < 10000; ++i) {
    const auto json =
        nlohmann::json::parse(generate_demo_line("json-logger", kTime, rng).substr(31));
    ++counts[json["level"].get<std::string>()];
  }
  EXPECT_NEAR(counts["INFO"] / 10000.0, 0.70, 0.03);
  EXPECT_NEAR(counts["ERROR"] / 10000.0, 0.10, 0.03);
}

// [SECTION] Exact lines from fixed draws

TEST(DemoLineExact, LowestAndHighestDraws) {
  // The low source returns lo and the high source hi - 1 for whole numbers, so a range of [10000,
  // 99999) shows as 10000 and 99998. For a real number the high source gives the value just below
  // hi, which prints as "0.30" for an upper bound of 0.3.
  EdgeRandom low(EdgeRandom::Edge::Low), high(EdgeRandom::Edge::High);
  struct Case {
    const char* container;
    DemoRandom* rng;
    const char* line;
  } cases[] = {
      // The lowest draw picks the first level (INFO), the highest the last (ERROR).
      {"tester", &low,
       R"(2024-03-04T05:06:07.123456789Z INFO component=metrics )"
       R"(action=start status=success detail="service )"
       R"(initialized")"},
      {"tester", &high,
       R"(2024-03-04T05:06:07.123456789Z ERROR component=scheduler )"
       R"(action=allocate status=failed detail="resource )"
       R"(limit exceeded")"},
      {"api", &low,
       "2024-03-04T05:06:07.123456789Z INFO HttpRequestHandler thread=1 client=10.0.0.1 method=GET "
       "path=/api/v1/users status=200 duration=10ms"},
      {"nginx", &high,
       "2024-03-04T05:06:07.123456789Z ERROR RequestDispatcher thread=99 client=10.254.254.254 "
       "method=PATCH path=/metrics status=504 duration=499ms"},
      {"postgres", &high,
       R"(2024-03-04T05:06:07.123456789Z ERROR operation=connection )"
       R"(table=events duration=59999ms status=exhausted )"
       R"(detail="pool limit reached")"},
      {"redis", &low,
       R"(2024-03-04T05:06:07.123456789Z INFO operation=GET )"
       R"(key=user:session:1000 ttl=1800s hit_ratio=0.70 )"
       R"(status=hit detail="cache hit")"},
      {"redis", &high,
       R"(2024-03-04T05:06:07.123456789Z ERROR operation=EXPIRE )"
       R"(key=user:session:9998 ttl=7199s hit_ratio=0.30 )"
       R"(status=oom detail="out of memory, evicting )"
       R"(keys")"},
      {"worker", &high,
       R"(2024-03-04T05:06:07.123456789Z ERROR job_id=job_99998 )"
       R"(queue_depth=599 duration=59999ms status=failed )"
       R"(detail="unrecoverable error")"},
      {"json-logger", &low,
       R"j(2024-03-04T05:06:07.123456789Z {"level":"INFO",)j"
       R"j("service":"event-processor","event_type":"user_action",)j"
       R"j("user":{"id":1000,"username":"alice","region":"us-east-1"},)j"
       R"j("action":"login","duration_ms":10,"success":true,)j"
       R"j("request":{"id":"00112233-4455-4677-8899-aabbccddeeff",)j"
       R"j("bytes_processed":100},"metadata":{"ip":"1.1.1.1",)j"
       R"j("version":"1.0.0","tags":["production","standard"]}})j"},
      {"json-logger", &high,
       R"j(2024-03-04T05:06:07.123456789Z {"level":"ERROR",)j"
       R"j("service":"notification-service","event_type":"validation_error",)j"
       R"j("user":{"id":99998,"username":"eve","region":"ap-southeast-1"},)j"
       R"j("action":"submit","duration_ms":1999,"success":false,)j"
       R"j("error":{"message":"upstream service unavailable",)j"
       R"j("code":5998,"retry_count":4},"metadata":{"ip":"254.254.254.254",)j"
       R"j("version":"1.0.0","tags":["production","critical"]}})j"},
  };
  // The UUID in the low JSON line comes from bytes 0x00, 0x11, 0x22 and so on. Byte 6 changes from
  // 0x66 to 0x46 for the version, which gives "4677"; byte 8 is 0x88 and already has its variant
  // bits.
  for (const auto& c : cases) EXPECT_EQ(generate_demo_line(c.container, kTime, *c.rng), c.line);
}

// Passes kind and level directly, so no draw is spent on the level and both sources reach the Warn
// messages, which the lowest and highest draws above skip.
TEST(DemoLineExact, WorkerRetryCarriesItsAttempt) {
  EdgeRandom low(EdgeRandom::Edge::Low), high(EdgeRandom::Edge::High);
  EXPECT_EQ(generate_demo_line(DemoLineKind::Worker, DemoLevel::Warn, kTime, low),
            R"(2024-03-04T05:06:07.123456789Z WARN job_id=job_10000 )"
            R"(queue_depth=10 duration=5000ms status=retry )"
            R"(detail="attempt 1/5")");
  // The highest draw takes the last message, "backlog", and so never reaches a retry. The later
  // attempts, 2/5 to 4/5, are covered by the shape test.
  EXPECT_EQ(generate_demo_line(DemoLineKind::Worker, DemoLevel::Warn, kTime, high),
            R"(2024-03-04T05:06:07.123456789Z WARN job_id=job_99998 )"
            R"(queue_depth=599 duration=14999ms status=backlog )"
            R"(detail="queue depth increasing")");
}

}  // namespace demo_svc_line_test
}  // namespace quorvil
