// The HTTP engine against the fake API server over real TLS on loopback.
//
// Index: Whole requests, TLS, Streams, Time-outs, Proxies, Shutdown.
#include "sources/http/http_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "support/connect_proxy.h"
#include "support/fake_api_server.h"
#include "support/run_async.h"
#include "support/test_certs.h"

namespace quorvil {
namespace http_engine_test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::run_async;
using testing::ScriptedReply;
using testing::StreamEnd;
using testing::StreamStep;
using testing::TestPki;

// Drives the engine the way a client program does and checks what comes back: a whole response,
// the lines of a stream, or an error text. The usual path is to script a reply under a route,
// build a request with request_to, then run it through fetch for a whole response, or open a
// stream that read_all or a test's own coroutine drains. The server's records then show what
// reached it. Routes must be set before the request goes out. Where the moment between a posted
// result and its handler matters, line waits run on HeldWork through HeldExecutor, and the test
// thread pumps them.
HttpRequest request_to(const FakeApiServer& server, const std::string& target) {
  HttpRequest r;
  r.url = server.url() + target;
  r.tls.ca_pem = TestPki::shared().ca.cert_pem;
  return r;
}

// Blocks the test thread until the engine has answered, so the server's records can be read
// straight after it. An HTTP error status still counts as a response here; the result is an error
// when the exchange itself failed.
Result<HttpResponse> fetch(HttpEngine& engine, HttpRequest req) {
  return run_async(engine.handle().request(std::move(req)));
}

// Opens a stream and reads it to its end: the lines, then the end's error text
// ("" for a clean end).
struct StreamOutcome {
  std::vector<std::string> lines;
  std::vector<std::string> unterminated;  // lines the stream marked as cut short by the end
  std::string end_error;
  long status = 0;
};

// The handle and the request are taken by value, so the coroutine's frame owns them across its
// suspensions and callers may pass temporaries.
asio::awaitable<StreamOutcome> read_all(HttpEngineHandle engine, HttpRequest req) {
  StreamOutcome out;
  auto opened = co_await engine.open_stream(std::move(req));
  // When opening fails, status stays 0 and no line is present, which tells this apart from a
  // stream that opened and broke later.
  if (!opened) {
    out.end_error = opened.error().message();
    co_return out;
  }
  out.status = opened->status();
  for (;;) {
    // A line wait has three outcomes: an error, an empty optional for a clean end, or a line. The
    // error has to be ruled out before the optional inside is looked at.
    auto line = co_await opened->next_line();
    if (!line) {
      out.end_error = line.error().message();
      break;
    }
    if (!*line) break;
    out.lines.push_back(**line);
    // The mark speaks of the line just delivered, so it is read before the next wait can change
    // it.
    if (opened->last_line_unterminated()) out.unterminated.push_back(**line);
  }
  co_return out;
}

// Work posted to a HeldExecutor waits here until the test runs it, so a test decides
// what happens between a completion being posted and its handler running.
class HeldWork {
 public:
  void push(std::function<void()> f) {
    {
      std::lock_guard lock(m_);
      queue_.push_back(std::move(f));
    }
    // Notifying after the lock is released lets the woken waiter take the mutex without blocking
    // on this thread.
    cv_.notify_all();
  }
  // Waits until something is queued; false if nothing came within `limit`.
  bool wait_for_work(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(m_);
    // The predicate covers work that was queued before the wait began, as well as spurious
    // wake-ups.
    return cv_.wait_for(lock, limit, [&] { return !queue_.empty(); });
  }
  // Runs what is queued now, on the calling thread.
  void run() {
    // The queue is swapped out under the lock and run outside it, because a handler may push more
    // work, and push takes the same non-recursive mutex. Work pushed meanwhile stays queued for
    // the next run.
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(m_);
      now.swap(queue_);
    }
    for (auto& f : now) f();
  }
  asio::execution_context& context() { return context_; }

 private:
  // Declared first, so it is destroyed last: handlers still queued at the end are destroyed while
  // the context their executors refer to exists.
  asio::execution_context context_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// A minimal Asio executor that queues work instead of running it. Copies share one HeldWork
// through a plain pointer, so that object must outlive the executors and the handlers bound to
// them.
class HeldExecutor {
 public:
  explicit HeldExecutor(HeldWork& work) : work_(&work) {}
  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return work_->context();
  }
  // Promises Asio that execute does not run the function inside the call. The tests rest on this:
  // a completion stays queued until the test thread runs it.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  // The property already holds for this type, so requiring it gives back an equal executor.
  HeldExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  template <typename F>
  void execute(F f) const {
    // std::function needs a copyable target, while Asio's handlers may be move-only. Holding the
    // handler in a shared_ptr makes the lambda copyable. The call moves from the handler, so it
    // may run once; HeldWork::run drops its batch after one pass.
    auto shared = std::make_shared<F>(std::move(f));
    work_->push([shared] { (std::move(*shared))(); });
  }
  // Two executors are equal when they feed the same queue, whichever copy they are.
  friend bool operator==(const HeldExecutor& a, const HeldExecutor& b) noexcept {
    return a.work_ == b.work_;
  }
  friend bool operator!=(const HeldExecutor& a, const HeldExecutor& b) noexcept {
    return a.work_ != b.work_;
  }

 private:
  HeldWork* work_;
};

using LineSlot = std::shared_ptr<std::optional<HttpLineStream::LineResult>>;

// Starts a line wait whose handler runs on `held` and may be cancelled through `slot`.
LineSlot start_held_wait(HttpLineStream& stream, HeldWork& held,
                         asio::cancellation_slot slot = {}) {
  // Shared by the handler and the test, so it lives as long as either needs it. The outer optional
  // stays empty while the wait is pending; a finished wait fills it, even with an error or the
  // end.
  auto out = std::make_shared<std::optional<HttpLineStream::LineResult>>();
  // With the default slot nothing is connected and the wait can't be cancelled. The executor
  // binding sends the handler to the held queue, so the result is stored only when the test runs
  // that queue.
  stream.async_next_line(asio::bind_cancellation_slot(
      slot, asio::bind_executor(HeldExecutor(held),
                                [out](HttpLineStream::LineResult r) { *out = std::move(r); })));
  return out;
}

// Runs the held work until the wait has its result; false if it never came.
bool finish_held_wait(HeldWork& held, const LineSlot& wait) {
  // One wait may need more than one piece of held work before its handler has run, hence the loop.
  // The handler runs on this same thread, so the slot needs no lock.
  while (!*wait) {
    if (!held.wait_for_work()) return false;
    held.run();
  }
  return true;
}

// Flattens the three outcomes of a wait into one string, so a test can compare them with a single
// EXPECT_EQ that prints well on failure.
std::string line_text(const HttpLineStream::LineResult& r) {
  if (!r) return "error: " + r.error().message();
  return *r ? **r : "<end>";
}

// [SECTION] Whole requests

TEST(HttpEngine, RequestCarriesHeadersAndReturnsTheResponse) {
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces", ScriptedReply::json(R"({"items":[]})"));
  HttpEngine engine;
  // The route was registered without the query, so this also shows that the server matches on the
  // path alone and records the query apart.
  auto req = request_to(server, "/api/v1/namespaces?limit=5");
  req.headers = {"Authorization: Bearer secret-token", "Accept: application/json"};
  auto res = fetch(engine, req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"items":[]})");
  const auto ct = std::find_if(res->headers.begin(), res->headers.end(),
                               [](const auto& h) { return h.first == "Content-Type"; });
  ASSERT_NE(ct, res->headers.end());
  EXPECT_EQ(ct->second, "application/json");

  const auto seen = server.requests();
  // An assertion, not an expectation, since the lines below index the first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/v1/namespaces");
  EXPECT_EQ(seen[0].query, "limit=5");
  // The header went out as "Authorization" and is looked up in lower case here: the server's
  // lookup ignores case, whereas the search in the response above compares the name exactly.
  EXPECT_EQ(seen[0].header("authorization"), "Bearer secret-token");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
}

TEST(HttpEngine, ErrorStatusesAreResponsesAndBasicAuthIsSent) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::status_error(403, "Forbidden", "no"));
  HttpEngine engine;
  auto req = request_to(server, "/x");
  req.basic_user = "alice";
  // The colon inside the password is deliberate. Basic credentials are split at the first colon,
  // so "alice:pa:ss" must be encoded whole, which gives YWxpY2U6cGE6c3M=.
  req.basic_password = "pa:ss";
  auto res = fetch(engine, req);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->status, 403);
  EXPECT_NE(res->body.find("\"code\":403"), std::string::npos);
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Basic YWxpY2U6cGE6c3M=");
}

TEST(HttpEngine, ConnectionsAreReused) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::json("{}"));
  HttpEngine engine;
  // Each fetch ends before the next begins and the TLS settings are the same, so the second and
  // third requests can take over the first one's connection.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(engine, request_to(server, "/x")));
  EXPECT_EQ(server.connections_accepted(), 1u);
}

TEST(HttpEngine, ClosedConnectionIsAnError) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::close());
  HttpEngine engine;
  auto res = fetch(engine, request_to(server, "/x"));
  ASSERT_FALSE(res);
  // Pins only that there is some text to show, not its wording.
  EXPECT_FALSE(res.error().message().empty());
}

// [SECTION] TLS

TEST(HttpEngine, TlsVerification) {
  const auto& pki = TestPki::shared();
  struct Case {
    const char* name;
    testing::CertKey server_cert;
    std::string ca;
    bool insecure;
    std::string server_name;
    // Serves twice: as the expected outcome of the fetch and, below, as whether a request may have
    // reached the server at all.
    bool ok;
  } cases[] = {
      {"trusted CA", pki.server, pki.ca.cert_pem, false, "", true},
      {"unknown CA", pki.rogue_server, pki.ca.cert_pem, false, "", false},
      {"other CA only", pki.server, pki.other_ca.cert_pem, false, "", false},
      {"insecure skips verification", pki.rogue_server, pki.ca.cert_pem, true, "", true},
      {"name mismatch", pki.named_server, pki.ca.cert_pem, false, "", false},
      {"server name", pki.named_server, pki.ca.cert_pem, false, "api.cluster.test", true},
      {"wrong server name", pki.server, pki.ca.cert_pem, false, "api.cluster.test", false},
  };
  HttpEngine engine;
  for (const auto& c : cases) {
    // A new server per case, because the certificate is given at construction. The third field is
    // the CA for client certificates, which ClientCertificate sets and this test leaves out.
    FakeApiServer server({c.server_cert.cert_pem, c.server_cert.key_pem, ""});
    server.route("GET", "/x", ScriptedReply::json("{}"));
    auto req = request_to(server, "/x");
    req.tls.ca_pem = c.ca;
    req.tls.insecure_skip_verify = c.insecure;
    req.tls.server_name = c.server_name;
    auto res = fetch(engine, req);
    // The conditional keeps error() from being called on a result that holds a response.
    EXPECT_EQ(res.ok(), c.ok) << c.name << ": " << (res ? "" : res.error().message());
    // A failed verification must stop the exchange before the request is sent, or headers such as
    // a bearer token would reach a server whose identity was not established.
    EXPECT_EQ(server.requests().size(), c.ok ? 1u : 0u) << c.name;
  }
}

TEST(HttpEngine, ClientCertificate) {
  const auto& pki = TestPki::shared();
  FakeApiServer server({pki.server.cert_pem, pki.server.key_pem, pki.ca.cert_pem});
  server.route("GET", "/x", ScriptedReply::json("{}"));
  HttpEngine engine;
  // This server demands a client certificate, so a request without one fails. The count of one
  // further down shows that this attempt was not recorded as a request.
  EXPECT_FALSE(fetch(engine, request_to(server, "/x")));

  auto req = request_to(server, "/x");
  req.tls.client_cert_pem = pki.client.cert_pem;
  req.tls.client_key_pem = pki.client.key_pem;
  auto res = fetch(engine, req);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].client_cert_cn, "test-user");
}

// [SECTION] Streams

TEST(HttpEngine, StreamSplitsLines) {
  FakeApiServer server;
  server.route("GET", "/log",
               ScriptedReply::stream(
                   {{0ms, "one\r\ntw"}, {20ms, "o\n"}, {0ms, "three\r\r\n\nfour"}, {10ms, "-end"}},
                   StreamEnd::Clean));
  HttpEngine engine;
  auto out = run_async(read_all(engine.handle(), request_to(server, "/log")));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.end_error, "");
  // Traced through the chunks: "one\r\n" loses its line ending; "tw" and "o\n" join into "two";
  // "three\r\r\n" loses just the one carriage return next to the newline and keeps the other; the
  // bare newline gives an empty line; "four" and "-end" join, and the clean end delivers them
  // though no newline came.
  EXPECT_EQ(out.lines, (std::vector<std::string>{"one", "two", "three\r", "", "four-end"}));
}

TEST(HttpEngine, StreamMarksALastLineThatTheBodyCutShort) {
  const struct {
    const char* name;
    std::vector<StreamStep> steps;
    StreamEnd end;
    std::vector<std::string> lines;
    // Expected to be a subset of lines: a piece cut short by a clean end is delivered and marked.
    // For "a\nb" then "c" that is "bc". After "a\r" the carriage return is dropped, yet the line
    // is still marked, as no newline came.
    std::vector<std::string> unterminated;
  } cases[] = {
      {"whole lines", {{0ms, "a\nb\n"}}, StreamEnd::Clean, {"a", "b"}, {}},
      {"cut inside the last line",
       {{0ms, "a\nb"}, {5ms, "c"}},
       StreamEnd::Clean,
       {"a", "bc"},
       {"bc"}},
      {"cut after a carriage return", {{0ms, "a\r"}}, StreamEnd::Clean, {"a"}, {"a"}},
      {"nothing but a piece",
       {{0ms, "2026-12-17T0"}},
       StreamEnd::Clean,
       {"2026-12-17T0"},
       {"2026-12-17T0"}},
      // A broken transfer loses its piece; the lines before it are whole.
      {"broken", {{0ms, "a\nb"}}, StreamEnd::AbortMidChunk, {"a"}, {}},
  };
  FakeApiServer server;
  HttpEngine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Registering the same method and path again replaces the previous case's reply, so one server
    // can serve the whole table.
    server.route("GET", "/log", ScriptedReply::stream(c.steps, c.end));
    auto out = run_async(read_all(engine.handle(), request_to(server, "/log")));
    EXPECT_EQ(out.lines, c.lines);
    EXPECT_EQ(out.unterminated, c.unterminated);
  }
}

TEST(HttpEngine, StreamBrokenMidChunkDeliversLinesThenError) {
  FakeApiServer server;
  // Both lines are whole; what breaks is the transfer's framing. The stream must hand out what it
  // had received before it reports the failure.
  server.route("GET", "/log", ScriptedReply::stream({{0ms, "a\nb\n"}}, StreamEnd::AbortMidChunk));
  HttpEngine engine;
  auto out = run_async(read_all(engine.handle(), request_to(server, "/log")));
  EXPECT_EQ(out.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(out.end_error, "");
}

TEST(HttpEngine, StreamWithErrorStatusCarriesItsBody) {
  FakeApiServer server;
  server.route("GET", "/log",
               ScriptedReply::status_error(400, "BadRequest", "container not found"));
  HttpEngine engine;
  auto out = run_async(read_all(engine.handle(), request_to(server, "/log")));
  // An error status does not make the opening fail. The caller sees the status and reads the
  // server's explanation as ordinary lines, here a single one because the JSON body has no newline
  // inside.
  EXPECT_EQ(out.status, 400);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_NE(out.lines[0].find("container not found"), std::string::npos);
}

TEST(HttpEngine, SlowConsumerPausesTheTransferWithoutLosingLines) {
  // 40 chunks of 100 lines make 4000 lines of 68 to 71 bytes, about 283 kB in all. That is far
  // above the peak allowed below, so a transfer that was not held back while the reader lagged
  // could exceed it.
  std::vector<StreamStep> steps;
  std::string expected_last;
  for (int chunk = 0; chunk < 40; ++chunk) {
    std::string data;
    for (int i = 0; i < 100; ++i)
      data += "line " + std::to_string(chunk * 100 + i) + " " + std::string(60, 'x') + "\n";
    steps.push_back({0ms, data});
  }
  FakeApiServer server;
  server.route("GET", "/log", ScriptedReply::stream(steps, StreamEnd::Clean));
  HttpEngine engine;
  auto req = request_to(server, "/log");
  // Room for some 57 of these lines, well under one chunk of 100, so the limit is reached early
  // and often.
  req.stream_buffer_limit = 4096;
  // The lambda captures nothing and takes its arguments by value, so the coroutine depends on no
  // object outside its own frame.
  auto task = [](HttpEngineHandle h,
                 HttpRequest r) -> asio::awaitable<std::pair<int, std::size_t>> {
    auto s = co_await h.open_stream(std::move(r));
    if (!s) co_return std::pair{-1, std::size_t{0}};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    int n = 0;
    for (;;) {
      auto line = co_await s->next_line();
      // A failure and a clean end leave the loop alike; a transfer that broke early shows as a
      // count below 4000.
      if (!line || !*line) break;
      if (**line != "line " + std::to_string(n) + " " + std::string(60, 'x'))
        co_return std::pair{-2 - n, s->peak_buffered_bytes()};
      ++n;
      // Eight pauses of 5 ms over the 4000 lines. They let the server run ahead of the reader, so
      // the buffer fills and the transfer has to pause and resume.
      if (n % 500 == 0) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    co_return std::pair{n, s->peak_buffered_bytes()};
  };
  const auto [count, peak] = run_async(task(engine.handle(), req));
  EXPECT_EQ(count, 4000);
  // The bound plus at most one delivery from curl.
  EXPECT_LE(peak, 4096u + 64u * 1024u);
  // Shows that the peak is measured at all; a counter stuck at zero would pass the upper bound.
  EXPECT_GT(peak, 0u);
}

TEST(HttpEngine, TryNextLineTakesOnlyWhatIsBuffered) {
  FakeApiServer server;
  server.route("GET", "/log",
               ScriptedReply::stream({{0ms, "a\nb\n"}, {200ms, "c\n"}}, StreamEnd::Clean));
  HttpEngine engine;
  auto task = [](HttpEngineHandle h, HttpRequest r) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    auto s = co_await h.open_stream(std::move(r));
    if (!s) co_return seen;
    auto first = co_await s->next_line();  // "a" and "b" came in one chunk
    seen.push_back(first && *first ? **first : "?");
    for (;;) {
      // Three layers here: the outer optional is empty when nothing is buffered yet, the result
      // inside may be an error, and the optional inside that is empty at the end of the stream.
      auto ready = s->try_next_line();
      if (!ready) {
        seen.push_back("<wait>");
        // The answer of the waiting call goes into the same variable, so the checks below treat a
        // buffered line and an awaited one alike. The 200 ms gap before "c" is what brings the
        // loop here.
        ready = co_await s->next_line();
      }
      if (!*ready || !**ready) break;
      seen.push_back(***ready);
    }
    // The end may come with "c" or after it.
    if (seen.back() == "<wait>") seen.pop_back();
    co_return seen;
  };
  EXPECT_EQ(run_async(task(engine.handle(), request_to(server, "/log"))),
            (std::vector<std::string>{"a", "b", "<wait>", "c"}));
}

// A stream dropped after its first line, whatever the server would still do,
// closes its connection at once: the reply ends only because the client left.
TEST(HttpEngine, DroppingAStreamClosesTheConnectionAtOnce) {
  struct Case {
    const char* name;
    ScriptedReply reply;
  };
  const Case cases[] = {
      // The server would hold the connection for ever: only the client can end it.
      {"held open", ScriptedReply::stream({{0ms, "first\n"}}, StreamEnd::HoldOpen)},
      // Ten minutes before the next piece.
      {"between its pieces",
       ScriptedReply::stream({{0ms, "first\n"}, {10min, "late\n"}}, StreamEnd::Clean)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine and the server stay alive until the checks below are done, so a closed connection
    // must come from dropping the stream and not from the engine's shutdown. New ones per case
    // also start the counts at zero.
    FakeApiServer server;
    server.route("GET", "/log", c.reply);
    HttpEngine engine;
    auto first = run_async([](HttpEngineHandle h, HttpRequest r) -> asio::awaitable<std::string> {
      auto s = co_await h.open_stream(std::move(r));
      if (!s) co_return "open failed";
      auto line = co_await s->next_line();
      // The returned string is copied before the coroutine's locals are destroyed, so it outlives
      // both the line and the stream.
      co_return line&&* line ? **line : "no line";
      // The stream goes out of scope here, still held by the server.
    }(engine.handle(), request_to(server, "/log")));
    EXPECT_EQ(first, "first");
    // Five seconds is far less than the ten minutes of the second case, so a pass can't come from
    // the server finishing its script.
    ASSERT_TRUE(server.wait_for_clients_left(1, 5s));
    EXPECT_TRUE(server.wait_for_replies_in_flight(0, 5s));
    EXPECT_EQ(server.clients_left(), 1u);
  }
}

TEST(HttpEngine, CancelledLineWaitLeavesTheStreamUsable) {
  using namespace asio::experimental::awaitable_operators;
  FakeApiServer server;
  // "b" goes out only once a wait has lost to the timer.
  std::promise<void> send_b;
  server.route("GET", "/log",
               ScriptedReply::stream({{0ms, "a\n"}, {0ms, "b\n", send_b.get_future().share()}},
                                     StreamEnd::Clean));
  HttpEngine engine;
  auto task = [](HttpEngineHandle h, HttpRequest r,
                 std::promise<void>& gate) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    auto s = co_await h.open_stream(std::move(r));
    if (!s) co_return seen;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // A promise may be fulfilled once; a second set_value throws. The timer can win many rounds,
    // so the flag lets just the first of them open the gate.
    bool gate_open = false;
    while (seen.empty() || seen.back() != "<end>") {
      timer.expires_after(20ms);
      // The first to finish wins and the operator cancels the other. When the timer wins, the
      // pending line wait is cancelled, and the next round must find the stream intact. Index 0 is
      // the line, index 1 the timer.
      auto winner = co_await (s->next_line() || timer.async_wait(asio::use_awaitable));
      if (winner.index() == 1) {
        seen.push_back("<timer>");
        if (!gate_open) gate.set_value();
        gate_open = true;
        continue;
      }
      auto& line = std::get<0>(winner);
      // Returning without "<end>" makes an error visible, since the expected list closes with it.
      if (!line) co_return seen;
      seen.push_back(*line ? **line : "<end>");
    }
    co_return seen;
  };
  auto seen = run_async(task(engine.handle(), request_to(server, "/log"), send_b));
  std::vector<std::string> lines;
  // How often the timer wins depends on the machine's load, so its marks are taken out before the
  // lines are compared.
  std::copy_if(seen.begin(), seen.end(), std::back_inserter(lines),
               [](const auto& l) { return l != "<timer>"; });
  EXPECT_THAT(lines, ::testing::ElementsAre("a", "b", "<end>"));
  // Proves that the case was really exercised: "b" is held back until a wait has lost, so at least
  // one mark must be there.
  EXPECT_GE(std::count(seen.begin(), seen.end(), "<timer>"), 1);
}

// A wait cancelled after its line is there but before its handler runs (the losing
// side of `a || b`, whose result the caller drops) must leave the line to the next
// wait. The handlers run on held work, so the cancellation always comes in between.
TEST(HttpEngine, LineWaitCancelledBeforeItsHandlerRunsLeavesTheLineToTheNext) {
  struct Case {
    const char* name;
    bool second_in_first_chunk;  // else "second" is sent once the wait is pending
  };
  for (const Case& c : {Case{"line already buffered when the wait starts", true},
                        Case{"line arrives during the wait", false}}) {
    SCOPED_TRACE(c.name);
    // Declared before the server, the engine and the stream, so it is destroyed after them and the
    // executors' pointer to it stays valid.
    HeldWork held;
    FakeApiServer server;
    std::promise<void> send_second;
    std::vector<StreamStep> steps;
    if (c.second_in_first_chunk) {
      steps = {{0ms, "first\nsecond\n"}};
    } else {
      steps = {{0ms, "first\n"}, {0ms, "second\n", send_second.get_future().share()}};
    }
    server.route("GET", "/log", ScriptedReply::stream(steps, StreamEnd::Clean));
    HttpEngine engine;
    // Only the opening goes through run_async. The line waits below use held work, so no handler
    // of theirs runs unless the test thread runs it.
    auto stream = run_async(engine.handle().open_stream(request_to(server, "/log")));
    ASSERT_TRUE(stream);

    auto first = start_held_wait(*stream, held);
    ASSERT_TRUE(finish_held_wait(held, first));
    EXPECT_EQ(line_text(**first), "first");

    asio::cancellation_signal cancel;
    auto cancelled = start_held_wait(*stream, held, cancel.slot());
    // Sent after the wait has started, so the line is delivered to a pending wait instead of being
    // found in the buffer.
    if (!c.second_in_first_chunk) send_second.set_value();
    ASSERT_TRUE(held.wait_for_work());  // the line is there and the answer posted
    // The result is queued but its handler has not run, which is exactly the gap to test. The
    // emission comes from the test thread, between wait_for_work and the next run.
    cancel.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(finish_held_wait(held, cancelled));
    // The cancelled wait must report the cancellation and not the line: a caller that drops this
    // result would otherwise lose "second".
    EXPECT_EQ(line_text(**cancelled), "error: line wait cancelled");

    auto next = start_held_wait(*stream, held);
    ASSERT_TRUE(finish_held_wait(held, next));
    // The line comes back to the next wait, and the "<end>" after it shows that it was kept once,
    // not twice.
    EXPECT_EQ(line_text(**next), "second");
    auto end = start_held_wait(*stream, held);
    ASSERT_TRUE(finish_held_wait(held, end));
    EXPECT_EQ(line_text(**end), "<end>");
  }
}

// [SECTION] Time-outs

TEST(HttpEngine, ReadTimeoutEndsAHungRequest) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::hang());
  HttpEngine engine;
  auto req = request_to(server, "/x");
  req.read_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto res = fetch(engine, req);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "timed out: no data from the server for 300 ms");
  // Only a lower bound is checked, as a loaded machine may take longer. The steady clock keeps
  // changes of the wall clock out of the measure.
  EXPECT_GE(took, 300ms);
  EXPECT_TRUE(server.wait_for_clients_left(1, 5s));
}

TEST(HttpEngine, ReadTimeoutSparesAStreamThatKeepsTalking) {
  FakeApiServer server;
  std::vector<StreamStep> steps;
  // 1.5 s of talk in all, never silent for more than a tenth of the time-out.
  for (int i = 0; i < 15; ++i) steps.push_back({100ms, "tick\n"});
  server.route("GET", "/log", ScriptedReply::stream(steps, StreamEnd::Clean));
  HttpEngine engine;
  auto req = request_to(server, "/log");
  // The time-out counts silence, not total time. The stream lasts 1.5 s, so a limit on the whole
  // transfer would cut it at about the tenth tick and fewer than 15 lines would arrive.
  req.read_timeout = 1000ms;
  auto out = run_async(read_all(engine.handle(), req));
  EXPECT_EQ(out.end_error, "");
  EXPECT_EQ(out.lines.size(), 15u);
}

TEST(HttpEngine, ConnectTimeoutCoversTheTlsHandshake) {
  testing::SilentServer silent;
  HttpEngine engine;
  HttpRequest req;
  // The server never answers the handshake, so no certificate is ever judged and the request needs
  // no CA.
  req.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  req.connect_timeout = 300ms;
  auto res = fetch(engine, req);
  ASSERT_FALSE(res);
  // Without the time-out the silent server would hold the handshake for ever.
  EXPECT_THAT(res.error().message(), ::testing::ContainsRegex("time(d )?out"));
}

// [SECTION] Proxies

TEST(HttpEngine, TunnelsThroughTheProxy) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::json("{}"));
  testing::FakeConnectProxy proxy;
  HttpEngine engine;
  auto req = request_to(server, "/x");
  req.proxy = proxy.url();
  auto res = fetch(engine, req);
  ASSERT_TRUE(res) << res.error().message();
  const auto tunnels = proxy.tunnels();
  ASSERT_EQ(tunnels.size(), 1u);
  // The proxy is asked for the server's own host and port; the TLS session then runs inside the
  // tunnel, which is why the usual CA still verifies it.
  EXPECT_EQ(tunnels[0].target, "127.0.0.1:" + std::to_string(server.port()));

  proxy.refuse(true);
  HttpEngine fresh;  // no cached tunnel
  EXPECT_FALSE(fetch(fresh, req));
  // Still the one request from before: when the proxy refuses, the engine must fail and not go
  // round it with a direct connection.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpEngine, TunnelWithServerNameTargetsTheRealAddress) {
  const auto& pki = TestPki::shared();
  FakeApiServer server({pki.named_server.cert_pem, pki.named_server.key_pem, ""});
  server.route("GET", "/x", ScriptedReply::json("{}"));
  testing::FakeConnectProxy proxy;
  HttpEngine engine;
  auto req = request_to(server, "/x");
  req.proxy = proxy.url();
  req.tls.server_name = "api.cluster.test";
  auto res = fetch(engine, req);
  ASSERT_TRUE(res) << res.error().message();
  ASSERT_EQ(proxy.tunnels().size(), 1u);
  EXPECT_EQ(proxy.tunnels()[0].target, "127.0.0.1:" + std::to_string(server.port()));
}

// The process's proxy variables must not redirect the engine: only the
// request's own proxy counts.
TEST(HttpEngine, ProxyVariablesOfTheProcessAreIgnored) {
  testing::FakeConnectProxy proxy;
  const char* names[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                         "all_proxy",   "NO_PROXY",    "no_proxy"};
  // The no-proxy names are overwritten as well, so an exemption inherited from the environment
  // can't decide the outcome. setenv copies its value, so the temporary string from url() may die
  // after the call.
  for (const char* n : names) ::setenv(n, n[0] == 'N' || n[0] == 'n' ? "" : proxy.url().c_str(), 1);
  {
    FakeApiServer server;
    server.route("GET", "/x", ScriptedReply::json("{}"));
    HttpEngine engine;
    auto res = fetch(engine, request_to(server, "/x"));
    // An expectation, not an assertion: an early return would skip the unsetenv loop and leave the
    // variables set for later tests in this process.
    EXPECT_TRUE(res);
  }
  // Runs after the inner scope has destroyed the engine, so the environment does not change while
  // the engine might be reading it.
  for (const char* n : names) ::unsetenv(n);
  EXPECT_TRUE(proxy.tunnels().empty());
}

// [SECTION] Shutdown

TEST(HttpEngine, StoppingTheEngineEndsPendingWork) {
  FakeApiServer server;
  server.route("GET", "/x", ScriptedReply::hang());
  asio::io_context ioc;
  std::optional<Result<HttpResponse>> got;
  HttpEngineHandle handle;
  {
    HttpEngine engine;
    handle = engine.handle();
    handle.async_request(
        request_to(server, "/x"),
        asio::bind_executor(ioc, [&](Result<HttpResponse> r) { got.emplace(std::move(r)); }));
    // Makes sure the request is in flight before the scope ends, so the destructor meets work that
    // is really pending and not a request that has yet to start.
    ASSERT_TRUE(server.wait_for_requests(1, 5s));
  }
  // The handler is bound to ioc, which has not run until now, so it runs here on the test thread
  // after the engine is gone. That is why `got` needs no lock.
  ioc.run_for(5s);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message(), "HTTP engine stopped");
  // A handle that outlived its engine fails at once.
  auto late = run_async(handle.request(request_to(server, "/x")));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "HTTP engine stopped");
  EXPECT_TRUE(server.wait_for_clients_left(1, 5s));
}

}  // namespace http_engine_test
}  // namespace quorvil
