// A fake Kubernetes API server for tests: HTTPS (Boost.Beast) on 127.0.0.1 at
// a random port, answering from scripted routes and keeping a journal of every
// request exactly as received.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvil::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as received: path and query
  std::string path;
  std::string query;                                         // without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;
  std::string client_cert_cn;  // common name of the client's certificate, if it sent one

  // Value of the first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// One piece of a chunked body: wait `delay` (and, when `gate` is set, until the test
// makes it ready), then send `data` as one chunk.
struct StreamStep {
  std::chrono::milliseconds delay{0};
  std::string data;
  std::shared_future<void> gate{};
};

enum class StreamEnd {
  Clean,          // the last chunk; the connection stays usable
  AbortMidChunk,  // announce a chunk, send half of it, close the connection
  HoldOpen,       // send nothing more until the client leaves
};

struct ScriptedReply {
  enum class Kind { Respond, Hang, Close, Stream };
  Kind kind = Kind::Respond;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<StreamStep> steps;
  StreamEnd end = StreamEnd::Clean;

  static ScriptedReply json(std::string body, int status = 200);
  // A Kubernetes Status object with this code, reason and message.
  static ScriptedReply status_error(int code, std::string reason, std::string message);
  // Reads the request, never answers; holds the connection until the client leaves.
  static ScriptedReply hang();
  // Closes the connection without answering.
  static ScriptedReply close();
  static ScriptedReply stream(std::vector<StreamStep> steps, StreamEnd end, int status = 200);
};

using Route = std::function<ScriptedReply(const RecordedRequest&)>;

struct FakeApiServerState;

struct FakeApiServerOptions {
  std::string cert_pem;  // server certificate (default: TestPki::shared().server)
  std::string key_pem;
  std::string client_ca_pem;  // when set, a client certificate signed by it is required
};

class FakeApiServer {
 public:
  FakeApiServer();
  explicit FakeApiServer(FakeApiServerOptions options);
  ~FakeApiServer();
  FakeApiServer(const FakeApiServer&) = delete;
  FakeApiServer& operator=(const FakeApiServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // https://127.0.0.1:<port>

  // Answers requests with this method and exact path (query ignored). Requests
  // without a route get a 404 Status.
  void route(const std::string& method, const std::string& path, Route route);
  void route(const std::string& method, const std::string& path, ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Streams and hanging requests whose client left before the reply was over
  // (held open, hanging, or in the middle of its pieces).
  std::size_t clients_left() const;
  bool wait_for_clients_left(std::size_t count, std::chrono::milliseconds timeout) const;
  std::size_t connections_accepted() const;
  // Streamed and hanging replies that have begun and are not over: their
  // connections are open. A client that drops a stream brings this down.
  std::size_t replies_in_flight() const;
  bool wait_for_replies_in_flight(std::size_t at_most, std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<FakeApiServerState> state_;
  std::uint16_t port_ = 0;
};

// {"kind":"NamespaceList","items":[{"metadata":{"name":...}}, ...]}
std::string namespace_list_json(const std::vector<std::string>& names);

}  // namespace quorvil::testing
