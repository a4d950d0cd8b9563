// The update check: one JSON request to the maker's web service, answered by
// the newest version the service offers.
//
// The HTTP status is not looked at: any response whose body decodes is a reply,
// an error page that does not decode is an error. Nothing here logs; whoever
// holds the promise decides what to do with an error.
//
// The service's address is fixed at build time (QUORVIL_UPDATE_URL). While it
// is empty no request is sent and the check ends with kNoUpdateServiceText, so
// that an unconfigured build contacts no machine.
//
// Proxies: unlike the Kubernetes client, this request follows the system's proxy
// settings and not the program's own. The HTTP engine always sets its proxy
// explicitly (so that the environment can never override the Kubernetes
// client's rules), so the system's choice is made here and handed to it:
// HTTPS_PROXY, else https_proxy, and no proxy for a host that NO_PROXY (else
// no_proxy) names.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/runtime.h"
#include "core/uuid.h"
#include "sources/http/http_engine.h"

#include "sources/update/update_check_response.h"

namespace quorvil {

// The version this program reports and compares replies with.
extern const char* const kProgramVersion;
inline constexpr std::string_view kUpdateCheckPath = "api/update";

inline constexpr const char* kNoUpdateServiceText = "No update service is configured";
inline constexpr const char* kUpdateServiceNotHttpsText =
    "The update service address is not an HTTPS address";
inline constexpr const char* kUpdateReplyUndecodableText = "Could not decode the update reply";

// The built-in base address of the maker's web service ("" unless the build
// set one).
std::string_view update_service_base();

// `base`, "/", `path`; trailing "/" of the base are dropped so that a base
// given with one does not double it.
std::string web_api_url(std::string_view base, std::string_view path);
// The same with the built-in base.
std::string web_api_url(std::string_view path);

// The request body: compact JSON {"device_id":…,"version":…,"platform":…} in
// that order; without an id the nil UUID's text. Text that is not valid UTF-8
// is replaced, never refused.
std::string update_request_body(const std::optional<Uuid>& device_id, std::string_view version,
                                std::string_view platform);

// Bounds of the reply's texts: a longer `current` is refused, a longer `msg`
// is cut between two characters.
inline constexpr std::size_t kMaxReplyVersionBytes = 256;
inline constexpr std::size_t kMaxReplyMessageBytes = 4096;

// Decodes a reply body: a JSON object with the text `current` (required, once,
// at most kMaxReplyVersionBytes) and `msg` (text or null, at most once, cut to
// kMaxReplyMessageBytes); other members are ignored.
Result<UpdateCheckResponse> parse_update_response(std::string_view body);

// The proxy variables of the system's settings; tests pass their own.
struct UpdateProxyEnv {
  std::optional<std::string> https_proxy_upper;  // HTTPS_PROXY
  std::optional<std::string> https_proxy_lower;  // https_proxy
  std::optional<std::string> no_proxy_upper;     // NO_PROXY
  std::optional<std::string> no_proxy_lower;     // no_proxy

  static UpdateProxyEnv from_process();
};

// The proxy the system's settings choose for `url`, "" for a direct
// connection. Empty variables are skipped. The no-proxy list is separated by
// commas or blanks; "*" matches every host, an entry matches its host name
// and every name below it (a leading "." is optional), letter case aside.
std::string system_proxy_for(const std::string& url, const UpdateProxyEnv& env);

// What a check talks to. built_in() is the program's own; tests replace the
// base address, the trusted roots, the proxy variables and the platform text.
struct UpdateCheckTarget {
  HttpEngineHandle http;
  std::string base_url;
  std::string version;
  // Called inside the task: it may read a file.
  std::function<std::string()> platform_text;
  UpdateProxyEnv proxy_env;
  TlsSettings tls;  // default: the system's roots, verified

  static UpdateCheckTarget built_in(HttpEngineHandle http);
};

// Sends the check and waits for its reply, with no time-out: on a network that
// neither answers nor fails it stays pending until it is cancelled. On a reply
// `on_update` is called once before the reply is returned; on an error it is
// not called.
boost::asio::awaitable<Result<UpdateCheckResponse>> request_update_check(
    UpdateCheckTarget target, std::function<void()> on_update, std::optional<Uuid> device_id);

// Starts request_update_check on `runtime` and returns its promise at once.
Promise<Result<UpdateCheckResponse>> spawn_update_check(Runtime& runtime, UpdateCheckTarget target,
                                                        std::function<void()> on_update,
                                                        std::optional<Uuid> device_id);

}  // namespace quorvil
