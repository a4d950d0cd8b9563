// The pod and container-log endpoints of a fake API server: per container a
// script of attach outcomes, and a kept log that answers a request's since-
// and tail-parameters the way the node does.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_api_server.h"

namespace quorvil::testing {

// One log request as the fake saw it.
struct LogRequest {
  std::string namespace_name;
  std::string pod;
  std::string container;
  std::map<std::string, std::string> params;  // decoded query parameters
  std::string query;                          // as received
  std::chrono::steady_clock::time_point at;   // when it arrived

  std::optional<std::string> param(const std::string& name) const;
};

// A container's log as the node keeps it: lines with their instants, in the
// order written. Safe to append from the test while the server serves it.
class ContainerLog {
 public:
  void append(std::int64_t unix_nanos, std::string text);
  // Appends lines already carrying their timestamp prefix.
  void append_timestamped(const std::vector<std::string>& lines);

  // The lines (timestamp prefix included) that a request with these
  // parameters gets: sinceTime or sinceSeconds keep the lines at or after that
  // instant, then tailLines keeps the last ones.
  std::vector<std::string> select(const LogRequest& request) const;
  std::size_t size() const;

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::int64_t, std::string>> lines_;  // instant, whole line
};

// What one log request gets.
struct LogAttach {
  std::function<ScriptedReply(const LogRequest&, const ContainerLog&)> make;

  static LogAttach reply(ScriptedReply reply);
  // 400: the container has not started yet.
  static LogAttach waiting_to_start(std::string reason = "ContainerCreating");
  // 400: there is no previous (terminated) instance of the container.
  static LogAttach no_previous();
  // 404: the pod is gone.
  static LogAttach pod_not_found();
  // No answer; the request hangs until the client leaves.
  static LogAttach hang();
  // A body made of these pieces, then `end`.
  static LogAttach body(std::vector<StreamStep> steps, StreamEnd end);
  // The kept log as this request selects it, at most `max_lines` of it, in
  // chunks of `lines_per_chunk` lines `chunk_delay` apart, then `end`.
  static LogAttach from_log(StreamEnd end,
                            std::size_t max_lines = std::numeric_limits<std::size_t>::max(),
                            std::size_t lines_per_chunk = 50,
                            std::chrono::milliseconds chunk_delay = std::chrono::milliseconds(0));
};

class FakePodLogs {
 public:
  explicit FakePodLogs(FakeApiServer& server);

  // Routes the pod's object and its log. An empty phase gives a pod without
  // a status.
  void add_pod(const std::string& ns, const std::string& pod, const std::string& phase = "Running");
  void set_phase(const std::string& ns, const std::string& pod, const std::string& phase);
  // Answers the pod's lookups with this instead of the pod object.
  void set_pod_reply(const std::string& ns, const std::string& pod,
                     std::optional<ScriptedReply> reply);

  // Outcomes of the container's next log requests, in order. When they are
  // used up, the fallback answers: by default the kept log, held open.
  void script(const std::string& ns, const std::string& pod, const std::string& container,
              std::vector<LogAttach> attaches);
  void set_fallback(const std::string& ns, const std::string& pod, const std::string& container,
                    LogAttach attach);
  ContainerLog& log(const std::string& ns, const std::string& pod, const std::string& container);

  // The container's log requests so far, in arrival order.
  std::vector<LogRequest> attaches(const std::string& ns, const std::string& pod,
                                   const std::string& container) const;
  bool wait_for_attaches(const std::string& ns, const std::string& pod,
                         const std::string& container, std::size_t count,
                         std::chrono::milliseconds timeout) const;
  std::size_t pod_lookups(const std::string& ns, const std::string& pod) const;
  bool wait_for_pod_lookups(const std::string& ns, const std::string& pod, std::size_t count,
                            std::chrono::milliseconds timeout) const;

  struct State;

 private:
  FakeApiServer& server_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvil::testing
