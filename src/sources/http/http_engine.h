// HTTPS requests on libcurl's multi interface, driven by one thread per engine.
//
// Index: Requests and responses, Completion, HttpLineStream, HttpEngineHandle, HttpEngine.
//
// Every operation takes an Asio completion token: `use_awaitable` in coroutines,
// or a callback (bind an executor to it, or it runs on Asio's system executor).
// Operations honour per-operation cancellation (for example the losing side of
// `a || b`): a cancelled request or stream opening removes its transfer at once,
// a cancelled line wait only ends the wait. A line wait takes its line only when
// its handler is about to run, so a wait cancelled after the line arrived leaves
// the line to the next wait instead of handing it to a caller that drops it.
//
// Lifetime: the engine must be destroyed before any io_context whose handlers it
// may still hold; its destructor completes every pending operation with an error
// and joins the driver. Handles and streams may outlive it: their operations then
// fail with "HTTP engine stopped".
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorvil {

// [SECTION] Requests and responses

// TLS of one request. Certificates and keys are PEM text held in memory.
struct TlsSettings {
  std::string ca_pem;           // when set, the only trusted roots; else the system's store
  std::string client_cert_pem;  // client certificate (with client_key_pem)
  std::string client_key_pem;
  bool insecure_skip_verify = false;
  std::string server_name;  // name to send and verify instead of the address's host
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string basic_user;  // with basic_password: HTTP basic authentication
  std::string basic_password;
  TlsSettings tls;
  std::string proxy;  // "http://host:port" or empty for a direct connection
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Longest stretch without a byte from the server, once connected.
  std::optional<std::chrono::milliseconds> read_timeout;
  // Streams: bytes buffered ahead of the consumer before the transfer pauses.
  std::size_t stream_buffer_limit = std::size_t{1} << 20;
  // Whole responses: largest body accepted.
  std::size_t max_body_bytes = std::size_t{256} << 20;
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final response, in arrival order
  std::string body;
};

// [SECTION] Completion

namespace http_detail {
class Transfer;
class EngineCore;
}  // namespace http_detail

// One pending completion handler of signature void(T). Completing posts the
// handler to its associated executor (Asio's system executor when it has none),
// whose outstanding work it holds until then.
template <typename T>
class Completion {
 public:
  Completion() = default;

  template <typename Handler>
  static Completion from(Handler handler) {
    Completion c;
    c.work_ = boost::asio::prefer(
        boost::asio::get_associated_executor(handler, boost::asio::system_executor()),
        boost::asio::execution::outstanding_work.tracked);
    c.slot_ = boost::asio::get_associated_cancellation_slot(handler);
    boost::asio::any_completion_handler<void(T)> erased(std::move(handler));
    c.handler_.swap(erased);
    return c;
  }

  // any_completion_handler's own move assignment (Boost 1.81) wraps the handler
  // in itself again instead of moving it; these moves only swap.
  Completion(Completion&& other) noexcept
      : work_(std::move(other.work_)), slot_(other.slot_), handler_(std::move(other.handler_)) {}
  Completion& operator=(Completion&& other) noexcept {
    if (this != &other) {
      work_ = std::move(other.work_);
      slot_ = other.slot_;
      handler_ = nullptr;
      handler_.swap(other.handler_);
    }
    return *this;
  }

  explicit operator bool() const { return static_cast<bool>(handler_); }
  boost::asio::cancellation_slot cancellation_slot() const { return slot_; }
  // The executor the handler runs on.
  const boost::asio::any_io_executor& executor() const { return work_; }

  void complete(T value) {
    if (!handler_) return;
    auto handler = std::move(handler_);
    auto work = std::move(work_);
    work_ = boost::asio::any_io_executor();
    boost::asio::post(work, [h = std::move(handler), v = std::move(value)]() mutable {
      std::move(h)(std::move(v));
    });
  }

  // Runs the handler at once: only for a caller that already runs on executor().
  void complete_here(T value) {
    if (!handler_) return;
    auto handler = std::move(handler_);
    auto work = std::move(work_);
    work_ = boost::asio::any_io_executor();
    std::move(handler)(std::move(value));
  }

 private:
  boost::asio::any_io_executor work_;
  boost::asio::cancellation_slot slot_;
  boost::asio::any_completion_handler<void(T)> handler_;
};

// [SECTION] HttpLineStream

// The body of a response, read line by line. Pieces are cut at "\n"; one
// trailing "\r" is dropped; a last piece without "\n" is a line too unless the
// transfer failed. Destroying the stream (or cancel()) closes its connection.
class HttpLineStream {
 public:
  // Value: a line, or nullopt at the clean end of the body; error when the
  // transfer failed (after the lines that arrived before the failure).
  using LineResult = Result<std::optional<std::string>>;

  HttpLineStream(std::shared_ptr<http_detail::Transfer> transfer,
                 std::weak_ptr<http_detail::EngineCore> core);
  HttpLineStream(HttpLineStream&&) noexcept;
  HttpLineStream& operator=(HttpLineStream&&) noexcept;
  HttpLineStream(const HttpLineStream&) = delete;
  HttpLineStream& operator=(const HttpLineStream&) = delete;
  ~HttpLineStream();

  long status() const;
  const HttpHeaders& headers() const;

  template <typename Token>
  auto async_next_line(Token&& token) {
    return boost::asio::async_initiate<Token, void(LineResult)>(
        [transfer = transfer_, core = core_](auto handler) {
          start_next_line(transfer, core, Completion<LineResult>::from(std::move(handler)));
        },
        token);
  }
  boost::asio::awaitable<LineResult> next_line() {
    return async_next_line(boost::asio::use_awaitable);
  }

  // The next result when one is ready now, without waiting or posting; nullopt
  // when the consumer would have to wait (or another wait is pending). A busy
  // reader takes the buffered lines this way and waits only when none is left.
  std::optional<LineResult> try_next_line();

  // Ends the transfer now; pending and later line waits fail.
  void cancel();

  // Most bytes ever held ahead of the consumer (the bound plus one delivery at most).
  std::size_t peak_buffered_bytes() const;

  // Whether the line taken last was the body's final piece, which had no line
  // feed: the body ended in the middle of a line. A follower that will ask
  // again may wait for the whole line instead.
  bool last_line_unterminated() const;

  // What arrived after the last line feed, while the body goes on: the start
  // of a line whose end has not come yet (one trailing "\r" left out, as the
  // line would lose it). Empty when there is none or the body has ended.
  std::string unfinished_line() const;

 private:
  static void start_next_line(const std::shared_ptr<http_detail::Transfer>& transfer,
                              const std::weak_ptr<http_detail::EngineCore>& core,
                              Completion<LineResult> completion);

  std::shared_ptr<http_detail::Transfer> transfer_;
  std::weak_ptr<http_detail::EngineCore> core_;
  long status_ = 0;
  HttpHeaders headers_;
};

// [SECTION] HttpEngineHandle

// Starts requests on an engine. Cheap to copy; copies share the engine's
// connections. A handle whose engine is gone fails every request.
class HttpEngineHandle {
 public:
  HttpEngineHandle() = default;
  explicit HttpEngineHandle(std::weak_ptr<http_detail::EngineCore> core) : core_(std::move(core)) {}

  // The whole response, whatever its status; errors are transport failures.
  template <typename Token>
  auto async_request(HttpRequest request, Token&& token) const {
    return boost::asio::async_initiate<Token, void(Result<HttpResponse>)>(
        [core = core_](auto handler, HttpRequest req) {
          start_request(core, std::move(req),
                        Completion<Result<HttpResponse>>::from(std::move(handler)));
        },
        token, std::move(request));
  }
  boost::asio::awaitable<Result<HttpResponse>> request(HttpRequest req) const {
    return async_request(std::move(req), boost::asio::use_awaitable);
  }

  // Completes once the response's head has arrived, whatever its status; the
  // body then arrives through the stream.
  template <typename Token>
  auto async_open_stream(HttpRequest request, Token&& token) const {
    return boost::asio::async_initiate<Token, void(Result<HttpLineStream>)>(
        [core = core_](auto handler, HttpRequest req) {
          start_stream(core, std::move(req),
                       Completion<Result<HttpLineStream>>::from(std::move(handler)));
        },
        token, std::move(request));
  }
  boost::asio::awaitable<Result<HttpLineStream>> open_stream(HttpRequest req) const {
    return async_open_stream(std::move(req), boost::asio::use_awaitable);
  }

 private:
  static void start_request(const std::weak_ptr<http_detail::EngineCore>& core, HttpRequest req,
                            Completion<Result<HttpResponse>> completion);
  static void start_stream(const std::weak_ptr<http_detail::EngineCore>& core, HttpRequest req,
                           Completion<Result<HttpLineStream>> completion);

  std::weak_ptr<http_detail::EngineCore> core_;
};

// [SECTION] HttpEngine

// Owns the curl multi handle and the thread that drives it.
class HttpEngine {
 public:
  HttpEngine();
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  HttpEngineHandle handle() const { return HttpEngineHandle(core_); }

 private:
  std::shared_ptr<http_detail::EngineCore> core_;
};

}  // namespace quorvil
