// Index: ContainerLog, LogAttach, State, FakePodLogs.
#include "support/fake_pod_logs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>

#include "support/log_content.h"

namespace quorvil::testing {
namespace {

// A '+' becomes a blank and "%41" becomes "A". An escape cut off at the end, such as "%4", fails
// the length test and is copied as it stands, while a pair that is not hex, such as "%zz", makes
// stoi throw.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an encoded "%26" inside a value does not end its pair.
// A key without '=' maps to an empty string and a repeated key keeps its last value: "a=1&b&a=2"
// gives a = "2" and b = "".
std::map<std::string, std::string> decode_query(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    out[percent_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// "2024-05-01T10:00:00Z" as nanoseconds since the epoch; none for other forms.
std::optional<std::int64_t> parse_since_time(const std::string& text) {
  std::tm tm{};
  char zone = 0;
  // All seven conversions must succeed, the last being the character right after the seconds.
  // "10:00:00.5Z" puts '.' there and so gives none, which select() then treats as no lower bound.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0. timegm reads the fields as UTC whatever the
  // machine's time zone, so the form shown above becomes 1714557600 seconds before the scaling.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm)) * 1'000'000'000;
}

ScriptedReply status_for(int code, const std::string& reason, const std::string& message) {
  return ScriptedReply::status_error(code, reason, message);
}

}  // namespace

std::optional<std::string> LogRequest::param(const std::string& name) const {
  const auto it = params.find(name);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// [SECTION] ContainerLog

void ContainerLog::append(std::int64_t unix_nanos, std::string text) {
  std::lock_guard lock(m_);
  lines_.emplace_back(unix_nanos, timestamped(unix_nanos, text));
}

void ContainerLog::append_timestamped(const std::vector<std::string>& lines) {
  std::lock_guard lock(m_);
  for (const auto& line : lines) {
    std::tm tm{};
    unsigned long fraction = 0;
    // The fraction is read as a plain count of nanoseconds, so lines need the nine-digit form that
    // kube_timestamp writes: ".000000001" adds 1. The instant only serves the since-filter; the
    // line itself is stored unchanged.
    std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%9luZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &fraction);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    lines_.emplace_back(static_cast<std::int64_t>(timegm(&tm)) * 1'000'000'000 +
                            static_cast<std::int64_t>(fraction),
                        line);
  }
}

std::vector<std::string> ContainerLog::select(const LogRequest& request) const {
  std::optional<std::int64_t> from;
  if (auto t = request.param("sinceTime")) from = parse_since_time(*t);
  // Assigned last, so sinceSeconds wins when a request carries both parameters. It counts back
  // from the real clock, so lines meant to fall inside the window need instants near
  // unix_nanos_now().
  if (auto s = request.param("sinceSeconds"))
    from = unix_nanos_now() - std::stoll(*s) * 1'000'000'000;
  std::vector<std::string> out;
  {
    std::lock_guard lock(m_);
    for (const auto& [at, line] : lines_) {
      if (!from || at >= *from) out.push_back(line);
    }
  }
  if (auto tail = request.param("tailLines")) {
    const auto keep = static_cast<std::size_t>(std::stoull(*tail));
    // Drops from the front: five selected lines with tailLines=2 lose the first three. Zero leaves
    // nothing, and a number above the count keeps them all.
    if (out.size() > keep) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(keep));
  }
  return out;
}

std::size_t ContainerLog::size() const {
  std::lock_guard lock(m_);
  return lines_.size();
}

// [SECTION] LogAttach

LogAttach LogAttach::reply(ScriptedReply reply) {
  // The reply is captured by value and copied out on each call, so one attach can answer
  // repeatedly, as a fallback has to.
  return {[reply](const LogRequest&, const ContainerLog&) { return reply; }};
}

LogAttach LogAttach::waiting_to_start(std::string reason) {
  // The names in the message come from the request being answered, so the same attach fits
  // whichever container it is scripted for.
  return {[reason](const LogRequest& r, const ContainerLog&) {
    return status_for(400, "BadRequest",
                      fmt::format("container \"{}\" in pod \"{}\" is waiting to start: {}",
                                  r.container, r.pod, reason));
  }};
}

LogAttach LogAttach::no_previous() {
  return {[](const LogRequest& r, const ContainerLog&) {
    return status_for(400, "BadRequest",
                      fmt::format("previous terminated container \"{}\" in pod \"{}\" not found",
                                  r.container, r.pod));
  }};
}

LogAttach LogAttach::pod_not_found() {
  return {[](const LogRequest& r, const ContainerLog&) {
    return status_for(404, "NotFound", fmt::format("pods \"{}\" not found", r.pod));
  }};
}

LogAttach LogAttach::hang() {
  return reply(ScriptedReply::hang());
}

LogAttach LogAttach::body(std::vector<StreamStep> steps, StreamEnd end) {
  return reply(ScriptedReply::stream(std::move(steps), end));
}

LogAttach LogAttach::from_log(StreamEnd end, std::size_t max_lines, std::size_t lines_per_chunk,
                              std::chrono::milliseconds chunk_delay) {
  return {[=](const LogRequest& r, const ContainerLog& log) {
    // The log is read once, when the request is answered. Lines appended later do not join this
    // response, even when `end` holds it open; a new request is needed to see them.
    auto lines = log.select(r);
    // Applied after the request's own since and tail selection, and keeps the earliest of those
    // lines.
    if (lines.size() > max_lines) lines.resize(max_lines);
    std::vector<StreamStep> steps;
    // With 50 lines per chunk, 120 lines become steps of 50, 50 and 20. The chunk size must be at
    // least 1 or the loop would not advance. An empty selection gives no steps, only `end`.
    for (std::size_t at = 0; at < lines.size(); at += lines_per_chunk) {
      std::string data;
      for (std::size_t i = at; i < std::min(lines.size(), at + lines_per_chunk); ++i)
        data += lines[i] + "\n";
      steps.push_back({chunk_delay, std::move(data)});
    }
    return ScriptedReply::stream(std::move(steps), end);
  }};
}

// [SECTION] State

struct FakePodLogs::State {
  // The script, fallback and journal are guarded by State::m. The log has its own mutex, so it can
  // be appended to and read without that lock.
  struct Container {
    std::deque<LogAttach> script;
    LogAttach fallback = LogAttach::from_log(StreamEnd::HoldOpen);
    ContainerLog log;
    std::vector<LogRequest> journal;
  };
  struct Pod {
    std::string phase;
    std::optional<ScriptedReply> reply;
    std::size_t lookups = 0;
    std::map<std::string, std::unique_ptr<Container>> containers;
  };

  mutable std::mutex m;
  // Shared by the waiters for log requests and for pod lookups of all pods, so changes use
  // notify_all and each waiter checks its own count again.
  mutable std::condition_variable cv;
  std::map<std::pair<std::string, std::string>, Pod> pods;

  // Neither this nor container() locks: the caller must already hold m, which is not recursive.
  // Both create a missing entry, so a test can script or fill a container before its pod is routed
  // or requested.
  Pod& pod(const std::string& ns, const std::string& name) { return pods[{ns, name}]; }
  Container& container(const std::string& ns, const std::string& pod_name,
                       const std::string& name) {
    auto& slot = pod(ns, pod_name).containers[name];
    if (!slot) slot = std::make_unique<Container>();
    return *slot;
  }

  ScriptedReply answer_pod(const std::string& ns, const std::string& name) {
    std::lock_guard lock(m);
    Pod& p = pod(ns, name);
    // Counted before the reply is chosen, so lookups answered by a set reply count as well.
    ++p.lookups;
    cv.notify_all();
    if (p.reply) return *p.reply;
    nlohmann::json object = {
        {"kind", "Pod"}, {"apiVersion", "v1"}, {"metadata", {{"name", name}, {"namespace", ns}}}};
    if (!p.phase.empty()) object["status"] = {{"phase", p.phase}};
    return ScriptedReply::json(object.dump());
  }

  ScriptedReply answer_log(const std::string& ns, const std::string& pod_name,
                           const RecordedRequest& rec) {
    LogRequest request{
        ns, pod_name, "", decode_query(rec.query), rec.query, std::chrono::steady_clock::now()};
    // The container is known only once the query is decoded. A request that names none is filed
    // under the empty name, with a script, log and journal of its own.
    request.container = request.param("container").value_or("");
    LogAttach attach;
    Container* c = nullptr;
    {
      std::lock_guard lock(m);
      c = &container(ns, pod_name, request.container);
      // Recorded before the answer is made, so wait_for_attaches can return while the response is
      // still being built.
      c->journal.push_back(request);
      cv.notify_all();
      if (c->script.empty()) {
        // The fallback is copied because it must serve again, while a scripted attach is moved out
        // and popped so that it serves exactly one request.
        attach = c->fallback;
      } else {
        attach = std::move(c->script.front());
        c->script.pop_front();
      }
    }
    // The container outlives the server's use of it; its log locks itself.
    return attach.make(request, c->log);
  }
};

// [SECTION] FakePodLogs

FakePodLogs::FakePodLogs(FakeApiServer& server)
    : server_(server), state_(std::make_shared<State>()) {}

// Only the phase is written, so scripts, logs and replies set earlier for this pod stay. The phase
// is stored before the routes exist, so the first lookup already sees it.
void FakePodLogs::add_pod(const std::string& ns, const std::string& pod, const std::string& phase) {
  {
    std::lock_guard lock(state_->m);
    state_->pod(ns, pod).phase = phase;
  }
  const std::string path = "/api/v1/namespaces/" + ns + "/pods/" + pod;
  // The routes hold the state, so they never outlive what they answer from.
  server_.route("GET", path,
                [s = state_, ns, pod](const RecordedRequest&) { return s->answer_pod(ns, pod); });
  server_.route("GET", path + "/log", [s = state_, ns, pod](const RecordedRequest& r) {
    return s->answer_log(ns, pod, r);
  });
}

// Changes what later lookups report but adds no route; add_pod does that.
void FakePodLogs::set_phase(const std::string& ns, const std::string& pod,
                            const std::string& phase) {
  std::lock_guard lock(state_->m);
  state_->pod(ns, pod).phase = phase;
}

void FakePodLogs::set_pod_reply(const std::string& ns, const std::string& pod,
                                std::optional<ScriptedReply> reply) {
  std::lock_guard lock(state_->m);
  // Stays in force for every later lookup until it is replaced; passing none brings the pod object
  // back. Log requests are not affected.
  state_->pod(ns, pod).reply = std::move(reply);
}

void FakePodLogs::script(const std::string& ns, const std::string& pod,
                         const std::string& container, std::vector<LogAttach> attaches) {
  std::lock_guard lock(state_->m);
  auto& c = state_->container(ns, pod, container);
  // Appended behind outcomes that are still unused, so a second call extends the script and does
  // not replace it.
  for (auto& a : attaches) c.script.push_back(std::move(a));
}

void FakePodLogs::set_fallback(const std::string& ns, const std::string& pod,
                               const std::string& container, LogAttach attach) {
  std::lock_guard lock(state_->m);
  state_->container(ns, pod, container).fallback = std::move(attach);
}

ContainerLog& FakePodLogs::log(const std::string& ns, const std::string& pod,
                               const std::string& container) {
  std::lock_guard lock(state_->m);
  // The reference is used after the lock is released. That works because containers are held by
  // pointer and not removed, and the log locks itself. It stays valid as long as the state does.
  return state_->container(ns, pod, container).log;
}

std::vector<LogRequest> FakePodLogs::attaches(const std::string& ns, const std::string& pod,
                                              const std::string& container) const {
  std::lock_guard lock(state_->m);
  return state_->container(ns, pod, container).journal;
}

bool FakePodLogs::wait_for_attaches(const std::string& ns, const std::string& pod,
                                    const std::string& container, std::size_t count,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  auto& c = state_->container(ns, pod, container);
  // Counts requests since the container's entry was made, not since this call, so it returns at
  // once when enough have already arrived. Waiting releases the mutex, which lets answer_log add
  // to the journal. False means the timeout passed first.
  return state_->cv.wait_for(lock, timeout, [&] { return c.journal.size() >= count; });
}

std::size_t FakePodLogs::pod_lookups(const std::string& ns, const std::string& pod) const {
  std::lock_guard lock(state_->m);
  return state_->pod(ns, pod).lookups;
}

bool FakePodLogs::wait_for_pod_lookups(const std::string& ns, const std::string& pod,
                                       std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  auto& p = state_->pod(ns, pod);
  // The reference survives the wait although other pods may be added meanwhile, because inserting
  // into a std::map does not move its elements.
  return state_->cv.wait_for(lock, timeout, [&] { return p.lookups >= count; });
}

}  // namespace quorvil::testing
