// Index: redact_url, check_proxy_uri (curl's URL parser), select_proxy.
#include "sources/kube/proxy_rules.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace quorvil {

std::string redact_url(const std::string& url) {
  const auto scheme_end = url.find("://");
  const auto start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto at = url.find('@', start);
  const auto slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

Result<void> check_proxy_uri(const std::string& text) {
  const auto bad_char = std::find_if(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
  });
  const auto invalid = [&](const std::string& why) {
    return Error("invalid proxy address '" + redact_url(text) + "': " + why);
  };
  if (bad_char != text.end()) return invalid("not a URI (it holds a character that URIs do not allow)");
  if (text.find("://") == std::string::npos) return {};  // no scheme: told apart when the client is built
  CURLU* u = curl_url();
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return invalid(std::string("not a URI (") + curl_url_strerror(rc) + ")");
  return {};
}

namespace {

Result<void> check_scheme(const std::string& address) {
  const auto end = address.find("://");
  std::string scheme = end == std::string::npos ? "" : address.substr(0, end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "http") return {};
  const std::string shown = redact_url(address);
  if (scheme.empty()) {
    return Error("proxy address '" + shown + "' has no scheme: only http:// proxies are supported");
  }
  return Error("proxy scheme '" + scheme + "' of '" + shown + "' is not supported: only http:// proxies are");
}

}  // namespace

Result<std::string> select_proxy(const KubeCluster& cluster, const KubeEnv& env,
                                 const std::optional<ProxyConfig>& setting) {
  std::string address = cluster.proxy_url;
  if (address.empty() && env.https_proxy_upper) address = *env.https_proxy_upper;
  if (address.empty() && env.https_proxy_lower) address = *env.https_proxy_lower;
  if (!address.empty()) {
    if (auto ok = check_proxy_uri(address); !ok) return ok.error();
  }
  if (setting && setting->use_proxy && !setting->proxy_url.empty()) {
    if (auto ok = check_proxy_uri(setting->proxy_url); !ok) return ok.error();
    address = setting->proxy_url;
  }
  if (address.empty()) return address;
  if (auto ok = check_scheme(address); !ok) return ok.error();
  return address;
}

}  // namespace quorvil
