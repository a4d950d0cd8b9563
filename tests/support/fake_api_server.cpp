// Index: Recorded requests and scripted replies, State, The session, FakeApiServer, JSON builders.
#include "support/fake_api_server.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/test_certs.h"

namespace quorvil::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// [SECTION] Recorded requests and scripted replies

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Sizes are compared first because this form of std::equal does not check the end of name. The
  // casts matter because tolower is undefined for negative char values.
  auto same = [&](const std::string& h) {
    return h.size() == name.size() &&
           std::equal(h.begin(), h.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  for (const auto& [k, v] : headers) {
    if (same(k)) return v;
  }
  return std::nullopt;
}

ScriptedReply ScriptedReply::json(std::string body, int status) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::status_error(int code, std::string reason, std::string message) {
  // The ordered type keeps the keys in the order written here. The code goes out twice, in the
  // body and as the HTTP status.
  nlohmann::ordered_json j = {
      {"kind", "Status"},    {"apiVersion", "v1"}, {"metadata", nlohmann::json::object()},
      {"status", "Failure"}, {"message", message}, {"reason", reason},
      {"code", code}};
  return json(j.dump(), code);
}

ScriptedReply ScriptedReply::hang() {
  ScriptedReply r;
  // The session branches on kind first, so status and body are not used for this reply.
  r.kind = Kind::Hang;
  return r;
}

ScriptedReply ScriptedReply::close() {
  ScriptedReply r;
  r.kind = Kind::Close;
  return r;
}

ScriptedReply ScriptedReply::stream(std::vector<StreamStep> steps, StreamEnd end, int status) {
  ScriptedReply r;
  r.kind = Kind::Stream;
  r.status = status;
  r.steps = std::move(steps);
  r.end = end;
  r.content_type = "text/plain";
  return r;
}

// [SECTION] State

struct FakeApiServerState {
  // Sessions live in the io_context and only point at this state, which
  // outlives them; the acceptor must go before the io_context.
  ssl::context tls{ssl::context::tls_server};
  // A single thread runs this context, so sessions never run in parallel with each other. The
  // mutex below is for what they share with the test's threads.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  mutable std::mutex m;
  // One condition serves waits on the journal, on departed clients and on replies in flight, hence
  // notify_all: each waiter rechecks its own predicate.
  mutable std::condition_variable cv;
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<RecordedRequest> journal;
  std::size_t left = 0;
  std::size_t accepted = 0;
  std::size_t in_flight = 0;  // streamed and hanging replies not yet over

  // Returns a copy, so the handler runs without the lock and a test may replace the route
  // meanwhile. An unknown method and path give an empty Route, which the session turns into a 404.
  Route find_route(const std::string& method, const std::string& path) {
    std::lock_guard lock(m);
    const auto it = routes.find({method, path});
    return it == routes.end() ? Route() : it->second;
  }
  void record(RecordedRequest r) {
    std::lock_guard lock(m);
    journal.push_back(std::move(r));
    cv.notify_all();
  }
  void client_left() {
    std::lock_guard lock(m);
    ++left;
    cv.notify_all();
  }
  // No notification is needed here: waiters on this count wait for it to fall, and a rise cannot
  // satisfy them.
  void reply_started() {
    std::lock_guard lock(m);
    ++in_flight;
  }
  void reply_over() {
    std::lock_guard lock(m);
    --in_flight;
    cv.notify_all();
  }
};

// [SECTION] The session

namespace {

using Stream = beast::ssl_stream<beast::tcp_stream>;

std::string peer_common_name(Stream& stream) {
  // SSL_get1_peer_certificate hands over a reference of its own, which X509_free below releases. A
  // client without a certificate yields an empty name, and so does a certificate without a common
  // name, since the buffer starts zeroed.
  X509* cert = SSL_get1_peer_certificate(stream.native_handle());
  if (cert == nullptr) return {};
  char cn[256] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  X509_free(cert);
  return cn;
}

// Holds a streamed or hanging reply in the count of replies in flight.
class InFlight {
 public:
  // Tying the count to a scope brings it down on every way out of the reply, including an
  // exception from a failed write.
  explicit InFlight(FakeApiServerState& state) : state_(state) { state_.reply_started(); }
  ~InFlight() { state_.reply_over(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  FakeApiServerState& state_;
};

// While a body is being streamed the client has nothing to say: anything it
// sends (a TLS close alert, FIN, RST) means it is leaving. Waiting for the
// socket to turn readable consumes nothing, so a client that stays can send
// its next request on this connection once the body is done.
asio::awaitable<void> wait_until_client_speaks(Stream& stream) {
  // The error is dropped on purpose: a socket that fails is taken as a sign of leaving, just like
  // one that turns readable.
  auto [ec] = co_await beast::get_lowest_layer(stream).socket().async_wait(
      tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

// Waits until the client closes its side (or the server stops).
asio::awaitable<void> wait_until_client_leaves(Stream& stream) {
  char buf[512];
  for (;;) {
    // Unlike the readiness wait above, this consumes and discards what the client sends, so only a
    // close or another read error ends it.
    auto [ec, n] =
        co_await stream.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  // A zero delay returns without touching a timer, so steps without a delay follow each other
  // directly.
  if (d.count() <= 0) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

RecordedRequest record_of(const http::request<http::string_body>& req, const std::string& cn) {
  RecordedRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  // For "/api/v1/pods?watch=true" the path is "/api/v1/pods" and the query "watch=true". Without a
  // "?", find gives npos, so substr takes the whole target as the path.
  const auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
  for (const auto& field : req)
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = req.body();
  r.client_cert_cn = cn;
  return r;
}

ScriptedReply not_found(const RecordedRequest& r) {
  return ScriptedReply::status_error(404, "NotFound",
                                     "the server could not find the requested resource: " + r.path);
}

asio::awaitable<void> write_steps(Stream& stream, const std::vector<StreamStep>& steps) {
  for (const auto& step : steps) {
    co_await pause(step.delay);
    if (step.gate.valid()) {
      // The gate is polled with short timer pauses because a blocking wait would stop the server's
      // only thread, and with it every other session and the watch for this client leaving.
      while (step.gate.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        co_await pause(std::chrono::milliseconds(1));
      }
    }
    co_await asio::async_write(stream, http::make_chunk(asio::buffer(step.data)),
                               asio::use_awaitable);
  }
}

// Returns false when the connection is done.
asio::awaitable<bool> send_stream(Stream& stream, const ScriptedReply& reply, unsigned version,
                                  FakeApiServerState& state) {
  using namespace asio::experimental::awaitable_operators;
  // Declared before the header is written, so the reply already counts as in flight when the
  // client sees its first byte.
  const InFlight in_flight(state);
  http::response<http::empty_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::content_type, reply.content_type);
  res.chunked(true);
  // With an empty body type the serializer sends just the header, announcing chunked encoding; the
  // chunks themselves are written by hand in write_steps and below.
  http::response_serializer<http::empty_body> sr{res};
  co_await http::async_write_header(stream, sr, asio::use_awaitable);
  auto steps = write_steps(stream, reply.steps);
  auto leaving = wait_until_client_speaks(stream);
  // The first side to succeed wins and the other is cancelled. Index 0 means all steps were sent;
  // index 1 means the client spoke or left first, which ends the connection.
  const auto outcome = co_await (std::move(steps) || std::move(leaving));
  if (outcome.index() == 1) {
    state.client_left();
    co_return false;
  }
  switch (reply.end) {
    case StreamEnd::Clean:
      // The zero-length last chunk completes the body, so the session can read another request on
      // this connection.
      co_await asio::async_write(stream, http::make_chunk_last(), asio::use_awaitable);
      co_return true;
    case StreamEnd::AbortMidChunk: {
      // Chunk sizes are hexadecimal: "40" announces 64 bytes, but just 28 follow before the socket
      // closes. The client therefore sees a body cut off inside a chunk.
      const std::string piece = "40\r\nonly part of this chunk arri";
      co_await asio::async_write(stream, asio::buffer(piece), asio::use_awaitable);
      beast::get_lowest_layer(stream).socket().close();
      co_return false;
    }
    case StreamEnd::HoldOpen:
      // All steps are out but the last chunk is withheld, so the client still regards the body as
      // unfinished.
      co_await wait_until_client_leaves(stream);
      state.client_left();
      co_return false;
  }
  co_return false;
}

asio::awaitable<void> session(tcp::socket socket, FakeApiServerState* state) {
  Stream stream(std::move(socket), state->tls);
  try {
    // When a client CA is configured, a client without an acceptable certificate fails here by
    // exception, so none of its requests reach the journal.
    co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
    const std::string cn = peer_common_name(stream);
    // Lives outside the loop because a read may take in the start of the next request; those bytes
    // must survive until the next pass.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> req;
      co_await http::async_read(stream, buffer, req, asio::use_awaitable);
      RecordedRequest rec = record_of(req, cn);
      Route route = state->find_route(rec.method, rec.path);
      ScriptedReply reply = route ? route(rec) : not_found(rec);
      // Recorded after the handler has returned, since both reply paths still read rec, and before
      // any byte of the reply is sent. A client holding an answer can thus rely on its request
      // being in the journal.
      state->record(std::move(rec));
      switch (reply.kind) {
        case ScriptedReply::Kind::Hang: {
          const InFlight in_flight(*state);
          co_await wait_until_client_leaves(stream);
          // Runs before in_flight goes out of scope, so a test that sees the reply count fall
          // finds the departure already counted.
          state->client_left();
          co_return;
        }
        case ScriptedReply::Kind::Close:
          // Closes the TCP socket beneath the TLS layer, so the client gets no TLS close alert
          // either.
          beast::get_lowest_layer(stream).socket().close();
          co_return;
        case ScriptedReply::Kind::Stream:
          if (!co_await send_stream(stream, reply, req.version(), *state)) co_return;
          break;
        case ScriptedReply::Kind::Respond: {
          http::response<http::string_body> res{static_cast<http::status>(reply.status),
                                                req.version()};
          res.set(http::field::content_type, reply.content_type);
          // set replaces a field of the same name: a scripted Content-Type overrides the one
          // above, and of repeated names the last one wins.
          for (const auto& [k, v] : reply.headers) res.set(k, v);
          res.body() = reply.body;
          res.keep_alive(req.keep_alive());
          // Must come after the body is assigned, because it derives Content-Length from it.
          res.prepare_payload();
          co_await http::async_write(stream, res, asio::use_awaitable);
          if (!req.keep_alive()) co_return;
          break;
        }
      }
    }
  } catch (const std::exception&) {
    // The client went away or broke the protocol: the session ends.
  }
}

asio::awaitable<void> accept_loop(FakeApiServerState* state) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Sends small chunks at once instead of letting the system gather them, which keeps the
    // scripted timing visible to the client. Reusing ec ignores a failure to set the option.
    socket.set_option(tcp::no_delay(true), ec);
    {
      std::lock_guard lock(state->m);
      // Counted before the TLS handshake, so connections whose handshake fails are included.
      ++state->accepted;
    }
    asio::co_spawn(state->ioc, session(std::move(socket), state), asio::detached);
  }
}

}  // namespace

FakeApiServer::FakeApiServer() : FakeApiServer(FakeApiServerOptions{}) {}

// [SECTION] FakeApiServer

FakeApiServer::FakeApiServer(FakeApiServerOptions options)
    : state_(std::make_unique<FakeApiServerState>()) {
  const auto& pki = TestPki::shared();
  // Certificate and key are replaced as a pair, judged by the certificate alone: a caller who
  // supplies a certificate must supply its key too.
  if (options.cert_pem.empty()) {
    options.cert_pem = pki.server.cert_pem;
    options.key_pem = pki.server.key_pem;
  }
  state_->tls.use_certificate_chain(asio::buffer(options.cert_pem));
  state_->tls.use_private_key(asio::buffer(options.key_pem), ssl::context::pem);
  if (!options.client_ca_pem.empty()) {
    state_->tls.add_certificate_authority(asio::buffer(options.client_ca_pem));
    // Both flags are needed: verify_peer asks for a certificate, and the second flag rejects
    // clients that send none. Without a CA no certificate is requested and client_cert_cn stays
    // empty.
    state_->tls.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  // The accept loop is queued before the thread starts; otherwise run() could find no work and
  // return at once.
  asio::co_spawn(state_->ioc, accept_loop(state_.get()), asio::detached);
  state_->thread = std::thread([s = state_.get()] { s->ioc.run(); });
}

FakeApiServer::~FakeApiServer() {
  state_->ioc.stop();
  // The state is freed after this body, so the thread must have finished with it by then.
  state_->thread.join();
}

std::string FakeApiServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void FakeApiServer::route(const std::string& method, const std::string& path, Route route) {
  std::lock_guard lock(state_->m);
  // Replaces an earlier route for the same pair, also while the server runs; the next lookup sees
  // the new one.
  state_->routes[{method, path}] = std::move(route);
}

void FakeApiServer::route(const std::string& method, const std::string& path, ScriptedReply reply) {
  // The reply is captured by value and copied for each request. The copies share any gate in its
  // steps, so once opened it is open for later requests as well.
  route(method, path, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> FakeApiServer::requests() const {
  std::lock_guard lock(state_->m);
  return state_->journal;
}

bool FakeApiServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  // The predicate is checked before waiting, so a count already reached returns true at once;
  // false means the timeout passed first.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->journal.size() >= count; });
}

std::size_t FakeApiServer::clients_left() const {
  std::lock_guard lock(state_->m);
  return state_->left;
}

bool FakeApiServer::wait_for_clients_left(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  // The count only grows, so it covers the server's whole life, not just departures after this
  // call.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->left >= count; });
}

std::size_t FakeApiServer::replies_in_flight() const {
  std::lock_guard lock(state_->m);
  return state_->in_flight;
}

bool FakeApiServer::wait_for_replies_in_flight(std::size_t at_most,
                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  // With at_most 0 this waits until no reply is open. It also succeeds at once if none has begun,
  // so first make sure the reply has started.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->in_flight <= at_most; });
}

std::size_t FakeApiServer::connections_accepted() const {
  std::lock_guard lock(state_->m);
  return state_->accepted;
}

// [SECTION] JSON builders

std::string namespace_list_json(const std::vector<std::string>& names) {
  // Starting from an explicit array makes an empty list come out as "items":[] instead of null.
  nlohmann::json items = nlohmann::json::array();
  for (const auto& n : names) items.push_back({{"metadata", {{"name", n}}}});
  return nlohmann::json{{"kind", "NamespaceList"}, {"apiVersion", "v1"}, {"items", items}}.dump();
}

}  // namespace quorvil::testing
