// Index: Transfer, curl callbacks (driver thread), Transfer set-up (caller's thread), EngineCore,
// HttpLineStream, HttpEngineHandle, HttpEngine.
//
// Only the driver thread touches the multi handle and, once submitted, the easy
// handles. Other threads talk to it through commands (add, cancel, resume) and
// curl_multi_wakeup. A stopped stream is removed from the multi handle by the
// driver at once, which closes its connection: waiting for curl's progress
// callback would take up to a second on an idle stream.
#include "sources/http/http_engine.h"
#include "sources/http/url_redact.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace quorvil {
namespace http_detail {

using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

namespace {

// Shared by make_transfer and EngineCore's constructor: curl's global set-up must be done once and
// before other curl calls, and either of them may come first.
std::once_flag curl_init_once;

// Whole seconds are shortened: 5000 ms gives "5 s", 1500 ms stays "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// Strips all trailing CR and LF characters, so the "\r\n" that closes a response head becomes an
// empty view, which is what on_header tests for.
std::string_view trim_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// [SECTION] Transfer

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  enum class Mode { Whole, Stream };

  // A buffer limit of 0 is raised to 1. The request's TLS data, headers and body are not kept
  // here; make_transfer hands them to curl.
  Transfer(Mode mode, const HttpRequest& req, std::weak_ptr<EngineCore> core)
      : mode(mode),
        read_timeout(req.read_timeout),
        buffer_limit(std::max<std::size_t>(req.stream_buffer_limit, 1)),
        max_body(req.max_body_bytes),
        proxy(req.proxy),
        core(std::move(core)) {
    // curl_error reads an empty errbuf as "curl gave no detail", so it must hold a valid empty
    // string before curl writes to it.
    errbuf[0] = '\0';
  }
  // Matters for a transfer that did not go through finish, such as one whose set-up failed or
  // whose submit was refused. After finish the pointers are null and this does nothing.
  ~Transfer() { release_handle(); }
  // curl holds raw pointers to this object (errbuf and the callbacks' user data), so it must stay
  // at one address for as long as the easy handle lives.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Driver thread only once submitted (or the creating thread before that).
  void release_handle() {
    // The easy handle goes first because it still refers to both lists, which curl does not copy.
    // Nulling the pointers makes a second call harmless and lets the driver recognise a late
    // cancel or resume, since a null handle is not in active_.
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = nullptr;
    if (header_list != nullptr) curl_slist_free_all(header_list);
    header_list = nullptr;
    if (connect_to != nullptr) curl_slist_free_all(connect_to);
    connect_to = nullptr;
  }

  // The error text of a failed transfer: curl's detail when it gave one,
  // never with the proxy's credentials.
  Error curl_error(CURLcode code) const {
    if (errbuf[0] != '\0') return Error(redact_credentials(errbuf, proxy));
    return Error(curl_easy_strerror(code));
  }

  // Lines: appends body bytes, cutting at "\n" and dropping one "\r" before it.
  void append_locked(const char* data, std::size_t n) {
    std::size_t start = 0;
    while (start < n) {
      const void* nl = std::memchr(data + start, '\n', n - start);
      if (nl == nullptr) {
        partial.append(data + start, n - start);
        queued += n - start;
        break;
      }
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
      partial.append(data + start, end - start);
      queued += end - start;
      // The "\r" may have come in an earlier delivery, so the test is on partial and not on the
      // new bytes. For "ab\r" and then "\ncd": the first call leaves partial "ab\r" and queued 3;
      // the second drops the "\r" (queued 2), pushes "ab" and keeps "cd" (queued 4).
      if (!partial.empty() && partial.back() == '\r') {
        partial.pop_back();
        queued -= 1;
      }
      lines.push_back(std::move(partial));
      // A moved-from string has an unspecified value; the next line must start from an empty one.
      partial.clear();
      start = end + 1;
    }
    peak = std::max(peak, queued);
  }

  // The next result for a line wait, when one is ready.
  std::optional<HttpLineStream::LineResult> take_line_locked() {
    // Buffered lines go out before the end or the failure is reported. There are two levels of
    // "nothing": the outer nullopt means not ready yet, a result holding nullopt means the body
    // ended cleanly.
    if (!lines.empty()) {
      std::string line = std::move(lines.front());
      lines.pop_front();
      queued -= line.size();
      // The unterminated piece is pushed last, once the body has ended.
      took_unterminated = tail_unterminated && lines.empty();
      return HttpLineStream::LineResult(std::optional<std::string>(std::move(line)));
    }
    // The end state is not used up: each later call gets the same failure or the same clean end.
    if (ended) {
      if (failure) return HttpLineStream::LineResult(*failure);
      return HttpLineStream::LineResult(std::optional<std::string>());
    }
    return std::nullopt;
  }

  // Whether the consumer has drained enough for a paused transfer to go on.
  bool wants_resume_locked() {
    // resume_asked keeps a fast reader from queueing a Resume for every line it takes before the
    // driver has handled the first one.
    if (!paused || resume_asked || ended) return false;
    // Resuming at half the limit avoids flipping between pause and resume on each line: with a
    // limit of 1048576 bytes, reading goes on at 524288 or fewer. With no whole line left it
    // resumes whatever the count, because a long partial can only shrink once its line feed
    // arrives.
    if (queued > buffer_limit / 2 && !lines.empty()) return false;
    resume_asked = true;
    return true;
  }

  // Set up once, read-only afterwards.
  const Mode mode;
  const std::optional<std::chrono::milliseconds> read_timeout;
  const std::size_t buffer_limit;
  const std::size_t max_body;
  const std::string proxy;  // its credentials never reach an error text
  // Weak, because the core's active_ map owns transfers: a strong pointer back would form a cycle.
  const std::weak_ptr<EngineCore> core;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* connect_to = nullptr;
  char errbuf[CURL_ERROR_SIZE];

  // Driver thread only.
  Clock::time_point started;
  // Time of the last header or body callback, also reset on add and on resume; the read time-out
  // counts from here.
  Clock::time_point last_activity;
  // Until the first byte arrives, check_read_timeouts counts from the end of connection set-up
  // instead of last_activity alone.
  bool received = false;

  // Shared with consumers, under m.
  mutable std::mutex m;
  long status = 0;
  HttpHeaders headers;
  bool head_done = false;
  std::string body;
  bool body_too_large = false;
  // A Whole transfer uses done and a Stream uses opened. Whoever moves the completion out under m,
  // be it the driver or a cancellation, is the one that answers it.
  Completion<Result<HttpResponse>> done;
  Completion<Result<HttpLineStream>> opened;
  std::deque<std::string> lines;
  std::string partial;
  bool tail_unterminated = false;  // the body ended with a piece without "\n"
  bool took_unterminated = false;  // the line taken last was that piece
  // Bytes in lines plus those in partial while the body runs, without line feeds. append_locked
  // adds, take_line_locked subtracts, and on_body compares it with buffer_limit.
  std::size_t queued = 0;
  std::size_t peak = 0;
  bool paused = false;
  bool resume_asked = false;
  bool ended = false;
  std::optional<Error> failure;
  Completion<HttpLineStream::LineResult> waiter;
  // Goes up with each new wait, so that a posted answer or a cancellation meant for an earlier
  // wait can tell that it is stale.
  std::uint64_t waiter_id = 0;
  bool answer_posted = false;  // the waiter's answer is on its way to its executor
};

// Answers the pending line wait on its own executor once a result is ready (see
// answer_line_wait).
void post_line_answer_locked(Transfer& t);

// [SECTION] curl callbacks (driver thread)

namespace {

void deliver_head(Transfer& t, std::unique_lock<std::mutex>& lock) {
  // opened is empty when the opening was cancelled or already answered.
  if (t.mode != Transfer::Mode::Stream || !t.opened) return;
  auto opened = std::move(t.opened);
  // HttpLineStream's constructor locks m itself, and std::mutex is not recursive, so building the
  // stream with the lock held would deadlock. Callers must treat the shared state as possibly
  // changed when this returns.
  lock.unlock();
  opened.complete(Result<HttpLineStream>(HttpLineStream(t.shared_from_this(), t.core)));
  lock.lock();
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  t.last_activity = Clock::now();
  t.received = true;
  const std::string_view line = trim_line_end(std::string_view(data, len));
  std::unique_lock lock(t.m);
  // A status line starts a new head. "HTTP/1.1 204 No Content" gives 204; without a space the
  // status is 0, and the blank line that follows then does not complete the head.
  if (line.substr(0, 5) == "HTTP/") {
    const auto sp = line.find(' ');
    t.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    // An interim response such as 103 comes before the final one on the same transfer; its headers
    // must not mix with those of the final response.
    t.headers.clear();
  } else if (line.empty()) {
    // The blank line after a 1xx head is skipped, so a stream opens with the final status and
    // headers.
    if (t.status >= 200 && !t.head_done) {
      t.head_done = true;
      deliver_head(t, lock);
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t.headers.emplace_back(std::string(trim_spaces(line.substr(0, colon))),
                           std::string(trim_spaces(line.substr(colon + 1))));
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  t.last_activity = Clock::now();
  t.received = true;
  std::unique_lock lock(t.m);
  if (t.mode == Transfer::Mode::Whole) {
    // The limit itself is allowed: with max_body 10 and 8 bytes held, 2 more are accepted and 3
    // are refused. Returning 0 makes curl fail the transfer with a write error, and body_too_large
    // lets collect_finished report the real reason.
    if (t.body.size() + len > t.max_body) {
      t.body_too_large = true;
      return 0;
    }
    t.body.append(data, len);
    return len;
  }
  // Body bytes mean the head is over, even if on_header saw no blank line with a status of 200 or
  // more. The stream has to be handed out before lines are queued for it.
  if (!t.head_done) {
    t.head_done = true;
    deliver_head(t, lock);
  }
  // Pause only while the consumer has whole lines to take, so that a line longer
  // than the bound cannot stall the stream.
  if (t.queued >= t.buffer_limit && !t.lines.empty()) {
    // Nothing of this delivery is stored: curl keeps the refused bytes and passes them to on_body
    // again after the resume, so appending them here would duplicate them.
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t.append_locked(data, len);
  // Only a whole line can answer a wait; a growing partial leaves the waiter pending.
  if (!t.lines.empty()) post_line_answer_locked(t);
  return len;
}

}  // namespace

// [SECTION] Transfer set-up (caller's thread)

namespace {

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
  curl_easy_setopt(easy, option, value);
}

void set_blob(CURL* easy, CURLoption option, const std::string& pem) {
  // The copy flag is needed because the PEM text belongs to the request, which is gone before the
  // driver uses the handle.
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, option, &blob);
}

// Sends and verifies `server_name` while connecting to the URL's own address.
Result<std::string> apply_server_name(Transfer& t, const std::string& url,
                                      const std::string& name) {
  CURLU* u = curl_url();
  std::string out;
  char* host = nullptr;
  char* port = nullptr;
  char* rewritten = nullptr;
  // Each step runs only if the one before it succeeded; pointers that were not filled stay null,
  // which curl_free accepts.
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_HOST, name.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_URL, &rewritten, 0) == CURLUE_OK;
  if (ok) {
    out = rewritten;
    const std::string entry = fmt::format("{}:{}:{}:{}", name, port, host, port);
    t.connect_to = curl_slist_append(nullptr, entry.c_str());
  }
  curl_free(host);
  curl_free(port);
  curl_free(rewritten);
  curl_url_cleanup(u);
  if (!ok)
    return Error(fmt::format("cannot use TLS server name '{}' with address '{}'", name, url));
  return out;
}

// Builds the easy handle completely before the driver sees it. curl copies the string options, the
// post body and the blobs, so the request may be destroyed afterwards; the two lists are not
// copied and therefore live in the Transfer. An early error return drops the Transfer, whose
// destructor frees what was made so far.
Result<std::shared_ptr<Transfer>> make_transfer(Transfer::Mode mode, const HttpRequest& req,
                                                std::weak_ptr<EngineCore> core) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto t = std::make_shared<Transfer>(mode, req, std::move(core));
  t->easy = curl_easy_init();
  if (t->easy == nullptr) return Error("cannot create an HTTP transfer");
  CURL* e = t->easy;

  std::string url = req.url;
  if (!req.tls.server_name.empty()) {
    auto rewritten = apply_server_name(*t, url, req.tls.server_name);
    if (!rewritten) return rewritten.error();
    url = std::move(*rewritten);
    set(e, CURLOPT_CONNECT_TO, t->connect_to);
  }
  set(e, CURLOPT_URL, url.c_str());
  set(e, CURLOPT_PROTOCOLS_STR, "http,https");
  set(e, CURLOPT_NOSIGNAL, 1L);
  set(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(e, CURLOPT_ERRORBUFFER, t->errbuf);
  set(e, CURLOPT_HEADERFUNCTION, &on_header);
  set(e, CURLOPT_HEADERDATA, t.get());
  set(e, CURLOPT_WRITEFUNCTION, &on_body);
  set(e, CURLOPT_WRITEDATA, t.get());
  set(e, CURLOPT_TCP_KEEPALIVE, 1L);
  set(e, CURLOPT_TCP_KEEPIDLE, 30L);
  set(e, CURLOPT_TCP_KEEPINTVL, 15L);

  if (req.method == "GET") {
    set(e, CURLOPT_HTTPGET, 1L);
  } else {
    // The size is set before COPYPOSTFIELDS because curl copies that many bytes at that moment;
    // without it, a body with a zero byte would be cut there. An empty POST still takes this path,
    // so it is sent with a length of 0.
    if (req.method == "POST" || !req.body.empty()) {
      set(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      set(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    }
    // Replaces only the verb: a PUT with a body is set up like a POST and sent as PUT.
    if (req.method != "POST") set(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  for (const auto& h : req.headers) t->header_list = curl_slist_append(t->header_list, h.c_str());
  // A header name with nothing after the colon removes that header. Without "Expect:
  // 100-continue", curl does not hold back a larger body to wait for the server's interim answer.
  t->header_list = curl_slist_append(t->header_list, "Expect:");
  set(e, CURLOPT_HTTPHEADER, t->header_list);
  if (!req.basic_user.empty() || !req.basic_password.empty()) {
    set(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set(e, CURLOPT_USERNAME, req.basic_user.c_str());
    set(e, CURLOPT_PASSWORD, req.basic_password.c_str());
  }

  // TLS: the given roots only, or the system's store.
  if (!req.tls.ca_pem.empty()) {
    set_blob(e, CURLOPT_CAINFO_BLOB, req.tls.ca_pem);
    set(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (!req.tls.client_cert_pem.empty()) {
    set_blob(e, CURLOPT_SSLCERT_BLOB, req.tls.client_cert_pem);
    set(e, CURLOPT_SSLCERTTYPE, "PEM");
  }
  if (!req.tls.client_key_pem.empty()) {
    set_blob(e, CURLOPT_SSLKEY_BLOB, req.tls.client_key_pem);
    set(e, CURLOPT_SSLKEYTYPE, "PEM");
  }
  set(e, CURLOPT_SSL_VERIFYPEER, req.tls.insecure_skip_verify ? 0L : 1L);
  set(e, CURLOPT_SSL_VERIFYHOST, req.tls.insecure_skip_verify ? 0L : 2L);

  // Proxy: always explicit, so that no environment variable can change it.
  set(e, CURLOPT_PROXY, req.proxy.c_str());
  set(e, CURLOPT_NOPROXY, "");
  // Requests go through a CONNECT tunnel, plain http ones included. The proxy's own reply to
  // CONNECT is kept from on_header, which would otherwise take its 200 and blank line for the head
  // of the real response.
  if (!req.proxy.empty()) {
    set(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    set(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
    set(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  // When unset, curl's built-in connect time-out still applies.
  if (req.connect_timeout)
    set(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout->count()));
  return t;
}

}  // namespace

// [SECTION] EngineCore

class EngineCore : public std::enable_shared_from_this<EngineCore> {
 public:
  EngineCore() {
    std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
  }
  ~EngineCore() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  // The thread uses a plain `this`, so stop() must have joined it before the core is destroyed.
  void start() {
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    {
      // push tests stopping_ under the same mutex. Once it is set no command can be added, so
      // shut_down sees every command that was accepted and not yet applied.
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
  }

  // False when the engine has stopped; the transfer was not taken.
  bool submit(std::shared_ptr<Transfer> t) { return push({Command::Add, std::move(t)}); }
  void cancel(std::shared_ptr<Transfer> t) { push({Command::Cancel, std::move(t)}); }
  void resume(std::shared_ptr<Transfer> t) { push({Command::Resume, std::move(t)}); }

 private:
  struct Command {
    enum Kind { Add, Cancel, Resume } kind;
    std::shared_ptr<Transfer> transfer;
  };

  bool push(Command c) {
    {
      std::lock_guard lock(m_);
      if (stopping_) return false;
      commands_.push_back(std::move(c));
    }
    // A wakeup sent while the driver is not polling makes its next curl_multi_poll return at once,
    // so a command queued just before the poll does not wait out the sleep.
    curl_multi_wakeup(multi_);
    return true;
  }

  // One round applies the queued commands, lets curl move data (which runs the callbacks),
  // finishes the completed transfers, then the silent ones, and sleeps. Commands are swapped out
  // so that m_ is not held while curl or the completions run.
  void run() {
    for (;;) {
      std::vector<Command> commands;
      {
        std::lock_guard lock(m_);
        if (stopping_) break;
        commands.swap(commands_);
      }
      for (auto& c : commands) apply(c);
      int running = 0;
      curl_multi_perform(multi_, &running);
      collect_finished();
      const auto wait = check_read_timeouts();
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    shut_down();
  }

  void apply(Command& c) {
    Transfer& t = *c.transfer;
    switch (c.kind) {
      case Command::Add:
        t.started = t.last_activity = Clock::now();
        if (curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
          // The handle never joined the multi handle, so finish must not try to remove it.
          finish(c.transfer, Error("cannot start an HTTP transfer"), false);
          return;
        }
        active_.emplace(t.easy, c.transfer);
        return;
      case Command::Cancel:
        // A transfer that has already finished has a null handle, which is not in the map, so a
        // late cancel does nothing.
        if (active_.count(t.easy) != 0) finish(c.transfer, Error("request cancelled"), true);
        return;
      case Command::Resume:
        if (active_.count(t.easy) == 0) return;
        {
          // The flags are cleared before curl_easy_pause because that call may run on_body at
          // once, which may pause again; clearing afterwards would wipe the new pause. The lock is
          // released first because on_body takes it.
          std::lock_guard lock(t.m);
          t.paused = false;
          t.resume_asked = false;
        }
        // The time spent paused was the consumer's, so it must not count as silence from the
        // server.
        t.last_activity = Clock::now();
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
        return;
    }
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      const auto it = active_.find(msg->easy_handle);
      if (it == active_.end()) continue;
      // A copy of the pointer, since finish erases the map entry. The result code is also read
      // first: msg is no longer valid once the handle is removed.
      auto t = it->second;
      const CURLcode code = msg->data.result;
      if (code == CURLE_OK) {
        finish(t, std::nullopt, true);
      } else {
        bool too_large = false;
        {
          std::lock_guard lock(t->m);
          too_large = t->body_too_large;
        }
        finish(t,
               too_large ? Error(fmt::format("response body larger than {} bytes", t->max_body))
                         : t->curl_error(code),
               true);
      }
    }
  }

  // Fails transfers that have gone quiet; returns how long the driver may sleep.
  std::chrono::milliseconds check_read_timeouts() {
    const auto now = Clock::now();
    // The longest sleep is one second; curl's own timer, a transfer's deadline or a wakeup can
    // make it shorter.
    auto wait = std::chrono::milliseconds(1000);
    long curl_wait = -1;
    curl_multi_timeout(multi_, &curl_wait);
    if (curl_wait >= 0) wait = std::min(wait, std::chrono::milliseconds(curl_wait));
    std::vector<std::shared_ptr<Transfer>> expired;
    for (auto& [easy, t] : active_) {
      if (!t->read_timeout) continue;
      {
        std::lock_guard lock(t->m);
        // No data is expected while the consumer holds the transfer back.
        if (t->paused) continue;
      }
      auto since = t->last_activity;
      if (!t->received) {
        // The clock starts once connected; the connect time-out covers the rest.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer == 0) {
          // Not connected yet, so there is no deadline to compute; look again in 50 ms.
          wait = std::min(wait, std::chrono::milliseconds(50));
          continue;
        }
        // If connecting took 120000 us and nothing has come since, the silence counts from started
        // + 120 ms.
        since = std::max(since, t->started + std::chrono::microseconds(pretransfer));
      }
      const auto deadline = since + *t->read_timeout;
      if (now >= deadline) {
        // Finished only after the loop, because finish erases from active_ and would invalidate
        // the iteration.
        expired.push_back(t);
      } else {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and the driver would spin until
        // the deadline.
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
    }
    for (auto& t : expired) {
      finish(t,
             Error(fmt::format("timed out: no data from the server for {}",
                               duration_text(*t->read_timeout))),
             true);
    }
    return expired.empty() ? wait : std::chrono::milliseconds(0);
  }

  // Ends a transfer: removes its handle (closing an unfinished connection) and
  // completes whatever waits on it. `failure` empty means a clean end.
  void finish(const std::shared_ptr<Transfer>& t, std::optional<Error> failure, bool was_added) {
    if (was_added) {
      // The handle must leave the multi handle before release_handle cleans it up.
      curl_multi_remove_handle(multi_, t->easy);
      active_.erase(t->easy);
    }
    t->release_handle();

    std::unique_lock lock(t->m);
    // Both completions are moved out under the lock, so a cancellation that runs at the same time
    // finds them empty and the caller gets one answer.
    Completion<Result<HttpResponse>> done = std::move(t->done);
    Completion<Result<HttpLineStream>> opened = std::move(t->opened);
    HttpResponse response;
    if (t->mode == Transfer::Mode::Whole) {
      response.status = t->status;
      response.headers = t->headers;
      response.body = std::move(t->body);
    } else if (t->head_done && !t->ended) {
      // Only a clean end turns the unfinished piece into a line. After a failure it is left out,
      // because the rest of that line is missing.
      if (!failure && !t->partial.empty()) {
        std::string last = std::move(t->partial);
        t->partial.clear();
        if (!last.empty() && last.back() == '\r') last.pop_back();
        t->lines.push_back(std::move(last));
        t->tail_unterminated = true;
      }
      t->ended = true;
      t->failure = failure;
      post_line_answer_locked(*t);
    } else if (!t->ended) {
      // A stream that ended before its head: the reason is kept here, and `opened`, if still set,
      // receives the error below.
      t->ended = true;
      t->failure = failure ? *failure : Error("the server sent no response");
    }
    const bool head_done = t->head_done;
    lock.unlock();

    if (done) {
      if (failure) {
        done.complete(*failure);
      } else {
        done.complete(std::move(response));
      }
    }
    if (opened)
      opened.complete(failure ? *failure
                              : Error(head_done ? "stream closed" : "the server sent no response"));
  }

  void shut_down() {
    std::vector<Command> pending;
    {
      std::lock_guard lock(m_);
      pending.swap(commands_);
    }
    for (auto& c : pending) {
      // Waiting Cancel and Resume commands can be dropped, since all active transfers are finished
      // next; an Add has a caller who still needs an answer.
      if (c.kind == Command::Add) finish(c.transfer, Error("HTTP engine stopped"), false);
    }
    // A copy, because finish erases from active_ during the loop.
    auto active = active_;
    for (auto& [easy, t] : active) finish(t, Error("HTTP engine stopped"), true);
  }

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex m_;
  bool stopping_ = false;
  std::vector<Command> commands_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;  // driver thread only
};

// The answer to line wait `id`, run on the wait's executor. The line is taken here and
// not when it arrived: a wait cancelled in between (the losing side of `a || b`, whose
// result the caller drops) has then been answered "line wait cancelled" and its line
// stays for the next wait.
void answer_line_wait(const std::shared_ptr<Transfer>& t, std::uint64_t id) {
  Completion<HttpLineStream::LineResult> waiter;
  std::optional<HttpLineStream::LineResult> result;
  bool resume = false;
  {
    std::lock_guard lock(t->m);
    // The wait was cancelled, or a newer one took its place; that one gets its own post.
    if (t->waiter_id != id || !t->waiter) return;
    t->answer_posted = false;
    result = t->take_line_locked();
    // The waiter stays in place, and because answer_posted is already false the next line or the
    // end posts again.
    if (!result) return;
    waiter = std::move(t->waiter);
    resume = t->wants_resume_locked();
  }
  if (resume) {
    if (auto core = t->core.lock()) core->resume(t);
  }
  // Called without the lock: the handler runs right here and may ask for the next line, which
  // locks m again.
  waiter.complete_here(std::move(*result));
}

void post_line_answer_locked(Transfer& t) {
  if (!t.waiter || t.answer_posted) return;
  // Several deliveries can arrive before the executor gets to the first answer; one post per wait
  // is enough. The posted task holds a strong pointer, so the transfer outlives the stream if need
  // be.
  t.answer_posted = true;
  asio::post(t.waiter.executor(),
             [t = t.shared_from_this(), id = t.waiter_id] { answer_line_wait(t, id); });
}

}  // namespace http_detail

// [SECTION] HttpLineStream

using http_detail::EngineCore;
using http_detail::Transfer;

HttpLineStream::HttpLineStream(std::shared_ptr<Transfer> transfer, std::weak_ptr<EngineCore> core)
    : transfer_(std::move(transfer)), core_(std::move(core)) {
  // Status and headers are copied once, so their accessors need no lock and still work after
  // cancel().
  std::lock_guard lock(transfer_->m);
  status_ = transfer_->status;
  headers_ = transfer_->headers;
}

HttpLineStream::HttpLineStream(HttpLineStream&& other) noexcept
    : transfer_(std::move(other.transfer_)),
      core_(std::move(other.core_)),
      status_(other.status_),
      headers_(std::move(other.headers_)) {}

HttpLineStream& HttpLineStream::operator=(HttpLineStream&& other) noexcept {
  if (this != &other) {
    // The stream being replaced closes its own connection first. The self-check matters, as
    // cancelling would otherwise close the stream that is to be kept.
    cancel();
    transfer_ = std::move(other.transfer_);
    core_ = std::move(other.core_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
  }
  return *this;
}

HttpLineStream::~HttpLineStream() {
  cancel();
}

long HttpLineStream::status() const {
  return status_;
}
const HttpHeaders& HttpLineStream::headers() const {
  return headers_;
}

std::size_t HttpLineStream::peak_buffered_bytes() const {
  if (!transfer_) return 0;
  std::lock_guard lock(transfer_->m);
  return transfer_->peak;
}

bool HttpLineStream::last_line_unterminated() const {
  if (!transfer_) return false;
  std::lock_guard lock(transfer_->m);
  return transfer_->took_unterminated;
}

std::string HttpLineStream::unfinished_line() const {
  if (!transfer_) return {};
  std::lock_guard lock(transfer_->m);
  if (transfer_->ended) return {};
  std::string piece = transfer_->partial;
  if (!piece.empty() && piece.back() == '\r') piece.pop_back();
  return piece;
}

void HttpLineStream::cancel() {
  if (!transfer_) return;
  // Emptying transfer_ makes a second cancel, and the destructor after it, do nothing. Line calls
  // made later find it null and fail with "stream closed".
  auto t = std::move(transfer_);
  Completion<LineResult> waiter;
  {
    std::lock_guard lock(t->m);
    // An end that was already recorded, clean or failed, is kept.
    if (!t->ended) {
      t->ended = true;
      t->failure = Error("stream closed");
    }
    waiter = std::move(t->waiter);
  }
  waiter.complete(Error("stream closed"));
  if (auto core = core_.lock()) core->cancel(std::move(t));
}

std::optional<HttpLineStream::LineResult> HttpLineStream::try_next_line() {
  if (!transfer_) return LineResult(Error("stream closed"));
  std::optional<LineResult> ready;
  bool resume = false;
  {
    std::lock_guard lock(transfer_->m);
    // A pending wait has first claim on the next line; taking it here would deliver lines out of
    // order.
    if (transfer_->waiter) return std::nullopt;
    ready = transfer_->take_line_locked();
    resume = transfer_->wants_resume_locked();
  }
  if (resume) {
    if (auto c = core_.lock()) c->resume(transfer_);
  }
  return ready;
}

void HttpLineStream::start_next_line(const std::shared_ptr<Transfer>& transfer,
                                     const std::weak_ptr<EngineCore>& core,
                                     Completion<LineResult> completion) {
  if (!transfer) {
    completion.complete(Error("stream closed"));
    return;
  }
  std::optional<LineResult> refused;
  bool resume = false;
  {
    std::lock_guard lock(transfer->m);
    if (transfer->waiter) {
      refused = LineResult(Error("another line wait is pending on this stream"));
    } else {
      const std::uint64_t id = ++transfer->waiter_id;
      // An earlier wait may have been cancelled with its answer still posted. That answer returns
      // on the id mismatch without clearing the flag, and a flag left true would keep this wait
      // from being answered.
      transfer->answer_posted = false;
      auto slot = completion.cancellation_slot();
      if (slot.is_connected()) {
        // The slot may fire after its wait is over, so the id is checked: a signal for wait 3 must
        // not end wait 4. The weak pointer keeps the slot from holding the transfer alive.
        slot.assign([weak = std::weak_ptr<Transfer>(transfer), id](boost::asio::cancellation_type) {
          auto t = weak.lock();
          if (!t) return;
          Completion<LineResult> taken;
          {
            std::lock_guard l(t->m);
            if (t->waiter_id != id || !t->waiter) return;
            taken = std::move(t->waiter);
          }
          taken.complete(Error("line wait cancelled"));
        });
      }
      transfer->waiter = std::move(completion);
      // A line that is here already is taken, like one that comes later, when the
      // wait's handler runs.
      if (!transfer->lines.empty() || transfer->ended) {
        http_detail::post_line_answer_locked(*transfer);
      }
    }
    resume = transfer->wants_resume_locked();
  }
  if (resume) {
    if (auto c = core.lock()) c->resume(transfer);
  }
  if (refused) completion.complete(std::move(*refused));
}

// [SECTION] HttpEngineHandle

namespace {

// Submits a transfer whose result reaches `completion`, kept in the transfer's `slot`
// member (`done` for whole responses, `opened` for streams). A cancelled wait takes the
// completion back and has the driver drop the transfer.
template <typename T>
void start_transfer(const std::weak_ptr<EngineCore>& weak_core, Transfer::Mode mode,
                    const HttpRequest& req, Completion<Result<T>> completion,
                    Completion<Result<T>> Transfer::*slot) {
  auto core = weak_core.lock();
  if (!core) {
    completion.complete(Error("HTTP engine stopped"));
    return;
  }
  auto made = http_detail::make_transfer(mode, req, weak_core);
  if (!made) {
    completion.complete(made.error());
    return;
  }
  auto t = std::move(*made);
  // The completion has to be in place before submit, because the driver can finish the transfer
  // before submit even returns.
  auto cancel = completion.cancellation_slot();
  {
    std::lock_guard lock(t->m);
    (*t).*slot = std::move(completion);
  }
  if (cancel.is_connected()) {
    cancel.assign(
        [weak = std::weak_ptr<Transfer>(t), weak_core, slot](boost::asio::cancellation_type) {
          auto tr = weak.lock();
          if (!tr) return;
          Completion<Result<T>> taken;
          {
            std::lock_guard l(tr->m);
            taken = std::move((*tr).*slot);
          }
          // Already answered: for a stream the consumer may now own it, so a late signal must not
          // close its connection.
          if (!taken) return;
          taken.complete(Error("request cancelled"));
          if (auto c = weak_core.lock()) c->cancel(tr);
        });
  }
  if (!core->submit(t)) {
    // The driver did not take the transfer, so it is answered here. If a cancellation took the
    // completion first, complete finds no handler and does nothing.
    std::lock_guard lock(t->m);
    ((*t).*slot).complete(Error("HTTP engine stopped"));
  }
}

}  // namespace

void HttpEngineHandle::start_request(const std::weak_ptr<EngineCore>& weak_core, HttpRequest req,
                                     Completion<Result<HttpResponse>> completion) {
  start_transfer(weak_core, Transfer::Mode::Whole, req, std::move(completion), &Transfer::done);
}

void HttpEngineHandle::start_stream(const std::weak_ptr<EngineCore>& weak_core, HttpRequest req,
                                    Completion<Result<HttpLineStream>> completion) {
  start_transfer(weak_core, Transfer::Mode::Stream, req, std::move(completion), &Transfer::opened);
}

// [SECTION] HttpEngine

HttpEngine::HttpEngine() : core_(std::make_shared<EngineCore>()) {
  core_->start();
}

HttpEngine::~HttpEngine() {
  // Stopped explicitly, because a caller may briefly hold a strong pointer to the core: dropping
  // core_ alone would not ensure that the thread is joined here.
  core_->stop();
}

}  // namespace quorvil
