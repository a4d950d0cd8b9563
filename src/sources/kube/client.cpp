// Index: Path encoding and request building, Error replies, GET of JSON, The container log stream,
// KubeClient members.
#include "sources/kube/client.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "model/utf8_repair.h"
#include "sources/kube/client_state.h"
#include "sources/kube/text_codec.h"

namespace quorvil {
namespace {

namespace asio = boost::asio;
using State = KubeClient::State;

// Error replies are short; a longer body is cut here.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// [SECTION] Path encoding and request building

std::string encode_component(std::string_view s) {
  // Percent-encodes one path segment or query value. The unreserved characters of RFC 3986 stay as
  // they are; every other byte becomes "%" and two hex digits. A "/" in a name becomes "%2F" and
  // so can't add a path segment.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    // The shift and the table index below need a value of 0 to 255; a plain char may be negative
    // for bytes above 0x7F.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // High half first: "+" is 0x2B, so 2 and 11 give "%2B".
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

// Trailing whitespace is dropped because the token goes into a header line, where the line feed
// that often ends such a file must not appear. A file of whitespace alone gives an empty token,
// not an error.
Result<std::string> read_token_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(fmt::format("cannot read tokenFile '{}': {}", path, std::strerror(errno)));
  std::string token((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  return token;
}

// A request with this moment's credentials: token files are read again and
// plugin credentials come from the cache, so long-lived clients follow rotation.
Result<HttpRequest> build_request(const State& s, const std::string& path) {
  HttpRequest req;
  req.url = s.base_url + path;
  req.tls = s.tls;
  req.proxy = s.proxy;
  req.connect_timeout = s.timeout;
  req.read_timeout = s.timeout;
  req.headers = {"Accept: application/json", "User-Agent: quorvil"};
  // Later sources replace earlier ones: the fixed token, then the token file, then the plugin.
  // set_credentials stores at most one of them, so in practice they don't compete.
  std::string token = s.token;
  if (!s.token_file.empty()) {
    auto read = read_token_file(s.token_file);
    if (!read) return read.error();
    token = std::move(*read);
  }
  // The same config and cluster pair goes to get here, to get in set_credentials and to forget in
  // error_reply, so all three mean the same cached credential.
  if (s.exec) {
    auto credential = s.setup.exec_credentials->get(*s.exec, s.exec_cluster);
    if (!credential) return credential.error();
    token = credential->token;
    // A plugin's certificate and key replace the kubeconfig's as a pair, and only in this
    // request's copy of the TLS settings; the shared State stays unchanged.
    if (!credential->client_certificate_data.empty()) {
      req.tls.client_cert_pem = credential->client_certificate_data;
      req.tls.client_key_pem = credential->client_key_data;
    }
  }
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);
  // A bearer token and basic credentials both use the Authorization header, so basic ones are sent
  // only when there is no token.
  if (token.empty() && (!s.basic_user.empty() || !s.basic_password.empty())) {
    req.basic_user = s.basic_user;
    req.basic_password = s.basic_password;
  }
  // Appended one by one, so repeated names such as several Impersonate-Group lines stay separate
  // headers.
  req.headers.insert(req.headers.end(), s.extra_headers.begin(), s.extra_headers.end());
  return req;
}

// [SECTION] Error replies

// An error reply: the Status object's message and code when it is one.
Error error_reply(const State& s, long status, const std::string& body) {
  // The server refused the plugin's credential, so the cached one is dropped and a later request
  // can obtain another. The current request still fails; nothing here retries it.
  if (status == 401 && s.exec) s.setup.exec_credentials->forget(*s.exec, s.exec_cluster);
  // Parsing without exceptions: a body that is not JSON gives a discarded value, which is no
  // object and so takes the plain text branch.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  int code = static_cast<int>(status);
  std::string message;
  std::string reason;
  if (doc.is_object() && doc.value("kind", std::string()) == "Status") {
    // The object's own code replaces the HTTP status both in the text and in the error's status.
    // Each field is taken only when it has the expected type, otherwise the default stays.
    if (const auto c = doc.find("code"); c != doc.end() && c->is_number_integer())
      code = c->get<int>();
    if (const auto m = doc.find("message"); m != doc.end() && m->is_string())
      message = m->get<std::string>();
    if (const auto r = doc.find("reason"); r != doc.end() && r->is_string())
      reason = r->get<std::string>();
  } else {
    // Any other body, such as a proxy's HTML page, adds at most its first 200 bytes, and only when
    // they are valid UTF-8.
    message = body.substr(0, 200);
    if (!is_valid_utf8(message)) message.clear();
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
      message.pop_back();
  }
  // With code 404, reason "NotFound" and message "no such pod" the text is "API server answered
  // 404 NotFound: no such pod"; empty parts leave no stray separator.
  std::string text = fmt::format("API server answered {}", code);
  if (!reason.empty()) text += " " + reason;
  if (!message.empty()) text += ": " + message;
  return Error::with_status(code, text);
}

// [SECTION] GET of JSON

asio::awaitable<Result<nlohmann::json>> get_json_task(std::shared_ptr<const State> s,
                                                      std::string path) {
  // The coroutine owns its shared_ptr and its path, so the State outlives a KubeClient that is
  // destroyed while the request is waiting.
  auto req = build_request(*s, path);
  if (!req) co_return req.error();
  auto res = co_await s->setup.engine.request(std::move(*req));
  if (!res) co_return res.error();
  // Anything outside 200 to 299 fails, including a redirect that reaches this point.
  if (res->status < 200 || res->status >= 300) co_return error_reply(*s, res->status, res->body);
  nlohmann::json doc = nlohmann::json::parse(res->body, nullptr, false);
  // An empty body ends here too, since it is not a JSON document.
  if (doc.is_discarded()) co_return Error("the API server's answer is not JSON");
  co_return doc;
}

// [SECTION] The container log stream

asio::awaitable<Result<KubeLogStream>> stream_task(std::shared_ptr<const State> s,
                                                   std::string path) {
  auto req = build_request(*s, path);
  if (!req) co_return req.error();
  auto opened = co_await s->setup.engine.open_stream(std::move(*req));
  if (!opened) co_return opened.error();
  // The status is known before any line is read, so on success the stream is handed over with its
  // body untouched.
  if (opened->status() >= 200 && opened->status() < 300)
    co_return KubeLogStream(std::move(*opened));
  std::string body;
  while (body.size() < kMaxErrorBody) {
    auto line = co_await opened->next_line();
    // Both a read error and the end of the body stop the loop; the reply is then reported from
    // what has arrived, since the status matters more than a broken body.
    if (!line || !*line) break;
    body += **line;
    body += '\n';
  }
  co_return error_reply(*s, opened->status(), body);
}

}  // namespace

namespace {

// Only an actual line is changed; an error or the end of the log passes through as it is.
KubeLogStream::LineResult repaired(HttpLineStream::LineResult line) {
  if (line && *line) repair_utf8(**line);
  return line;
}

}  // namespace

asio::awaitable<KubeLogStream::LineResult> KubeLogStream::next_line() {
  auto line = co_await stream_.next_line();
  co_return repaired(std::move(line));
}

// Two levels of "nothing" must be kept apart: an empty outer optional means no result yet, while a
// result holding nullopt means the log has ended.
std::optional<KubeLogStream::LineResult> KubeLogStream::try_next_line() {
  auto line = stream_.try_next_line();
  if (!line) return std::nullopt;
  return repaired(std::move(*line));
}

// Cuts an incomplete last character before the repair, which would otherwise turn it into U+FFFD
// although its remaining bytes may still come.
std::string KubeLogStream::unfinished_line() const {
  std::string piece = stream_.unfinished_line();
  // The rest of a character cut in two is still on its way.
  std::size_t end = piece.size();
  // Steps back over continuation bytes (10xxxxxx), three at most because a UTF-8 character has no
  // more than that after its lead byte.
  std::size_t back = 0;
  while (end > 0 && back < 3 && (static_cast<unsigned char>(piece[end - 1]) & 0xC0) == 0x80) {
    --end;
    ++back;
  }
  if (end > 0) {
    const auto lead = static_cast<unsigned char>(piece[end - 1]);
    // The lead byte tells how long the character should be. For "a" E2 82, back is 1 and length 3,
    // and 3 > 2 cuts the piece to "a". With AC added, back is 2, 3 > 3 is false and the character
    // stays.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > back + 1) piece.resize(end - 1);
  }
  repair_utf8(piece);
  return piece;
}

// [SECTION] KubeClient members

const std::string& KubeClient::context_name() const {
  return state_->context_name;
}
const std::string& KubeClient::default_namespace() const {
  return state_->default_namespace;
}

// The path is sent as given, so a caller must already have encoded any names in it, as the methods
// below do with encode_component.
asio::awaitable<Result<nlohmann::json>> KubeClient::get_json(std::string path) const {
  return get_json_task(state_, std::move(path));
}

asio::awaitable<Result<nlohmann::json>> KubeClient::list_namespaces() const {
  return get_json_task(state_, "/api/v1/namespaces");
}

asio::awaitable<Result<nlohmann::json>> KubeClient::list_pods(std::string namespace_name) const {
  return get_json_task(state_, "/api/v1/namespaces/" + encode_component(namespace_name) + "/pods");
}

asio::awaitable<Result<nlohmann::json>> KubeClient::get_pod(std::string namespace_name,
                                                            std::string pod) const {
  return get_json_task(state_, "/api/v1/namespaces/" + encode_component(namespace_name) + "/pods/" +
                                   encode_component(pod));
}

asio::awaitable<Result<KubeLogStream>> KubeClient::stream_pod_log(std::string namespace_name,
                                                                  std::string pod,
                                                                  PodLogOptions options) const {
  return stream_task(state_, "/api/v1/namespaces/" + encode_component(namespace_name) + "/pods/" +
                                 encode_component(pod) + "/log?" + pod_log_query(options));
}

// Container "app" with tail_lines 100 and the other defaults gives
// "container=app&follow=true&tailLines=100&timestamps=true". An optional set to 0 is still sent,
// since only its presence is tested. Nothing here stops since_seconds and since_time from both
// being written; the caller must set one at most.
std::string KubeClient::pod_log_query(const PodLogOptions& o) {
  std::string q = "container=" + encode_component(o.container);
  if (o.follow) q += "&follow=true";
  if (o.previous) q += "&previous=true";
  if (o.since_seconds) q += "&sinceSeconds=" + std::to_string(*o.since_seconds);
  // The instant needs encoding: its colons become "%3A", and the "+" of a zone offset would
  // otherwise be read as a space in a query.
  if (o.since_time) q += "&sinceTime=" + encode_component(*o.since_time);
  if (o.tail_lines) q += "&tailLines=" + std::to_string(*o.tail_lines);
  if (o.timestamps) q += "&timestamps=true";
  return q;
}

}  // namespace quorvil
