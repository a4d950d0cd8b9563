// Index: Address and request body, Reply decoding, System proxy, Target, The request.
#include "sources/update/update_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "model/json_guard.h"
#include "model/utf8_repair.h"
#include "platform/os_version.h"

namespace quorvil {

const char* const kProgramVersion = QUORVIL_BUILD_VERSION;

std::string_view update_service_base() {
  return QUORVIL_BUILD_UPDATE_URL;
}

// [SECTION] Address and request body

std::string web_api_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Builds on the trimmed base: "x//" with "api/update" gives "x/api/update", and an empty base
  // gives "/api/update".
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

std::string web_api_url(std::string_view path) {
  return web_api_url(update_service_base(), path);
}

std::string update_request_body(const std::optional<Uuid>& device_id, std::string_view version,
                                std::string_view platform) {
  // ordered_json keeps the order of insertion; plain json would sort the members and put platform
  // before version.
  nlohmann::ordered_json body;
  body["device_id"] = uuid_text(device_id.value_or(Uuid{}));
  body["version"] = std::string(version);
  body["platform"] = std::string(platform);
  // The platform text comes from the system: never let a stray byte fail the request.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// [SECTION] Reply decoding

namespace {

Error undecodable(std::string_view detail) {
  return Error(fmt::format("{}: {}", kUpdateReplyUndecodableText, detail));
}

}  // namespace

Result<UpdateCheckResponse> parse_update_response(std::string_view body) {
  // The depth is checked on the raw text, before the parser builds a tree from it.
  if (json_nesting_exceeds(body, kMaxJsonDepth)) return undecodable("the reply nests too deep");
  // The library keeps the last of repeated members; count the reply's own
  // members while parsing to refuse a repeated one.
  int current_seen = 0;
  int msg_seen = 0;
  nlohmann::json::parser_callback_t count_members =
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Depth 1 is a member of the outermost object, so {"current":"1","x":{"current":"2"}}
        // counts "current" once and is accepted.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (key == "current") ++current_seen;
          if (key == "msg") ++msg_seen;
        }
        // True keeps the parsed item; false would make the parser discard it.
        return true;
      };
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body.begin(), body.end(), count_members);
  } catch (const nlohmann::json::exception& e) {
    return undecodable(e.what());
  }
  // Valid JSON such as [1] or "text" parses without an exception and is refused here, before
  // members are looked up.
  if (!reply.is_object()) return undecodable("the reply is not a JSON object");
  if (current_seen > 1) return undecodable("duplicate field `current`");
  if (msg_seen > 1) return undecodable("duplicate field `msg`");

  const auto current = reply.find("current");
  if (current == reply.end()) return undecodable("missing field `current`");
  if (!current->is_string()) return undecodable("`current` is not a text");
  UpdateCheckResponse out;
  out.current = current->get<std::string>();
  // The version is compared and may be kept among the skipped versions: a
  // text far longer than any version is no reply of this service.
  if (out.current.size() > kMaxReplyVersionBytes) return undecodable("`current` is too long");
  // An absent msg and a null one end alike, with out.msg unset. Any other type fails the whole
  // reply, even when current is good.
  if (const auto msg = reply.find("msg"); msg != reply.end() && !msg->is_null()) {
    if (!msg->is_string()) return undecodable("`msg` is neither a text nor null");
    const auto& text = msg->get_ref<const std::string&>();
    out.msg = std::string(utf8_prefix(text, kMaxReplyMessageBytes));
  }
  return out;
}

// [SECTION] System proxy

namespace {

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Returns a reference to one of its arguments, so both must outlive the result. An empty a counts
// as unset, but b is returned as it is, unset or empty, which is why system_proxy_for tests the
// result again.
const std::optional<std::string>& first_set(const std::optional<std::string>& a,
                                            const std::optional<std::string>& b) {
  return a && !a->empty() ? a : b;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of `url` in lower case, without IPv6 brackets; "" when it does not parse.
std::string host_of(const std::string& url) {
  // The unique_ptr releases the URL handle on every return path. With flags 0 curl wants a scheme,
  // so a bare host name does not parse and yields "".
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return {};
  std::string out = lower(host);
  // curl allocated the host text separately from the handle; it is freed once lower() has copied
  // it.
  curl_free(host);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']')
    out = out.substr(1, out.size() - 2);
  return out;
}

// Walks the list entry by entry and normalises each like host_of does the host, in lower case and
// without brackets, so plain comparison is enough. The host must already be in that form.
bool no_proxy_matches(std::string_view list, const std::string& host) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    // Without a further separator find_first_of gives npos, which min turns into the list's end;
    // pos then lands past it and the loop stops. In "a, b" the comma and the blank enclose an
    // empty entry, which is skipped.
    const std::size_t end = std::min(list.find_first_of(", \t", pos), list.size());
    std::string entry = lower(list.substr(pos, end - pos));
    pos = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.front() == '.') entry.erase(0, 1);
    if (entry.size() >= 2 && entry.front() == '[' && entry.back() == ']')
      entry = entry.substr(1, entry.size() - 2);
    // An entry of "." or "[]" is empty by now. Compared further, it would equal the "" that
    // host_of returns for a URL it cannot parse.
    if (entry.empty()) continue;
    if (host == entry) return true;
    // The character before the suffix must be a dot, so that only whole labels match. For entry
    // "corp.test" (9), host "api.corp.test" (13) has its dot at index 13 - 9 - 1 = 3 and matches;
    // "xcorp.test" has "x" at index 0 and does not.
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

// Takes a snapshot of the environment. built_in() calls it for each target, so a later target sees
// variables changed in between.
UpdateProxyEnv UpdateProxyEnv::from_process() {
  UpdateProxyEnv env;
  env.https_proxy_upper = env_var("HTTPS_PROXY");
  env.https_proxy_lower = env_var("https_proxy");
  env.no_proxy_upper = env_var("NO_PROXY");
  env.no_proxy_lower = env_var("no_proxy");
  return env;
}

std::string system_proxy_for(const std::string& url, const UpdateProxyEnv& env) {
  const auto& proxy = first_set(env.https_proxy_upper, env.https_proxy_lower);
  if (!proxy || proxy->empty()) return {};
  const auto& no_proxy = first_set(env.no_proxy_upper, env.no_proxy_lower);
  // When the URL's host cannot be parsed, only a "*" entry still bypasses the proxy.
  if (no_proxy && !no_proxy->empty() && no_proxy_matches(*no_proxy, host_of(url))) return {};
  return *proxy;
}

// [SECTION] Target

UpdateCheckTarget UpdateCheckTarget::built_in(HttpEngineHandle http) {
  UpdateCheckTarget t;
  t.http = std::move(http);
  t.base_url = std::string(update_service_base());
  t.version = kProgramVersion;
  // Only the callable is stored here; build_request calls it later, inside the task.
  t.platform_text = [] { return os_version_text(); };
  t.proxy_env = UpdateProxyEnv::from_process();
  return t;
}

// [SECTION] The request

namespace {

Result<HttpRequest> build_request(const UpdateCheckTarget& target,
                                  const std::optional<Uuid>& device_id) {
  // Tested before the scheme, so that an unset address gets its own error text and not the one
  // about HTTPS.
  if (target.base_url.empty()) return Error(kNoUpdateServiceText);
  // The body carries the installation id: it never travels in clear text.
  if (lower(target.base_url.substr(0, 8)) != "https://") return Error(kUpdateServiceNotHttpsText);
  HttpRequest req;
  req.method = "POST";
  req.url = web_api_url(target.base_url, kUpdateCheckPath);
  req.headers.push_back("Content-Type: application/json");
  // An empty callable would throw when called, so a target without one sends an empty platform
  // text.
  const std::string platform = target.platform_text ? target.platform_text() : std::string();
  req.body = update_request_body(device_id, target.version, platform);
  req.tls = target.tls;
  // The proxy is chosen from the finished request URL, so req.url must be set first.
  req.proxy = system_proxy_for(req.url, target.proxy_env);
  // No time-out: a quiet network leaves the check pending, never fails it.
  req.connect_timeout.reset();
  req.read_timeout.reset();
  // A reply is a few dozen bytes; an endless body must not fill the memory.
  req.max_body_bytes = std::size_t{1} << 20;
  return req;
}

}  // namespace

// The parameters are taken by value so that they live in the coroutine's frame: spawn_update_check
// returns while the task may still be running, and references to its arguments would dangle.
boost::asio::awaitable<Result<UpdateCheckResponse>> request_update_check(
    UpdateCheckTarget target, std::function<void()> on_update, std::optional<Uuid> device_id) {
  Result<HttpRequest> req = build_request(target, device_id);
  // A target refused by build_request ends the check here, before the engine is asked for
  // anything.
  if (!req) co_return req.error();
  Result<HttpResponse> response = co_await target.http.request(std::move(*req));
  if (!response) co_return response.error();
  Result<UpdateCheckResponse> reply = parse_update_response(response->body);
  // The callback may be empty, and calling an empty std::function would throw.
  if (reply && on_update) on_update();
  co_return reply;
}

Promise<Result<UpdateCheckResponse>> spawn_update_check(Runtime& runtime, UpdateCheckTarget target,
                                                        std::function<void()> on_update,
                                                        std::optional<Uuid> device_id) {
  return runtime.spawn(request_update_check(std::move(target), std::move(on_update), device_id));
}

}  // namespace quorvil
