// An HTTP CONNECT proxy on 127.0.0.1 for tests, and a TCP server that accepts
// connections and never says a word (for connect time-outs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvil::testing {

struct RecordedTunnel {
  std::string target;  // host:port of the CONNECT request
  std::vector<std::pair<std::string, std::string>> headers;
  bool refused = false;
};

struct ProxyState;

// Tunnels only to loopback targets; anything else is refused, so that no test
// can reach beyond this machine through it. Names under cluster.test
// ("api.cluster.test") are tunnelled to 127.0.0.1, so that a test can give a
// server a name that is not loopback to the client.
class FakeConnectProxy {
 public:
  FakeConnectProxy();
  ~FakeConnectProxy();
  FakeConnectProxy(const FakeConnectProxy&) = delete;
  FakeConnectProxy& operator=(const FakeConnectProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>

  // Answer every CONNECT with 403 from now on.
  void refuse(bool on);
  std::vector<RecordedTunnel> tunnels() const;

 private:
  std::unique_ptr<ProxyState> state_;
  std::uint16_t port_ = 0;
};

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  std::unique_ptr<ProxyState> state_;
  std::uint16_t port_ = 0;
};

}  // namespace quorvil::testing
