// Index: Kind and level, Time text, Value tables, JSON events, Messages of the other kinds,
// The line.
#include "sources/demo/demo_svc_line.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <iterator>

namespace quorvil {

namespace {

// The match is case-sensitive and may fall anywhere in the name.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

using Buffer = fmt::memory_buffer;

}  // namespace

// [SECTION] Kind and level

DemoLineKind demo_line_kind(std::string_view container) {
  // The order of the tests settles names that match several: "json-api" is a JSON logger, and
  // "postgres-api" counts as HTTP because "api" is tried before "postgres". Names that match
  // nothing, such as "grafana" or "controller", end as Component.
  if (contains(container, "json")) return DemoLineKind::JsonEvent;
  if (contains(container, "api") || contains(container, "nginx")) return DemoLineKind::HttpAccess;
  if (contains(container, "postgres") || contains(container, "database"))
    return DemoLineKind::Database;
  if (contains(container, "redis") || contains(container, "cache")) return DemoLineKind::Cache;
  if (contains(container, "worker")) return DemoLineKind::Worker;
  return DemoLineKind::Component;
}

DemoLevel draw_demo_level(DemoRandom& rng) {
  // The weights add up to 100, so they read as percentages. pick_weighted returns an index into
  // kLevels, so both arrays must keep the same length and order.
  static constexpr unsigned kWeights[] = {70, 20, 10};
  static constexpr DemoLevel kLevels[] = {DemoLevel::Info, DemoLevel::Warn, DemoLevel::Error};
  return kLevels[pick_weighted(rng, kWeights)];
}

std::string_view demo_level_text(DemoLevel level) {
  switch (level) {
    case DemoLevel::Info:
      return "INFO";
    case DemoLevel::Warn:
      return "WARN";
    case DemoLevel::Error:
      return "ERROR";
  }
  // Reached only by a value outside the cases above.
  return "INFO";
}

// [SECTION] Time text

namespace {

// Fills the field from its last digit backwards, padding with zeros: 7 in width 2 gives "07". A
// value too wide loses its leading digits, so 123 in width 2 gives "23". Returns the position
// after the field, so that calls can be chained, and writes no terminator.
char* put_digits(char* p, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// Writes the 30 characters of the time text.
void append_time(Buffer& out, const DateTime& time) {
  const CivilTime c = time.civil();
  // The parts fill the array exactly: 10 for the date, 1 for T, 8 for the time, 1 for the point, 9
  // for the fraction, 1 for Z. A wider field needs a larger array.
  char text[30];
  // Four digits hold the years 0 to 9999.
  char* p = put_digits(text, static_cast<std::uint32_t>(c.year), 4);
  *p++ = '-';
  p = put_digits(p, c.month, 2);
  *p++ = '-';
  p = put_digits(p, c.day, 2);
  *p++ = 'T';
  p = put_digits(p, c.hour, 2);
  *p++ = ':';
  p = put_digits(p, c.minute, 2);
  *p++ = ':';
  p = put_digits(p, c.second, 2);
  *p++ = '.';
  // The padding keeps the decimal place: 15000000 nanoseconds must read .015000000, not .15.
  p = put_digits(p, c.nanosecond, 9);
  *p++ = 'Z';
  // Appended by range, as the array has no terminator.
  out.append(text, p);
}

}  // namespace

std::string demo_time_text(const DateTime& time) {
  Buffer out;
  append_time(out, time);
  return fmt::to_string(out);
}

// [SECTION] Value tables

namespace {

// One row is drawn as a whole, so its status and detail fit together. Database lines print `a` as
// the operation and component lines print it as the action; both print `b` as the status and `c`
// as the detail.
struct Triple {
  const char* a;
  const char* b;
  const char* c;
};
// `a` is printed as the status and `b` as the detail. A null `b` is handled by append_worker
// alone, so the cache tables must not hold one.
struct Pair {
  const char* a;
  const char* b;
};

// The texts in these tables go into the lines unescaped. A quote or backslash in one would break
// the JSON object or the quoted detail.
constexpr const char* kServices[] = {"event-processor", "data-pipeline", "notification-service"};
constexpr const char* kUsernames[] = {"alice", "bob", "charlie", "diana", "eve"};
constexpr const char* kRegions[] = {"us-east-1", "us-west-2", "eu-central-1", "ap-southeast-1"};
// Events, actions and messages are drawn separately, so any event may meet any action of its
// level.
constexpr const char* kErrorEvents[] = {"payment_failed", "sync_error", "validation_error"};
constexpr const char* kErrorActions[] = {"process", "validate", "submit"};
constexpr const char* kErrorMessages[] = {"connection timeout", "invalid payload",
                                          "upstream service unavailable"};
constexpr const char* kWarnEvents[] = {"rate_limited", "retry_attempt", "slow_response"};
constexpr const char* kWarnActions[] = {"fetch", "send", "query"};
constexpr const char* kWarnMessages[] = {"approaching rate limit", "retry attempt 2 of 3",
                                         "response time exceeded threshold"};
constexpr const char* kInfoEvents[] = {"user_action", "data_sync", "notification_sent"};
constexpr const char* kInfoActions[] = {"login", "update", "create", "delete", "view"};

constexpr const char* kHandlers[] = {"HttpRequestHandler", "ApiController", "RequestDispatcher"};
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
constexpr const char* kPaths[] = {
    "/api/v1/users",  "/api/v1/products",  "/api/v1/orders", "/api/v1/auth/login",
    "/api/v1/health", "/api/v2/analytics", "/metrics"};
// Statuses agree with the line's level: 5xx for errors, 4xx for warnings, 2xx and 304 for
// information.
constexpr int kErrorStatuses[] = {500, 502, 503, 504};
constexpr int kWarnStatuses[] = {400, 401, 403, 404, 429};
constexpr int kInfoStatuses[] = {200, 201, 204, 304};

constexpr const char* kTables[] = {"users", "orders", "products", "sessions", "events"};
constexpr Triple kDatabaseError[] = {{"query", "timeout", "exceeded 30s limit"},
                                     {"transaction", "deadlock", "rolling back"},
                                     {"connection", "exhausted", "pool limit reached"}};
constexpr Triple kDatabaseWarn[] = {{"query", "slow", "exceeds threshold"},
                                    {"connection", "high", "approaching limit 95/100"},
                                    {"index", "missing", "unoptimized query path"}};
constexpr Triple kDatabaseInfo[] = {{"checkpoint", "completed", "wrote 1024 buffers"},
                                    {"vacuum", "completed", "reclaimed space"},
                                    {"replication", "synced", "lag within threshold"}};

constexpr const char* kCacheOperations[] = {"GET", "SET", "DEL", "EXPIRE"};
constexpr Pair kCacheError[] = {{"error", "connection refused to upstream"},
                                {"oom", "out of memory, evicting keys"}};
constexpr Pair kCacheWarn[] = {{"degraded", "hit ratio below threshold"},
                               {"pressure", "memory usage high"}};
constexpr Pair kCacheInfo[] = {{"hit", "cache hit"}, {"miss", "cache miss, fetched from source"}};

constexpr Pair kWorkerError[] = {{"timeout", "exceeded time limit"},
                                 {"crashed", "panic in worker task"},
                                 {"failed", "unrecoverable error"}};
// The first warning's detail carries a drawn attempt number.
constexpr Pair kWorkerWarn[] = {{"retry", nullptr},
                                {"slow", "exceeds expected duration"},
                                {"backlog", "queue depth increasing"}};
constexpr Pair kWorkerInfo[] = {{"completed", "processed successfully"},
                                {"completed", "finished with result"}};

constexpr const char* kComponents[] = {"metrics", "config", "service", "health", "scheduler"};
constexpr Triple kComponentError[] = {{"connect", "failed", "external service unavailable"},
                                      {"process", "failed", "unexpected error in loop"},
                                      {"allocate", "failed", "resource limit exceeded"}};
constexpr Triple kComponentWarn[] = {{"load", "deprecated", "configuration value outdated"},
                                     {"monitor", "high", "CPU usage at 85%"},
                                     {"monitor", "low", "disk space at 15%"}};
constexpr Triple kComponentInfo[] = {{"start", "success", "service initialized"},
                                     {"check", "success", "health check passed"},
                                     {"publish", "success", "metrics sent to monitoring"},
                                     {"run", "success", "background task completed"}};

// Draws one entry from the table that fits the level. The array sizes are deduced, so the three
// tables may differ in length but must share an element type. The result refers into the table, so
// callers pass tables that outlive their use of it.
template <typename T, std::size_t E, std::size_t W, std::size_t I>
const T& by_level(DemoRandom& rng, DemoLevel level, const T (&error)[E], const T (&warn)[W],
                  const T (&info)[I]) {
  switch (level) {
    case DemoLevel::Error:
      return pick(rng, error);
    case DemoLevel::Warn:
      return pick(rng, warn);
    case DemoLevel::Info:
      // Information leaves the switch for the final draw, which also serves any value without a
      // case.
      break;
  }
  return pick(rng, info);
}

// [SECTION] JSON events

void append_json_event(Buffer& out, DemoLevel level, std::string_view level_text, DemoRandom& rng) {
  // The object is written in three pieces: common fields, a block for the level, then the
  // metadata. The first two end in a comma and only the last closes the object, so none is valid
  // JSON alone. Values are drawn into named variables first because C++ leaves the order of
  // evaluating arguments open; drawing inside the call could give different lines from the same
  // seed.
  const char* service = pick(rng, kServices);
  const char* event = nullptr;
  const char* action = nullptr;
  switch (level) {
    case DemoLevel::Error:
      event = pick(rng, kErrorEvents);
      action = pick(rng, kErrorActions);
      break;
    case DemoLevel::Warn:
      event = pick(rng, kWarnEvents);
      action = pick(rng, kWarnActions);
      break;
    case DemoLevel::Info:
      event = pick(rng, kInfoEvents);
      action = pick(rng, kInfoActions);
      break;
  }
  const auto user_id = rng.uniform_int(1000, 99999);
  const char* username = pick(rng, kUsernames);
  const char* region = pick(rng, kRegions);
  const auto duration = rng.uniform_int(10, 2000);
  auto it = std::back_inserter(out);
  // A doubled brace prints as one. This piece closes "user" but leaves the outer object open.
  it = fmt::format_to(
      it,
      FMT_COMPILE(R"({{"level":"{}","service":"{}","event_type":"{}","user":{{"id":{},)"
                  R"("username":"{}","region":"{}"}},"action":"{}","duration_ms":{},)"),
      level_text, service, event, user_id, username, region, action, duration);
  switch (level) {
    case DemoLevel::Error: {
      const char* message = pick(rng, kErrorMessages);
      const auto code = rng.uniform_int(5000, 5999);
      const auto retries = rng.uniform_int(0, 5);
      // With code 5012 and 2 retries this ends in "code":5012,"retry_count":2}, where the brace
      // closes "error" only.
      it = fmt::format_to(
          it,
          FMT_COMPILE(R"("success":false,"error":{{"message":"{}","code":{},"retry_count":{}}},)"),
          message, code, retries);
      break;
    }
    case DemoLevel::Warn: {
      const char* message = pick(rng, kWarnMessages);
      const auto threshold = rng.uniform_int(1000, 5000);
      // A warning still reports success as true; only the error block reports false.
      it = fmt::format_to(
          it, FMT_COMPILE(R"("success":true,"warning":{{"message":"{}","threshold":{}}},)"),
          message, threshold);
      break;
    }
    case DemoLevel::Info: {
      // Room for 32 hex digits and 4 hyphens, with no terminator; hence the explicit length when
      // it is printed.
      char id[36];
      const Uuid uuid = rng.uuid_v4();
      static constexpr char kHex[] = "0123456789abcdef";
      char* p = id;
      for (std::size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 groups. Each byte becomes
        // two digits, high half first: 0xA7 gives "a7".
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        *p++ = kHex[uuid.data[i] >> 4];
        *p++ = kHex[uuid.data[i] & 0x0f];
      }
      const auto bytes = rng.uniform_int(100, 50000);
      it = fmt::format_to(
          it, FMT_COMPILE(R"("success":true,"request":{{"id":"{}","bytes_processed":{}}},)"),
          std::string_view(id, sizeof id), bytes);
      break;
    }
  }
  const auto a = rng.uniform_int(1, 255);
  const auto b = rng.uniform_int(1, 255);
  const auto c = rng.uniform_int(1, 255);
  const auto d = rng.uniform_int(1, 255);
  const char* tags = level == DemoLevel::Error  ? "critical"
                     : level == DemoLevel::Warn ? "monitoring"
                                                : "standard";
  // The four closing braces in the format print as two: one ends "metadata", the other the whole
  // object.
  fmt::format_to(it,
                 FMT_COMPILE(R"("metadata":{{"ip":"{}.{}.{}.{}","version":"1.0.0",)"
                             R"("tags":["production","{}"]}}}})"),
                 a, b, c, d, tags);
}

// [SECTION] Messages of the other kinds

void append_http_access(Buffer& out, DemoLevel level, DemoRandom& rng) {
  const char* handler = pick(rng, kHandlers);
  const auto thread = rng.uniform_int(1, 100);
  const auto c1 = rng.uniform_int(0, 255);
  const auto c2 = rng.uniform_int(0, 255);
  // The last part starts at 1, so the client address never ends in .0.
  const auto c3 = rng.uniform_int(1, 255);
  const char* method = pick(rng, kMethods);
  const char* path = pick(rng, kPaths);
  // The status is the one field here that depends on the level.
  const int status = by_level(rng, level, kErrorStatuses, kWarnStatuses, kInfoStatuses);
  const auto duration = rng.uniform_int(10, 500);
  fmt::format_to(
      std::back_inserter(out),
      FMT_COMPILE("{} thread={} client=10.{}.{}.{} method={} path={} status={} duration={}ms"),
      handler, thread, c1, c2, c3, method, path, status, duration);
}

void append_database(Buffer& out, DemoLevel level, DemoRandom& rng) {
  const char* table = pick(rng, kTables);
  const Triple& t = by_level(rng, level, kDatabaseError, kDatabaseWarn, kDatabaseInfo);
  // Errors start at 30000 ms, in keeping with the "exceeded 30s limit" detail. The bands do not
  // overlap, so the duration alone tells the level.
  const auto duration = level == DemoLevel::Error  ? rng.uniform_int(30000, 60000)
                        : level == DemoLevel::Warn ? rng.uniform_int(2000, 5000)
                                                   : rng.uniform_int(50, 500);
  fmt::format_to(std::back_inserter(out),
                 FMT_COMPILE(R"(operation={} table={} duration={}ms status={} detail="{}")"), t.a,
                 table, duration, t.b, t.c);
}

void append_cache(Buffer& out, DemoLevel level, DemoRandom& rng) {
  // Drawn apart from the status, so a SET may be reported as a "hit".
  const char* operation = pick(rng, kCacheOperations);
  const auto key = rng.uniform_int(1000, 9999);
  const auto ttl = rng.uniform_int(1800, 7200);
  // The bands meet at 0.3 and 0.7. Two decimals are printed, so an error's 0.298 shows as 0.30.
  const double ratio = level == DemoLevel::Error  ? rng.uniform_real(0.0, 0.3)
                       : level == DemoLevel::Warn ? rng.uniform_real(0.3, 0.7)
                                                  : rng.uniform_real(0.7, 0.99);
  const Pair& p = by_level(rng, level, kCacheError, kCacheWarn, kCacheInfo);
  fmt::format_to(
      std::back_inserter(out),
      FMT_COMPILE(
          R"(operation={} key=user:session:{} ttl={}s hit_ratio={:.2f} status={} detail="{}")"),
      operation, key, ttl, ratio, p.a, p.b);
}

void append_worker(Buffer& out, DemoLevel level, DemoRandom& rng) {
  const auto job = rng.uniform_int(10000, 99999);
  const auto depth = rng.uniform_int(10, 600);
  // Work that goes wrong takes longer: information stays within 5000 ms, warnings within 15000,
  // and errors begin at 30000.
  const auto duration = level == DemoLevel::Error  ? rng.uniform_int(30000, 60000)
                        : level == DemoLevel::Warn ? rng.uniform_int(5000, 15000)
                                                   : rng.uniform_int(100, 5000);
  const Pair& p = by_level(rng, level, kWorkerError, kWorkerWarn, kWorkerInfo);
  // The format stops after the opening quote of the detail; the last statement of the function
  // closes it for both branches below.
  auto it = fmt::format_to(
      std::back_inserter(out),
      FMT_COMPILE(R"(job_id=job_{} queue_depth={} duration={}ms status={} detail=")"), job, depth,
      duration, p.a);
  if (p.b != nullptr) {
    it = fmt::format_to(it, FMT_COMPILE("{}"), p.b);
  } else {
    // Only the "retry" row gets here, giving for instance detail="attempt 3/5". It takes one more
    // draw than the other rows, which shifts whatever is drawn next from the same source.
    it = fmt::format_to(it, FMT_COMPILE("attempt {}/5"), rng.uniform_int(1, 5));
  }
  *it++ = '"';
}

void append_component(Buffer& out, DemoLevel level, DemoRandom& rng) {
  // The component is independent of the row, so "config" may report "CPU usage at 85%".
  const char* component = pick(rng, kComponents);
  const Triple& t = by_level(rng, level, kComponentError, kComponentWarn, kComponentInfo);
  fmt::format_to(std::back_inserter(out),
                 FMT_COMPILE(R"(component={} action={} status={} detail="{}")"), component, t.a,
                 t.b, t.c);
}

}  // namespace

// [SECTION] The line

std::string generate_demo_line(DemoLineKind kind, DemoLevel level, const DateTime& time,
                               DemoRandom& rng) {
  Buffer out;
  append_time(out, time);
  out.push_back(' ');
  const std::string_view level_text = demo_level_text(level);
  // JSON lines carry the level inside the object, so the text after the time is the object alone.
  // The other kinds put the level word between time and message.
  if (kind == DemoLineKind::JsonEvent) {
    append_json_event(out, level, level_text, rng);
    return fmt::to_string(out);
  }
  out.append(level_text);
  out.push_back(' ');
  switch (kind) {
    case DemoLineKind::HttpAccess:
      append_http_access(out, level, rng);
      break;
    case DemoLineKind::Database:
      append_database(out, level, rng);
      break;
    case DemoLineKind::Cache:
      append_cache(out, level, rng);
      break;
    case DemoLineKind::Worker:
      append_worker(out, level, rng);
      break;
    case DemoLineKind::Component:
    // JSON events have already returned above; the label only completes the switch.
    case DemoLineKind::JsonEvent:
      append_component(out, level, rng);
      break;
  }
  return fmt::to_string(out);
}

std::string generate_demo_line(std::string_view container, const DateTime& time, DemoRandom& rng) {
  const DemoLevel level = draw_demo_level(rng);
  return generate_demo_line(demo_line_kind(container), level, time, rng);
}

}  // namespace quorvil
