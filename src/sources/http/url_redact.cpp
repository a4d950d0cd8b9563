#include "sources/http/url_redact.h"

#include <cctype>
#include <utility>

namespace quorvil {

namespace {

// Where the user and password of an address start, and the "@" that ends
// them (npos when there is none). The last "@" counts, wherever it is: an
// address that does not parse (a password holding "/" or "@") must not show
// a piece of its password, and hiding a little more of one that names a
// path is harmless.
std::pair<std::size_t, std::size_t> userinfo_span(const std::string& url) {
  const auto scheme_end = url.find("://");
  const auto start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto at = url.rfind('@');
  return {start, at == std::string::npos || at < start ? std::string::npos : at};
}

}  // namespace

std::string redact_url(const std::string& url) {
  const auto [start, at] = userinfo_span(url);
  if (at == std::string::npos) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

namespace {

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void replace_all(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos + 3)) {
    text.replace(pos, secret.size(), "***");
  }
}

}  // namespace

std::string redact_credentials(std::string text, const std::string& url) {
  const auto [start, at] = userinfo_span(url);
  if (at == std::string::npos) return text;
  const std::string userinfo = url.substr(start, at - start);
  const auto colon = userinfo.find(':');
  const std::string password = colon == std::string::npos ? "" : userinfo.substr(colon + 1);
  // Longest first, so that a shorter secret never splits a longer one.
  for (const std::string& secret :
       {userinfo, percent_decoded(userinfo), password, percent_decoded(password)}) {
    replace_all(text, secret);
  }
  return text;
}

}  // namespace quorvil
