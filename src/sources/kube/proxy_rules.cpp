// Index: Proxy settings, No-proxy entries, Choosing the proxy.
#include "sources/kube/proxy_rules.h"
#include "core/ascii_text.h"
#include "sources/http/url_redact.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>

namespace quorvil {

// [SECTION] Proxy settings

namespace {

// A character that URIs do not allow anywhere (unless percent-encoded).
bool has_non_uri_char(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
           c == '`' || c == '{' || c == '|' || c == '}';
  });
}

}  // namespace

Result<void> check_proxy_uri(const std::string& text) {
  const auto invalid = [&](const std::string& why) {
    return Error("invalid proxy address '" + redact_url(text) + "': " + why);
  };
  if (has_non_uri_char(text))
    return invalid("not a URI (it holds a character that URIs do not allow)");
  if (text.find("://") == std::string::npos)
    return {};  // no scheme: told apart when the client is built
  CURLU* u = curl_url();
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return invalid(std::string("not a URI (") + curl_url_strerror(rc) + ")");
  return {};
}

Result<void> check_proxy_setting(const std::string& text) {
  if (text.empty()) return {};
  if (has_non_uri_char(text)) {
    return Error("the proxy URL holds a space or another character that URLs do not allow");
  }
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) {
    return Error("the proxy URL has no scheme: write it as http://<server>:<port>");
  }
  if (ascii_lower(text.substr(0, scheme_end)) != "http") {
    return Error("the proxy URL must start with http://: other kinds of proxy are not supported");
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  // curl's texts name the fault, never the address.
  if (rc != CURLUE_OK)
    return Error(std::string("the proxy URL is not valid: ") + curl_url_strerror(rc));
  return {};
}

// [SECTION] No-proxy entries
// The rules of Go's net/http, which kubectl follows.

namespace {

std::string lower(std::string_view s) {
  return ascii_lower(s);
}
std::string_view trim(std::string_view s) {
  return trim_ascii_space(s);
}

// An IP address; an IPv4 address is kept as itself even when written in its
// IPv6 form (::ffff:a.b.c.d), as Go compares them.
struct Ip {
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
  bool v4 = false;
};

std::optional<Ip> parse_ip(std::string_view text) {
  const std::string s(text);
  Ip ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped, kMapped + 12, ip.bytes.begin())) {
    std::copy(ip.bytes.begin() + 12, ip.bytes.end(), ip.bytes.begin());
    std::fill(ip.bytes.begin() + 4, ip.bytes.end(), 0);
    ip.v4 = true;
  }
  return ip;
}

bool same_ip(const Ip& a, const Ip& b) {
  return a.v4 == b.v4 && a.bytes == b.bytes;
}

bool is_loopback(const Ip& ip) {
  if (ip.v4) return ip.bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kOne = {0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kOne;
}

struct Cidr {
  Ip net;
  int bits = 0;
};

// "10.0.0.0/8", "fd00::/8". A range of one family never holds an address of
// the other.
std::optional<Cidr> parse_cidr(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto net = parse_ip(text.substr(0, slash));
  const std::string_view bits_text = text.substr(slash + 1);
  if (!net || bits_text.empty() || bits_text.size() > 3) return std::nullopt;
  int bits = 0;
  for (const char c : bits_text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  // An IPv4 range written in IPv6 form stays an IPv6 range.
  const bool v4_text = text.substr(0, slash).find(':') == std::string_view::npos;
  if (!v4_text && net->v4) {
    Ip six;
    std::fill(six.bytes.begin() + 10, six.bytes.begin() + 12, 0xff);
    std::copy(net->bytes.begin(), net->bytes.begin() + 4, six.bytes.begin() + 12);
    net = six;
  }
  if (bits > (net->v4 ? 32 : 128)) return std::nullopt;
  return Cidr{*net, bits};
}

bool cidr_contains(const Cidr& c, const Ip& ip) {
  if (c.net.v4 != ip.v4) return false;
  for (int i = 0; i < c.bits; ++i) {
    const int byte = i / 8;
    const int mask = 0x80 >> (i % 8);
    if ((c.net.bytes[byte] & mask) != (ip.bytes[byte] & mask)) return false;
  }
  return true;
}

// "host:port" or "[v6]:port" as Go's net.SplitHostPort splits them; nullopt
// when the text has no such form.
std::optional<std::pair<std::string_view, std::string_view>> split_host_port(std::string_view s) {
  const auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = s.substr(0, colon);
  const std::string_view port = s.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of("[]:") != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address without brackets, or a stray bracket
  }
  return std::pair{host, port};
}

// True when the entry `raw` exempts the host (lower case) at `port`.
bool entry_matches(std::string_view raw, const std::string& host, const std::optional<Ip>& host_ip,
                   std::string_view port) {
  const std::string entry = lower(trim(raw));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  if (auto cidr = parse_cidr(entry)) return host_ip && cidr_contains(*cidr, *host_ip);
  std::string_view entry_host = entry;
  std::string_view entry_port;
  if (auto split = split_host_port(entry)) std::tie(entry_host, entry_port) = *split;
  const bool port_ok = entry_port.empty() || entry_port == port;
  if (auto ip = parse_ip(entry_host)) return host_ip && same_ip(*ip, *host_ip) && port_ok;
  if (entry_host.empty()) return false;
  // "*.example.com" and ".example.com" cover the subdomains; "example.com"
  // covers itself too.
  if (entry_host.rfind("*.", 0) == 0) entry_host.remove_prefix(1);
  const bool covers_itself = entry_host.front() != '.';
  const std::string suffix =
      covers_itself ? "." + std::string(entry_host) : std::string(entry_host);
  const bool name_ok = host.ends_with(suffix) || (covers_itself && host == entry_host);
  return name_ok && port_ok;
}

}  // namespace

bool no_proxy_matches(std::string_view list, std::string_view host, std::string_view port) {
  const std::string h = lower(trim(host));
  const std::optional<Ip> ip = parse_ip(h);
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t end = std::min(list.find(',', pos), list.size());
    if (entry_matches(list.substr(pos, end - pos), h, ip, port)) return true;
    pos = end + 1;
  }
  return false;
}

// [SECTION] Choosing the proxy

namespace {

Result<void> check_scheme(const std::string& address) {
  const auto end = address.find("://");
  std::string scheme = end == std::string::npos ? "" : address.substr(0, end);
  scheme = lower(scheme);
  if (scheme == "http") return {};
  const std::string shown = redact_url(address);
  if (scheme.empty()) {
    return Error("proxy address '" + shown + "' has no scheme: only http:// proxies are supported");
  }
  return Error("proxy scheme '" + scheme + "' of '" + shown +
               "' is not supported: only http:// proxies are");
}

// The host (lower case, without IPv6 brackets) and port (the scheme's default
// when none is written) of a server address; nullopt when it does not parse.
std::optional<std::pair<std::string, std::string>> host_and_port(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  char* port = nullptr;
  const bool ok = curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK;
  std::string h = ok && host != nullptr ? lower(host) : "";
  std::string p = ok && port != nullptr ? port : "";
  curl_free(host);
  curl_free(port);
  if (!ok) return std::nullopt;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::pair{std::move(h), std::move(p)};
}

// Whether a proxy from the environment serves `server`: never a loopback
// address (the proxy would have to reach back into this machine), nor what
// NO_PROXY exempts.
bool environment_proxy_serves(const std::string& server, const KubeEnv& env) {
  const auto target = host_and_port(server);
  if (!target) return true;  // the client refuses such a server address itself
  const auto& [host, port] = *target;
  if (host == "localhost") return false;
  if (const auto ip = parse_ip(host); ip && is_loopback(*ip)) return false;
  const auto& list =
      env.no_proxy_upper && !env.no_proxy_upper->empty() ? env.no_proxy_upper : env.no_proxy_lower;
  return !list || !no_proxy_matches(*list, host, port);
}

// `address` (an http:// URI) with the port 80 written out when it names
// none: curl would take 1080 for a proxy, kubectl (Go) takes the scheme's.
std::string with_default_port(const std::string& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                CURLUE_OK) {
    return address;
  }
  char* port = nullptr;
  const CURLUcode rc = curl_url_get(u.get(), CURLUPART_PORT, &port, 0);
  curl_free(port);
  if (rc != CURLUE_NO_PORT) return address;
  const std::size_t start = address.find("://") + 3;
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  std::string out = address;
  out.insert(end, address[end - 1] == ':' ? "80" : ":80");
  return out;
}

}  // namespace

Result<std::string> select_proxy(const KubeCluster& cluster, const KubeEnv& env,
                                 const std::optional<ProxyConfig>& setting) {
  std::string address = cluster.proxy_url;
  bool from_environment = false;
  if (address.empty()) {
    from_environment = true;
    if (env.https_proxy_upper) address = *env.https_proxy_upper;
    if (address.empty() && env.https_proxy_lower) address = *env.https_proxy_lower;
    // kubectl (Go's net/http) takes "proxy:3128", "proxy" or "user:pw@proxy"
    // from the environment as an http:// proxy.
    if (!address.empty() && address.find("://") == std::string::npos) address = "http://" + address;
  }
  if (!address.empty()) {
    if (auto ok = check_proxy_uri(address); !ok) return ok.error();
  }
  if (setting && setting->use_proxy && !setting->proxy_url.empty()) {
    if (auto ok = check_proxy_uri(setting->proxy_url); !ok) return ok.error();
    address = setting->proxy_url;
  } else if (from_environment && !address.empty() &&
             !environment_proxy_serves(cluster.server, env)) {
    address.clear();
  }
  if (address.empty()) return address;
  if (auto ok = check_scheme(address); !ok) return ok.error();
  return with_default_port(address);
}

}  // namespace quorvil
