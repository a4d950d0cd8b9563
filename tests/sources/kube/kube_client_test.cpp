// The Kubernetes client against the fake API server: credentials, TLS from the
// kubeconfig, proxy rules, error replies, time-outs, single pods and log streams.
//
// Index: Credentials, TLS as the kubeconfig directs, Proxy rules, Set-up errors, Replies,
// Single pods and log streams.
#include "sources/kube/client.h"

#include <gtest/gtest.h>

#include "kube_fixture.h"
#include "sources/http/url_redact.h"
#include "sources/kube/proxy_rules.h"
#include "support/connect_proxy.h"
#include "support/run_async.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quorvil {
namespace kube_client_test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::KubeconfigSpec;
using testing::KubeFixture;
using testing::run_async;
using testing::ScriptedReply;
using testing::StreamEnd;
using testing::TestPki;

const std::string kNamespaces = testing::namespace_list_json({"a", "b"});

// Lists namespaces through a fresh client; the error text on failure.
Result<nlohmann::json> list_namespaces(const KubeFixture& fx,
                                       const std::optional<ProxyConfig>& proxy = {},
                                       std::optional<std::chrono::milliseconds> timeout = 2s) {
  auto client = make_kube_client(fx.setup(), timeout, "test", proxy);
  if (!client) return client.error();
  return run_async(client->list_namespaces());
}

// [SECTION] Credentials

TEST(KubeClient, EveryCredentialKindReachesTheServer) {
  KubeFixture fx;
  const auto& pki = TestPki::shared();
  const std::string token_file = fx.dir.write("secrets/token", "file-token\n");
  const std::string cert_file = fx.dir.write("secrets/client.crt", pki.client.cert_pem);
  const std::string key_file = fx.dir.write("secrets/client.key", pki.client.key_pem);
  const std::string plugin = fx.dir.write_executable(
      "bin/plugin",
      "#!/bin/sh\necho "
      "'{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
      "\"status\":{\"token\":\"exec-token\"}}'\n");
  const nlohmann::json cert_credential = {
      {"apiVersion", "client.authentication.k8s.io/v1beta1"},
      {"kind", "ExecCredential"},
      {"status",
       {{"clientCertificateData", pki.client.cert_pem}, {"clientKeyData", pki.client.key_pem}}}};
  fx.dir.write("cert-credential.json", cert_credential.dump());
  fx.dir.write_executable("bin/cert-plugin",
                          "#!/bin/sh\ncat \"$(dirname \"$0\")/../cert-credential.json\"\n");

  struct Case {
    const char* name;
    std::string user;
    bool server_wants_cert;
    std::optional<std::string> authorization;
    std::string cert_cn;
  } cases[] = {
      {"token", "token: plain-token", false, "Bearer plain-token", ""},
      {"token file (relative path)", "tokenFile: secrets/token", false, "Bearer file-token", ""},
      {"basic", "username: alice, password: 's3cret'", false, "Basic YWxpY2U6czNjcmV0", ""},
      {"client certificate files", "client-certificate: " + cert_file + ", client-key: " + key_file,
       true, std::nullopt, "test-user"},
      {"client certificate data",
       "client-certificate-data: " + base64_encode(pki.client.cert_pem) +
           ", client-key-data: " + base64_encode(pki.client.key_pem),
       true, std::nullopt, "test-user"},
      {"exec plugin token",
       "exec: {apiVersion: client.authentication.k8s.io/v1, command: ./bin/plugin}", false,
       "Bearer exec-token", ""},
      {"exec plugin certificate",
       "exec: {apiVersion: client.authentication.k8s.io/v1beta1, command: ./bin/cert-plugin}", true,
       std::nullopt, "test-user"},
      {"anonymous", "", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    testing::FakeApiServerOptions options;
    if (c.server_wants_cert) options.client_ca_pem = pki.ca.cert_pem;
    FakeApiServer server(options);
    server.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
    fx.write_config({server.url(), "", c.user, "", true});
    auto res = list_namespaces(fx);
    ASSERT_TRUE(res) << c.name << ": " << res.error().message();
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.header("Authorization"), c.authorization) << c.name;
    EXPECT_EQ(seen.client_cert_cn, c.cert_cn) << c.name;
    EXPECT_EQ(seen.header("Accept"), "application/json") << c.name;
  }
}

TEST(KubeClient, TokenFileIsReadAgainForEveryRequest) {
  KubeFixture fx;
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
  fx.dir.write("token", "first");
  fx.write_config({server.url(), "", "tokenFile: token", "", true});
  auto client = make_kube_client(fx.setup(), 2s, "test", std::nullopt);
  ASSERT_TRUE(client);
  ASSERT_TRUE(run_async(client->list_namespaces()));
  fx.dir.write("token", "rotated");
  ASSERT_TRUE(run_async(client->list_namespaces()));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer first");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer rotated");
}

TEST(KubeClient, ImpersonationHeaders) {
  KubeFixture fx;
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
  fx.write_config(
      {server.url(), "", "token: t, as: admin, as-groups: [ops, dev], as-uid: '7'", "", true});
  ASSERT_TRUE(list_namespaces(fx));
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Impersonate-User"), "admin");
  EXPECT_EQ(seen.header("Impersonate-Uid"), "7");
  std::vector<std::string> groups;
  for (const auto& [k, v] : seen.headers) {
    if (k == "Impersonate-Group") groups.push_back(v);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"ops", "dev"}));
}

// [SECTION] TLS as the kubeconfig directs

TEST(KubeClient, TlsFollowsTheKubeconfig) {
  const auto& pki = TestPki::shared();
  KubeFixture fx;
  const std::string ca_file = fx.dir.write("ca.pem", pki.ca.cert_pem);
  struct Case {
    const char* name;
    testing::CertKey server_cert;
    bool with_ca;
    std::string cluster_extra;
    bool ok;
  } cases[] = {
      {"CA data", pki.server, true, "", true},
      {"CA file", pki.server, false, "certificate-authority: ca.pem", true},
      {"server signed by another CA", pki.rogue_server, true, "", false},
      {"no CA given: system roots only", pki.server, false, "", false},
      {"insecure", pki.rogue_server, false, "insecure-skip-tls-verify: true", true},
      {"tls-server-name", pki.named_server, true, "tls-server-name: api.cluster.test", true},
      {"name not in certificate", pki.named_server, true, "", false},
  };
  for (const auto& c : cases) {
    FakeApiServer server({c.server_cert.cert_pem, c.server_cert.key_pem, ""});
    server.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
    fx.write_config({server.url(), c.cluster_extra, "token: t", "", c.with_ca});
    auto res = list_namespaces(fx);
    EXPECT_EQ(res.ok(), c.ok) << c.name << ": " << (res ? "" : res.error().message());
    if (!c.ok) {
      EXPECT_FALSE(res.error().status()) << c.name;
    }
  }
}

// [SECTION] Proxy rules

TEST(ProxyRules, SelectsTheProxy) {
  KubeCluster with_url;
  with_url.proxy_url = "http://cluster-proxy:1";
  KubeCluster plain;
  KubeEnv env_upper;
  env_upper.https_proxy_upper = "http://upper:2";
  env_upper.https_proxy_lower = "http://lower:3";
  KubeEnv env_lower;
  env_lower.https_proxy_upper = "";
  env_lower.https_proxy_lower = "http://lower:3";
  KubeEnv env_bad;
  env_bad.https_proxy_upper = "http://not a uri";
  KubeEnv env_socks;
  env_socks.https_proxy_upper = "socks5://socks:1080";
  // Without a scheme, as kubectl reads them: http://.
  const auto schemeless = [](std::optional<std::string> upper, std::optional<std::string> lower) {
    KubeEnv env;
    env.https_proxy_upper = std::move(upper);
    env.https_proxy_lower = std::move(lower);
    return env;
  };
  const KubeEnv env_host_port = schemeless("proxy.test:3128", std::nullopt);
  const KubeEnv env_lower_host_port = schemeless("", "proxy.test:3128");
  const KubeEnv env_host = schemeless("proxy.test", std::nullopt);
  const KubeEnv env_ip_port = schemeless("10.0.0.7:3128", std::nullopt);
  const KubeEnv env_v6_port = schemeless("[2001:db8::7]:3128", std::nullopt);
  const KubeEnv env_user = schemeless("u:pw@proxy.test:3128", std::nullopt);
  KubeCluster with_portless_url;
  with_portless_url.proxy_url = "http://cluster-proxy";
  const KubeEnv none;
  const ProxyConfig on{true, "http://mine:4"};

  struct Case {
    const char* name;
    const KubeCluster& cluster;
    const KubeEnv& env;
    std::optional<ProxyConfig> setting;
    std::string result;  // address, or "!" and the start of the error
  } cases[] = {
      {"none", plain, none, std::nullopt, ""},
      {"cluster proxy-url", with_url, env_upper, std::nullopt, "http://cluster-proxy:1"},
      {"HTTPS_PROXY", plain, env_upper, std::nullopt, "http://upper:2"},
      {"empty HTTPS_PROXY skipped", plain, env_lower, std::nullopt, "http://lower:3"},
      {"setting replaces", with_url, env_upper, on, "http://mine:4"},
      {"setting off", with_url, none, ProxyConfig{false, "http://mine:4"},
       "http://cluster-proxy:1"},
      {"setting without address", plain, env_upper, ProxyConfig{true, ""}, "http://upper:2"},
      {"setting replaces an unsupported scheme", plain, env_socks, on, "http://mine:4"},
      {"socks5 setting", plain, none, ProxyConfig{true, "socks5://s:1080"},
       "!proxy scheme 'socks5'"},
      {"https proxy", plain, none, ProxyConfig{true, "https://p:443"}, "!proxy scheme 'https'"},
      {"bare host and port", plain, none, ProxyConfig{true, "proxy:3128"},
       "!proxy address 'proxy:3128' has no scheme"},
      {"not a URI", plain, none, ProxyConfig{true, "http://a b:1"},
       "!invalid proxy address 'http://a b:1'"},
      {"bad HTTPS_PROXY fails even with the setting on", plain, env_bad, on,
       "!invalid proxy address"},
      {"password hidden", plain, none, ProxyConfig{true, "socks5://u:pw@s:1"},
       "!proxy scheme 'socks5' of 'socks5://***@s:1'"},
      {"HTTPS_PROXY host and port", plain, env_host_port, std::nullopt, "http://proxy.test:3128"},
      {"https_proxy host and port", plain, env_lower_host_port, std::nullopt,
       "http://proxy.test:3128"},
      {"HTTPS_PROXY host alone: port 80", plain, env_host, std::nullopt, "http://proxy.test:80"},
      {"HTTPS_PROXY address and port", plain, env_ip_port, std::nullopt, "http://10.0.0.7:3128"},
      {"HTTPS_PROXY IPv6 address and port", plain, env_v6_port, std::nullopt,
       "http://[2001:db8::7]:3128"},
      {"HTTPS_PROXY with credentials", plain, env_user, std::nullopt,
       "http://u:pw@proxy.test:3128"},
      {"proxy-url without a port", with_portless_url, none, std::nullopt,
       "http://cluster-proxy:80"},
      {"setting without a port", plain, none, ProxyConfig{true, "http://mine"}, "http://mine:80"},
      {"setting with an empty port", plain, none, ProxyConfig{true, "http://mine:"},
       "http://mine:80"},
      // A password holding "/" makes the address fail to parse; none of it is shown.
      {"password with a slash hidden", plain, none, ProxyConfig{true, "http://u:p/w@s:1"},
       "!invalid proxy address 'http://***@s:1'"},
  };
  for (const auto& c : cases) {
    auto r = select_proxy(c.cluster, c.env, c.setting);
    if (c.result.rfind('!', 0) == 0) {
      ASSERT_FALSE(r) << c.name << " gave " << *r;
      EXPECT_EQ(r.error().message().rfind(c.result.substr(1), 0), 0u)
          << c.name << ": " << r.error().message();
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, c.result) << c.name;
    }
  }
}

// The Settings window refuses an address the client could not use, in words
// that never repeat the address: it may hold a password.
TEST(ProxyRules, ChecksTheSettingsAddressWithoutRepeatingIt) {
  const struct {
    const char* text;
    const char* error;  // the start of the error; empty when accepted
  } cases[] = {
      {"", ""},
      {"http://proxy.test:3128", ""},
      {"HTTP://proxy.test:3128", ""},
      {"http://bob:s3cret@proxy.test:3128", ""},
      {"http://[2001:db8::7]:3128", ""},
      {"http://proxy.test", ""},
      {"proxy.test:3128", "the proxy URL has no scheme"},
      {"bob:s3cret@proxy.test:3128", "the proxy URL has no scheme"},
      {"socks5://bob:s3cret@proxy.test:1080", "the proxy URL must start with http://"},
      {"https://proxy.test:443", "the proxy URL must start with http://"},
      {"http://bob:s3cret@[::garbage", "the proxy URL is not valid"},
      {"http://bob:s3cret@proxy.test:99999", "the proxy URL is not valid"},
      {"http://bob:s3cret@", "the proxy URL is not valid"},
      {"http://bob:s3cret@proxy.test:3128:1", "the proxy URL is not valid"},
      {"http://bob:s3 cret@proxy.test:3128", "the proxy URL holds a space"},
      {"http://bob:s3cret@proxy test:3128", "the proxy URL holds a space"},
  };
  for (const auto& c : cases) {
    const auto r = check_proxy_setting(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(r) << c.text << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    const std::string message = r.error().full_text();
    EXPECT_EQ(message.rfind(c.error, 0), 0u) << c.text << ": " << message;
    for (const char* secret : {"bob", "s3cret", "s3 cret", "proxy.test", "garbage"})
      EXPECT_EQ(message.find(secret), std::string::npos) << c.text << ": " << message;
  }
}

TEST(ProxyRules, ErrorTextsLoseTheProxyCredentials) {
  struct Case {
    const char* text;
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"Could not resolve proxy: user:pw@proxy.test", "http://user:pw@proxy.test:3128",
       "Could not resolve proxy: ***@proxy.test"},
      {"407 for pw and again pw", "http://user:pw@proxy.test", "407 for *** and again ***"},
      // Percent-encoded in the address, decoded in the message.
      {"refused p@ss:word", "http://me:p%40ss%3Aword@proxy.test", "refused ***"},
      {"refused p%40ss%3Aword", "http://me:p%40ss%3Aword@proxy.test", "refused ***"},
      // Without credentials, or a "@" only in the path, nothing changes.
      {"Failed to connect to proxy.test port 3128", "http://proxy.test:3128",
       "Failed to connect to proxy.test port 3128"},
      {"bad a@b", "http://proxy.test/a@b", "bad a@b"},
      // A password holding "/" or "@" still goes whole.
      {"bad port in u:p/w@proxy.test", "http://u:p/w@proxy.test:1", "bad port in ***@proxy.test"},
      {"refused p@w", "http://u:p@w@proxy.test:1", "refused ***"},
      {"no proxy at all", "", "no proxy at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_credentials(c.text, c.url), c.shown) << c.text;
}

TEST(ProxyRules, NoProxyEntries) {
  struct Case {
    const char* list;
    const char* host;
    const char* port;
    bool exempt;
  } cases[] = {
      {"", "api.example.com", "443", false},
      {"*", "api.example.com", "443", true},
      {"other.org, *", "10.1.2.3", "443", true},
      // Names: a bare name covers itself and its subdomains, a leading "." or
      // "*." only the subdomains; whole labels only; any letter case.
      {"example.com", "example.com", "443", true},
      {"example.com", "api.example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {"ample.com", "api.example.com", "443", false},
      {".example.com", "api.example.com", "443", true},
      {".example.com", "example.com", "443", false},
      {"*.example.com", "api.example.com", "443", true},
      {"*.example.com", "example.com", "443", false},
      {" EXAMPLE.com ", "Api.Example.COM", "443", true},
      {"other.org,,example.com", "example.com", "443", true},
      {"other.org example.com", "example.com", "443", false},  // only "," separates
      // Ports: an entry with a port covers that port only.
      {"example.com:6443", "api.example.com", "6443", true},
      {"example.com:6443", "api.example.com", "443", false},
      {"example.com:", "example.com", "443", true},
      {":443", "example.com", "443", false},
      // IP addresses, with or without a port, and ranges.
      {"10.1.2.3", "10.1.2.3", "443", true},
      {"10.1.2.3", "10.1.2.4", "443", false},
      {"10.1.2.3:6443", "10.1.2.3", "6443", true},
      {"10.1.2.3:6443", "10.1.2.3", "443", false},
      {"10.0.0.0/8", "10.200.0.1", "443", true},
      {"10.0.0.0/8", "11.0.0.1", "443", false},
      {"192.168.4.0/22", "192.168.7.255", "443", true},
      {"192.168.4.0/22", "192.168.8.0", "443", false},
      {"0.0.0.0/0", "8.8.8.8", "443", true},
      {"10.0.0.0/8", "ten.example.com", "443", false},
      {"10.0.0.0/33", "10.0.0.1", "443", false},
      {"2001:db8::1", "2001:db8::1", "443", true},
      {"[2001:db8::1]:6443", "2001:db8::1", "6443", true},
      {"[2001:db8::1]:6443", "2001:db8::1", "443", false},
      {"2001:db8::/32", "2001:db8:ff::2", "443", true},
      {"2001:db8::/32", "2001:db9::2", "443", false},
      {"::ffff:10.1.2.3", "10.1.2.3", "443", true},
      {"10.1.2.3", "::ffff:10.1.2.3", "443", true},
      {"10.0.0.0/8", "2001:db8::1", "443", false},
      {"2.3", "10.1.2.3", "443", true},  // an address is also matched as a name, as kubectl does
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host, c.port), c.exempt)
        << "'" << c.list << "' for " << c.host << ":" << c.port;
  }
}

TEST(ProxyRules, EnvironmentProxySkipsLoopbackAndExemptHosts) {
  const std::string env_proxy = "http://env-proxy:3128";
  struct Case {
    const char* server;
    std::optional<std::string> no_proxy_upper;
    std::optional<std::string> no_proxy_lower;
    std::string proxy_url;  // the cluster's
    std::optional<ProxyConfig> setting;
    std::string result;
  } cases[] = {
      {"https://api.example.com", std::nullopt, std::nullopt, "", std::nullopt, env_proxy},
      {"https://api.example.com", "example.com", std::nullopt, "", std::nullopt, ""},
      {"https://api.example.com", std::nullopt, "example.com", "", std::nullopt, ""},
      {"https://api.example.com", "", "example.com", "", std::nullopt,
       ""},  // an empty NO_PROXY is skipped
      {"https://api.example.com", "other.org", "example.com", "", std::nullopt, env_proxy},
      {"https://api.example.com:6443/prefix", "example.com:6443", std::nullopt, "", std::nullopt,
       ""},
      {"https://api.example.com", "example.com:443", std::nullopt, "", std::nullopt,
       ""},  // the default port
      {"http://api.example.com", "example.com:443", std::nullopt, "", std::nullopt, env_proxy},
      {"https://10.1.2.3:6443", "10.0.0.0/8", std::nullopt, "", std::nullopt, ""},
      {"https://[2001:db8::1]:6443", "2001:db8::/32", std::nullopt, "", std::nullopt, ""},
      // Loopback never goes through the environment's proxy.
      {"https://127.0.0.1:6443", std::nullopt, std::nullopt, "", std::nullopt, ""},
      {"https://127.8.9.10:6443", std::nullopt, std::nullopt, "", std::nullopt, ""},
      {"https://[::1]:6443", std::nullopt, std::nullopt, "", std::nullopt, ""},
      {"https://LOCALHOST:6443", std::nullopt, std::nullopt, "", std::nullopt, ""},
      {"https://localhost.example.com", std::nullopt, std::nullopt, "", std::nullopt, env_proxy},
      // The cluster's proxy-url and the program's own setting serve every host.
      {"https://api.example.com", "*", std::nullopt, "http://cluster-proxy:1", std::nullopt,
       "http://cluster-proxy:1"},
      {"https://127.0.0.1:6443", std::nullopt, std::nullopt, "http://cluster-proxy:1", std::nullopt,
       "http://cluster-proxy:1"},
      {"https://api.example.com", "*", std::nullopt, "", ProxyConfig{true, "http://mine:4"},
       "http://mine:4"},
      {"https://127.0.0.1:6443", std::nullopt, std::nullopt, "", ProxyConfig{true, "http://mine:4"},
       "http://mine:4"},
      {"https://api.example.com", "*", std::nullopt, "", ProxyConfig{false, "http://mine:4"}, ""},
  };
  for (const auto& c : cases) {
    KubeCluster cluster;
    cluster.server = c.server;
    cluster.proxy_url = c.proxy_url;
    KubeEnv env;
    env.https_proxy_upper = env_proxy;
    env.no_proxy_upper = c.no_proxy_upper;
    env.no_proxy_lower = c.no_proxy_lower;
    auto r = select_proxy(cluster, env, c.setting);
    ASSERT_TRUE(r) << c.server << ": " << r.error().message();
    EXPECT_EQ(*r, c.result) << c.server << " NO_PROXY=" << c.no_proxy_upper.value_or("-")
                            << " no_proxy=" << c.no_proxy_lower.value_or("-");
  }

  // An exempt host needs no proxy, so an unusable one in the environment does
  // no harm; an address that is not a URI is refused all the same.
  KubeCluster exempt;
  exempt.server = "https://api.example.com";
  KubeEnv socks;
  socks.https_proxy_upper = "socks5://socks:1080";
  socks.no_proxy_upper = "example.com";
  EXPECT_EQ(*select_proxy(exempt, socks, std::nullopt), "");
  socks.https_proxy_upper = "http://not a uri";
  EXPECT_FALSE(select_proxy(exempt, socks, std::nullopt));
}

TEST(KubeClient, RequestsGoThroughTheChosenProxy) {
  KubeFixture fx;
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
  testing::FakeConnectProxy cluster_proxy;
  testing::FakeConnectProxy own_proxy;
  const std::string target = "127.0.0.1:" + std::to_string(server.port());

  fx.write_config({server.url(), "proxy-url: " + cluster_proxy.url(), "token: t", "", true});
  ASSERT_TRUE(list_namespaces(fx));
  ASSERT_EQ(cluster_proxy.tunnels().size(), 1u);
  EXPECT_EQ(cluster_proxy.tunnels()[0].target, target);

  // The program's own setting wins over the cluster's proxy.
  ASSERT_TRUE(list_namespaces(fx, ProxyConfig{true, own_proxy.url()}));
  EXPECT_EQ(cluster_proxy.tunnels().size(), 1u);
  ASSERT_EQ(own_proxy.tunnels().size(), 1u);

  // A refusing proxy is an error, not a direct connection.
  own_proxy.refuse(true);
  HttpEngine fresh;
  auto setup = fx.setup();
  setup.engine = fresh.handle();
  auto refused = make_kube_client(setup, 2s, "test", ProxyConfig{true, own_proxy.url()});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(run_async(refused->list_namespaces()));
  EXPECT_EQ(server.requests().size(), 2u);
}

// HTTPS_PROXY of the (injected) environment serves a cluster by name, unless
// NO_PROXY exempts it; a loopback cluster is reached directly.
TEST(KubeClient, EnvironmentProxyFollowsNoProxy) {
  const auto& pki = TestPki::shared();
  KubeFixture fx;
  FakeApiServer named({pki.named_server.cert_pem, pki.named_server.key_pem, ""});
  named.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
  FakeApiServer loopback;
  loopback.route("GET", "/api/v1/namespaces", ScriptedReply::json(kNamespaces));
  testing::FakeConnectProxy proxy;
  const std::string named_url = "https://api.cluster.test:" + std::to_string(named.port());
  struct Case {
    const char* name;
    std::string server;
    std::optional<std::string> no_proxy;
    std::optional<std::string> tunnel;  // the CONNECT target, or none: direct
  } cases[] = {
      {"named cluster", named_url, std::nullopt,
       "api.cluster.test:" + std::to_string(named.port())},
      {"NO_PROXY names another host", named_url, "other.test,10.0.0.0/8",
       "api.cluster.test:" + std::to_string(named.port())},
      {"NO_PROXY names another port", named_url, "cluster.test:1",
       "api.cluster.test:" + std::to_string(named.port())},
      {"loopback cluster", loopback.url(), std::nullopt, std::nullopt},
      {"loopback cluster, NO_PROXY elsewhere", loopback.url(), "other.test", std::nullopt},
  };
  for (const auto& c : cases) {
    fx.write_config({c.server, "", "token: t", "", true});
    HttpEngine engine;  // a fresh one for each case, so that no connection is reused
    auto setup = fx.setup();
    setup.engine = engine.handle();
    setup.env.https_proxy_upper = proxy.url();
    setup.env.no_proxy_lower = c.no_proxy;
    const auto before = proxy.tunnels().size();
    auto client = make_kube_client(setup, 2s, "test", std::nullopt);
    ASSERT_TRUE(client) << c.name << ": " << client.error().message();
    auto res = run_async(client->list_namespaces());
    EXPECT_TRUE(res) << c.name << ": " << (res ? "" : res.error().message());
    const auto tunnels = proxy.tunnels();
    if (c.tunnel) {
      ASSERT_EQ(tunnels.size(), before + 1) << c.name;
      EXPECT_EQ(tunnels.back().target, *c.tunnel) << c.name;
    } else {
      EXPECT_EQ(tunnels.size(), before) << c.name;
    }
  }
}

// [SECTION] Set-up errors

TEST(KubeClient, SetUpErrors) {
  KubeFixture fx;
  struct Case {
    const char* name;
    std::string yaml;
    std::string context;
    std::string error;
  } cases[] = {
      {"context missing",
       testing::kubeconfig_yaml({"https://127.0.0.1:1", "", "token: t", "", true}), "nope",
       "context 'nope' is not in the kubeconfig"},
      {"cluster missing", "contexts:\n- name: test\n  context: {cluster: gone, user: u}\n", "test",
       "cluster 'gone' of context 'test' is not in the kubeconfig"},
      {"user missing",
       "clusters:\n- name: c\n  cluster: {server: 'https://x'}\ncontexts:\n- name: test\n  "
       "context: {cluster: c, user: "
       "gone}\n",
       "test", "user 'gone' of context 'test' is not in the kubeconfig"},
      {"no server",
       "clusters:\n- name: c\n  cluster: {}\ncontexts:\n- name: test\n  context: {cluster: c}\n",
       "test", "cluster 'c' has no server address"},
      {"bad server",
       "clusters:\n- name: c\n  cluster: {server: 'ftp://x'}\ncontexts:\n- name: test\n  context: "
       "{cluster: c}\n",
       "test", "cluster 'c' has an invalid server address 'ftp://x'"},
      {"auth provider",
       testing::kubeconfig_yaml(
           {"https://127.0.0.1:1", "", "auth-provider: {name: oidc}", "", true}),
       "test", "user 'test-user' uses the auth-provider 'oidc', which is not supported"},
      {"token and basic",
       testing::kubeconfig_yaml({"https://127.0.0.1:1", "", "token: t, username: u", "", true}),
       "test", "user 'test-user' has both a token and a username and password"},
      {"token file missing",
       testing::kubeconfig_yaml({"https://127.0.0.1:1", "", "tokenFile: /no/such/file", "", true}),
       "test", "cannot read tokenFile '/no/such/file'"},
      {"cert without key",
       testing::kubeconfig_yaml(
           {"https://127.0.0.1:1", "", "client-certificate-data: Y2VydA==", "", true}),
       "test", "a client certificate needs both client-certificate and client-key"},
      {"insecure with CA",
       testing::kubeconfig_yaml(
           {"https://127.0.0.1:1", "insecure-skip-tls-verify: true", "token: t", "", true}),
       "test",
       "cluster 'test-cluster' names a certificate authority and also insecure-skip-tls-verify"},
      {"bad proxy setting",
       testing::kubeconfig_yaml({"https://127.0.0.1:1", "proxy-url: 'socks5://s:1'", "", "", true}),
       "test", "proxy scheme 'socks5'"},
  };
  for (const auto& c : cases) {
    fx.write_raw_config(c.yaml);
    auto client = make_kube_client(fx.setup(), 2s, c.context, std::nullopt);
    ASSERT_FALSE(client) << c.name;
    EXPECT_EQ(client.error().message().rfind(c.error, 0), 0u)
        << c.name << ": " << client.error().message();
  }
}

// [SECTION] Replies

TEST(KubeClient, ErrorRepliesCarryTheServersMessageAndCode) {
  KubeFixture fx;
  FakeApiServer server;
  fx.write_config({server.url(), "", "token: t", "", true});
  struct Case {
    ScriptedReply reply;
    std::optional<int> code;
    std::string message;
  } cases[] = {
      {ScriptedReply::status_error(401, "Unauthorized", "Unauthorized"), 401,
       "API server answered 401 Unauthorized: Unauthorized"},
      {ScriptedReply::status_error(403, "Forbidden",
                                   "namespaces is forbidden: User \"bob\" cannot list"),
       403, "API server answered 403 Forbidden: namespaces is forbidden: User \"bob\" cannot list"},
      {ScriptedReply::status_error(500, "InternalError", "etcd is down"), 500,
       "API server answered 500 InternalError: etcd is down"},
      {ScriptedReply::json("<html>bad gateway</html>", 502), 502,
       "API server answered 502: <html>bad gateway</html>"},
      {ScriptedReply::json("not json"), std::nullopt, "the API server's answer is not JSON"},
  };
  for (const auto& c : cases) {
    server.route("GET", "/api/v1/namespaces", c.reply);
    auto res = list_namespaces(fx);
    ASSERT_FALSE(res) << c.message;
    EXPECT_EQ(res.error().status(), c.code) << c.message;
    EXPECT_EQ(res.error().message(), c.message);
  }
}

TEST(KubeClient, HungServerHitsTheReadTimeout) {
  KubeFixture fx;
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces", ScriptedReply::hang());
  fx.write_config({server.url(), "", "token: t", "", true});
  auto res = list_namespaces(fx, std::nullopt, 400ms);
  ASSERT_FALSE(res);
  EXPECT_FALSE(res.error().status());
  EXPECT_EQ(res.error().message(), "timed out: no data from the server for 400 ms");
}

// [SECTION] Single pods and log streams

TEST(KubeClient, GetPodAndServerPathPrefix) {
  KubeFixture fx;
  FakeApiServer server;
  server.route(
      "GET", "/k8s/clusters/c-1/api/v1/namespaces/team-a/pods/web-1",
      ScriptedReply::json(R"({"metadata":{"name":"web-1"},"status":{"phase":"Running"}})"));
  fx.write_config({server.url() + "/k8s/clusters/c-1/", "", "token: t", "team-a", true});
  auto client = make_kube_client(fx.setup(), 2s, "test", std::nullopt);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->default_namespace(), "team-a");
  auto pod = run_async(client->get_pod("team-a", "web-1"));
  ASSERT_TRUE(pod) << pod.error().message();
  EXPECT_EQ((*pod)["status"]["phase"], "Running");
}

TEST(KubeClient, LogQueryOrder) {
  PodLogOptions follow{.container = "app", .since_seconds = 1800};
  EXPECT_EQ(KubeClient::pod_log_query(follow),
            "container=app&follow=true&sinceSeconds=1800&timestamps=true");
  PodLogOptions previous{.container = "init/x", .previous = true, .tail_lines = 50000};
  EXPECT_EQ(KubeClient::pod_log_query(previous),
            "container=init%2Fx&follow=true&previous=true&tailLines=50000&timestamps=true");
}

asio::awaitable<std::vector<std::string>> read_log(KubeClient client, PodLogOptions options) {
  std::vector<std::string> out;
  auto stream = co_await client.stream_pod_log("team-a", "web-1", options);
  if (!stream) {
    out.push_back("! " + stream.error().message());
    co_return out;
  }
  for (;;) {
    auto line = co_await stream->next_line();
    if (!line) {
      out.push_back("! " + line.error().message());
      break;
    }
    if (!*line) break;
    out.push_back(**line);
  }
  co_return out;
}

TEST(KubeClient, LogStreams) {
  KubeFixture fx;
  FakeApiServer server;
  fx.write_config({server.url(), "", "token: t", "", true});
  auto client = make_kube_client(fx.setup(), std::nullopt, "test", std::nullopt);
  ASSERT_TRUE(client);
  const std::string path = "/api/v1/namespaces/team-a/pods/web-1/log";
  const PodLogOptions options{.container = "app", .since_seconds = 1800};

  server.route("GET", path,
               ScriptedReply::stream(
                   {{0ms, "2024-01-01T00:00:00Z one\r\n"}, {10ms, "2024-01-01T00:00:01Z two"}},
                   StreamEnd::Clean));
  EXPECT_EQ(run_async(read_log(*client, options)),
            (std::vector<std::string>{"2024-01-01T00:00:00Z one", "2024-01-01T00:00:01Z two"}));
  EXPECT_EQ(server.requests().back().query,
            "container=app&follow=true&sinceSeconds=1800&timestamps=true");
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer t");

  // A bad byte costs neither its line nor what follows; a character split
  // between two chunks arrives whole.
  server.route("GET", path,
               ScriptedReply::stream(
                   {{0ms, "ok\nbad \xC3\x28 line\nsplit \xE2\x82"}, {5ms, "\xAC end\nlater\n"}},
                   StreamEnd::Clean));
  EXPECT_EQ(run_async(read_log(*client, options)),
            (std::vector<std::string>{"ok", "bad \xEF\xBF\xBD( line", "split \xE2\x82\xAC end",
                                      "later"}));

  const PodLogOptions resume{.container = "app", .since_time = "2024-01-01T00:00:01Z"};
  server.route("GET", path, ScriptedReply::stream({}, StreamEnd::Clean));
  EXPECT_TRUE(run_async(read_log(*client, resume)).empty());
  EXPECT_EQ(server.requests().back().query,
            "container=app&follow=true&sinceTime=2024-01-01T00%3A00%3A01Z&timestamps=true");

  server.route("GET", path,
               ScriptedReply::status_error(
                   400, "BadRequest", "container \"app\" in pod \"web-1\" is waiting to start"));
  EXPECT_EQ(run_async(read_log(*client, options)),
            (std::vector<std::string>{"! API server answered 400 BadRequest: container \"app\" in "
                                      "pod \"web-1\" is waiting to start"}));
}

}  // namespace kube_client_test
}  // namespace quorvil

namespace quorvil {
namespace kube_client_test {

// A quiet log stream through the program's proxy: the line wait loses a race
// against a timer without harm, and dropping the stream closes the tunnel's
// connection at once.
TEST(KubeClient, QuietLogStreamThroughTheProxy) {
  using namespace asio::experimental::awaitable_operators;
  KubeFixture fx;
  FakeApiServer server;
  testing::FakeConnectProxy proxy;
  server.route("GET", "/api/v1/namespaces/team-a/pods/web-1/log",
               ScriptedReply::stream({{0ms, "first\n"}}, StreamEnd::HoldOpen));
  fx.write_config({server.url(), "", "token: t", "", true});
  auto client = make_kube_client(fx.setup(), std::nullopt, "test", ProxyConfig{true, proxy.url()});
  ASSERT_TRUE(client);
  auto task = [](KubeClient c) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    // Named, not a braced temporary inside co_await: g++ 12 destroys that twice.
    const PodLogOptions options{.container = "app", .since_seconds = 10};
    auto stream = co_await c.stream_pod_log("team-a", "web-1", options);
    if (!stream) co_return seen;
    auto first = co_await stream->next_line();
    if (first && *first) seen.push_back(**first);
    // The server sends nothing more: the timer wins the race.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(100ms);
    auto winner = co_await (stream->next_line() || timer.async_wait(asio::use_awaitable));
    seen.push_back(winner.index() == 1 ? "<quiet>" : "<line>");
    co_return seen;
  };
  EXPECT_EQ(run_async(task(*client)), (std::vector<std::string>{"first", "<quiet>"}));
  ASSERT_EQ(proxy.tunnels().size(), 1u);
  EXPECT_TRUE(server.wait_for_clients_left(1, 60s));
}

}  // namespace kube_client_test
}  // namespace quorvil
