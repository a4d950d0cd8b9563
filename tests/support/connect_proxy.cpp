/*
 * Runs two loopback TCP servers for tests, each with one background thread driving an io_context.
 * The proxy reads one CONNECT per connection, journals it, then answers 403 or joins client and
 * upstream with a pair of relay coroutines; the silent server merely accepts sockets and keeps
 * them. Both constructors listen, queue the accept loop and only then start the thread, and both
 * destructors stop and join it before the shared ProxyState is freed.
 */
#include "support/connect_proxy.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <thread>

namespace quorvil::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// ioc is declared ahead of the acceptor and the held sockets, so it is destroyed after them, as
// they need their io_context alive.
struct ProxyState {
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  mutable std::mutex m;
  std::vector<RecordedTunnel> tunnels;
  bool refuse = false;
  std::vector<std::shared_ptr<tcp::socket>> held;  // SilentServer's connections

  std::uint16_t listen() {
    // Port 0 lets the system pick a free port, which local_endpoint() reports once bound. After
    // listen() a client can already connect and queue, even before run() starts the thread.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    return acceptor.local_endpoint().port();
  }
  void run() {
    thread = std::thread([this] { ioc.run(); });
  }
  void stop() {
    // Pending operations are abandoned rather than completed; the join ensures that no coroutine
    // still runs on the state when its owner frees it.
    ioc.stop();
    if (thread.joinable()) thread.join();
  }
};

namespace {

// Copies one direction until a read or write fails. The shared pointers keep both sockets alive
// for whichever of the two relays finishes last.
asio::awaitable<void> relay(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  char buf[16384];
  for (;;) {
    auto [ec, n] =
        co_await from->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    auto [wec, w] =
        co_await asio::async_write(*to, asio::buffer(buf, n), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  boost::system::error_code ignored;
  // Passes the end of data on to the receiver, then closes the source, so the opposite relay fails
  // at its next write to it.
  to->shutdown(tcp::socket::shutdown_send, ignored);
  from->close(ignored);
}

// Names under cluster.test stand for this machine: a real proxy would look
// them up, this one knows them without asking any name server.
bool test_name(const std::string& host) {
  return host.ends_with(".cluster.test");
}

bool loopback_target(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || test_name(host);
}

asio::awaitable<void> connect_session(tcp::socket socket, ProxyState* state) {
  auto client = std::make_shared<tcp::socket>(std::move(socket));
  try {
    beast::flat_buffer buffer;
    http::request<http::empty_body> req;
    co_await http::async_read(*client, buffer, req, asio::use_awaitable);
    RecordedTunnel tunnel;
    tunnel.target = std::string(req.target());
    for (const auto& f : req)
      tunnel.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8443" gives "[::1]" and "8443".
    // Without a colon the port stays empty and the request is refused.
    const auto colon = tunnel.target.rfind(':');
    const std::string host = tunnel.target.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : tunnel.target.substr(colon + 1);
    bool refuse = false;
    {
      // The entry is journalled before any answer goes out, so a client that has its reply can
      // already find its tunnel. The lock ends before the next co_await.
      std::lock_guard lock(state->m);
      refuse = state->refuse || req.method() != http::verb::connect || !loopback_target(host) ||
               port.empty();
      tunnel.refused = refuse;
      state->tunnels.push_back(tunnel);
    }
    if (refuse) {
      const std::string no =
          "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(*client, asio::buffer(no), asio::use_awaitable);
      client->close();
      co_return;
    }
    auto upstream = std::make_shared<tcp::socket>(client->get_executor());
    tcp::resolver resolver(client->get_executor());
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    const std::string resolve_host = host == "[::1]"   ? std::string("::1")
                                     : test_name(host) ? std::string("127.0.0.1")
                                                       : host;
    auto endpoints = co_await resolver.async_resolve(resolve_host, port, asio::use_awaitable);
    // A failed connect throws before the 200 is sent, so the client sees a closed connection
    // instead of an HTTP error.
    co_await asio::async_connect(*upstream, endpoints, asio::use_awaitable);
    const std::string yes = "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(*client, asio::buffer(yes), asio::use_awaitable);
    // The read may have taken bytes beyond the request header. They must go upstream before the
    // relays start, or the tunnel would lose them.
    if (buffer.size() > 0)
      co_await asio::async_write(*upstream, buffer.data(), asio::use_awaitable);
    asio::co_spawn(client->get_executor(), relay(client, upstream), asio::detached);
    asio::co_spawn(client->get_executor(), relay(upstream, client), asio::detached);
  } catch (const std::exception&) {
    boost::system::error_code ignored;
    client->close(ignored);
  }
}

asio::awaitable<void> proxy_accept_loop(ProxyState* state) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    asio::co_spawn(state->ioc, connect_session(std::move(socket), state), asio::detached);
  }
}

asio::awaitable<void> silent_accept_loop(ProxyState* state) {
  for (;;) {
    auto [ec, socket] = co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    std::lock_guard lock(state->m);
    // Destroying the socket would close the connection, and the client would see an end of stream
    // instead of silence.
    state->held.push_back(std::make_shared<tcp::socket>(std::move(socket)));
  }
}

}  // namespace

FakeConnectProxy::FakeConnectProxy() : state_(std::make_unique<ProxyState>()) {
  port_ = state_->listen();
  asio::co_spawn(state_->ioc, proxy_accept_loop(state_.get()), asio::detached);
  state_->run();
}

FakeConnectProxy::~FakeConnectProxy() {
  state_->stop();
}

std::string FakeConnectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeConnectProxy::refuse(bool on) {
  std::lock_guard lock(state_->m);
  // Affects requests not yet decided; tunnels already open carry on.
  state_->refuse = on;
}

std::vector<RecordedTunnel> FakeConnectProxy::tunnels() const {
  std::lock_guard lock(state_->m);
  return state_->tunnels;
}

SilentServer::SilentServer() : state_(std::make_unique<ProxyState>()) {
  port_ = state_->listen();
  asio::co_spawn(state_->ioc, silent_accept_loop(state_.get()), asio::detached);
  state_->run();
}

SilentServer::~SilentServer() {
  state_->stop();
}

}  // namespace quorvil::testing
