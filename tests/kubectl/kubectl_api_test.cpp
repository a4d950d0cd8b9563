// Our Kubernetes client against kubectl on the same fake API server (TLS on
// 127.0.0.1, the test CA): for each kind of credential both must send the
// same credentials and list the same namespaces; both must read the same
// pods; both must take or skip the environment's proxy alike.
//
// Index: The fake cluster, Running both sides, Credentials, Pods, Refusals,
// The environment's proxy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kubectl_runner.h"
#include "sources/kube/client.h"
#include "sources/kube/kube_svc_listing.h"
#include "sources/kube/kube_svc_records.h"
#include "sources/kube/text_codec.h"
#include "support/connect_proxy.h"
#include "support/fake_api_server.h"
#include "support/run_async.h"
#include "support/test_certs.h"

namespace quorvil {
namespace {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::TestPki;

// [SECTION] The fake cluster

// What kubectl asks before it lists anything: the core group's versions and
// resources, and the (empty) list of other groups.
void serve_discovery(FakeApiServer& server) {
  server.route("GET", "/api",
               ScriptedReply::json(R"({"kind":"APIVersions","versions":["v1"],)"
                                   R"("serverAddressByClientCIDRs":[]})"));
  server.route("GET", "/apis",
               ScriptedReply::json(R"({"kind":"APIGroupList","apiVersion":"v1","groups":[]})"));
  // kubectl turns the word on its command line into a path through this list: `namespaces` is not
  // namespaced and becomes /api/v1/namespaces, while `pods` with -n team-a becomes
  // /api/v1/namespaces/team-a/pods. A resource that a test lists with kubectl has to be named
  // here.
  const nlohmann::json resources = {{"kind", "APIResourceList"},
                                    {"groupVersion", "v1"},
                                    {"resources",
                                     {{{"name", "namespaces"},
                                       {"singularName", "namespace"},
                                       {"namespaced", false},
                                       {"kind", "Namespace"},
                                       {"verbs", {"get", "list"}},
                                       {"shortNames", {"ns"}}},
                                      {{"name", "pods"},
                                       {"singularName", "pod"},
                                       {"namespaced", true},
                                       {"kind", "Pod"},
                                       {"verbs", {"get", "list"}},
                                       {"shortNames", {"po"}}}}}};
  server.route("GET", "/api/v1", ScriptedReply::json(resources.dump()));
}

// Not in sorted order, and compared as an ordered list, so the tests also show that neither side
// reorders what the server sent.
const std::vector<std::string> kNamespaceNames = {"kube-system", "team-a", "default"};

// A kubeconfig in its own folder of `dir` ("cluster/config"), so that its
// relative paths count from there. `user` is a YAML flow-mapping body.
std::string write_kubeconfig(const testing::TempDir& dir, const std::string& server,
                             const std::string& user) {
  // The config names this file as plain `ca.pem`, so it has to lie in the same folder. Without it
  // neither side could verify the fake server's certificate.
  dir.write("cluster/ca.pem", TestPki::shared().ca.cert_pem);
  // The file name is fixed, so every call with the same `dir` targets the same config; run both
  // sides before calling again. `user` is pasted between the braces as it is, so a value holding a
  // comma or a brace has to bring its own YAML quotes.
  return dir.write(
      "cluster/config",
      "apiVersion: v1\nkind: Config\ncurrent-context: test\n"
      "clusters:\n- name: fake\n  cluster: {server: '" +
          server +
          "', certificate-authority: ca.pem}\n"
          "users:\n- name: u\n  user: {" +
          user +
          "}\n"
          "contexts:\n- name: test\n  context: {cluster: fake, user: u, namespace: team-a}\n");
}

// [SECTION] Running both sides

struct Side {
  // Starts false, so every early return below reports a failed side without setting it.
  bool ok = false;
  // Stays empty for kubectl, and for our side when the client could not even be made.
  std::optional<int> status;       // ours: the reply status of a refusal
  std::string error;               // ours: the message; kubectl: standard error
  std::vector<std::string> names;  // namespaces listed
};

// Lists the namespaces of one kubeconfig with kubectl and with our client, and puts both outcomes
// into the same `Side` so that a test can compare them field by field. Each call makes its
// requests before it returns, so the order of the calls is the order in which the server records
// them.
class KubectlApi : public testing::KubectlTest {
 protected:
  Side kubectl_namespaces(const std::string& kubeconfig,
                          const std::map<std::string, std::string>& env = {}) {
    Side side;
    auto ran =
        run_kubectl({"get", "namespaces", "-o", "json", "--request-timeout=30s"}, kubeconfig, env);
    // An ASSERT cannot be used here, since it returns without a value and this method returns a
    // `Side`; hence the check followed by an explicit return.
    EXPECT_TRUE(ran) << ran.error().full_text();
    if (!ran) return side;
    // A non-zero exit is handed back as data, not reported as a test failure, because the refusal
    // test expects it.
    side.ok = ran->exit_code == 0;
    side.error = ran->err;
    if (!side.ok) return side;
    // The last argument turns parse exceptions off: broken JSON gives a discarded value, which the
    // next check reports together with kubectl's output.
    const nlohmann::json doc = nlohmann::json::parse(ran->out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << ran->out;
    for (const auto& item : doc.value("items", nlohmann::json::array())) {
      side.names.push_back(item["metadata"]["name"].get<std::string>());
    }
    return side;
  }

  // `base` carries settings such as the proxy variables. Its kubeconfig and home are overwritten
  // below, so setting them in `base` has no effect.
  Side our_namespaces(const std::string& kubeconfig, const KubeEnv& base = {}) {
    Side side;
    // Declared ahead of the client, so it is destroyed after it: the client is built on this
    // engine's handle.
    HttpEngine engine;
    KubeClientSetup setup;
    setup.engine = engine.handle();
    setup.env = base;
    setup.env.kubeconfig = kubeconfig;
    setup.env.home = home_.path().string();
    auto client = make_kube_client(setup, 30s, "test", std::nullopt);
    // A failure at this point comes before the list request, so there is a message but no reply
    // status.
    if (!client) {
      side.error = client.error().message();
      return side;
    }
    auto reply = testing::run_async(client->list_namespaces());
    side.ok = reply.ok();
    if (!reply) {
      // Holds the HTTP status when the server refused, for example 403; an error without a reply
      // leaves it empty.
      side.status = reply.error().status();
      side.error = reply.error().message();
      return side;
    }
    for (const auto& item : reply->value("items", nlohmann::json::array())) {
      side.names.push_back(name_of_object(item));
    }
    return side;
  }

  // Serves as our client's home directory, so that `our_namespaces` does not look into the home of
  // whoever runs the tests. Each test gets a new one with its fixture.
  testing::TempDir home_;
};

// The namespace list requests, in arrival order.
std::vector<RecordedRequest> namespace_requests(const FakeApiServer& server) {
  std::vector<RecordedRequest> out;
  for (auto& r : server.requests()) {
    // The exact match leaves out the discovery requests (/api, /apis, /api/v1), which kubectl
    // makes and which would shift the positions the tests index by.
    if (r.path == "/api/v1/namespaces") out.push_back(std::move(r));
  }
  return out;
}

// Returns every value in the order received, because a header may be repeated: impersonating the
// groups ops and dev takes one Impersonate-Group header for each. Names are compared with their
// case.
std::vector<std::string> header_values(const RecordedRequest& r, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) {
    if (k == name) out.push_back(v);
  }
  return out;
}

// [SECTION] Credentials

TEST_F(KubectlApi, SameCredentialsAndNamespacesForEveryKindOfUser) {
  const auto& pki = TestPki::shared();
  testing::TempDir dir;
  // The line break belongs to the file and not to the token; the comparison of the Authorization
  // headers below shows whether both sides treat it alike.
  dir.write("cluster/secrets/token", "token-from-file\n");
  dir.write("cluster/secrets/client.crt", pki.client.cert_pem);
  dir.write("cluster/secrets/client.key", pki.client.key_pem);
  // Prints a credential whose token joins the TOKEN variable and the first argument. With the exec
  // case's env value `exec` and argument `arg` the token is `exec-arg`, so a side that dropped
  // either one would send a different header.
  dir.write_executable(
      "cluster/bin/plugin",
      "#!/bin/sh\nprintf '{\"apiVersion\":\"client.authentication.k8s.io/v1\","
      "\"kind\":\"ExecCredential\",\"status\":{\"token\":\"%s-%s\"}}' \"$TOKEN\" \"$1\"\n");
  struct Case {
    const char* name;
    std::string user;
    // Makes the server ask for a client certificate, and excuses the case from having an
    // Authorization header.
    bool server_wants_cert;
  } cases[] = {
      {"token", "token: plain-token", false},
      {"token file, relative", "tokenFile: secrets/token", false},
      {"client certificate files, relative",
       "client-certificate: secrets/client.crt, client-key: secrets/client.key", true},
      {"client certificate data",
       "client-certificate-data: " + base64_encode(pki.client.cert_pem) +
           ", client-key-data: " + base64_encode(pki.client.key_pem),
       true},
      {"basic", "username: alice, password: 's3cret:x'", false},
      {"exec plugin, relative",
       "exec: {apiVersion: client.authentication.k8s.io/v1, command: ./bin/plugin, args: [arg], "
       "env: [{name: TOKEN, value: exec}], interactiveMode: Never}",
       false},
      {"impersonation", "token: t, as: admin, as-groups: [ops, dev]", false},
  };
  for (const auto& c : cases) {
    testing::FakeApiServerOptions options;
    if (c.server_wants_cert) options.client_ca_pem = pki.ca.cert_pem;
    // A new server for each case, so its record starts empty and the positions 0 and 1 below
    // belong to this case alone.
    FakeApiServer server(options);
    serve_discovery(server);
    server.route("GET", "/api/v1/namespaces",
                 ScriptedReply::json(testing::namespace_list_json(kNamespaceNames)));
    const std::string kubeconfig = write_kubeconfig(dir, server.url(), c.user);

    // kubectl has to go first: the requests are told apart only by their order, and the first is
    // taken as kubectl's.
    const Side k = kubectl_namespaces(kubeconfig);
    ASSERT_TRUE(k.ok) << c.name << ": " << k.error;
    const Side q = our_namespaces(kubeconfig);
    ASSERT_TRUE(q.ok) << c.name << ": " << q.error;
    EXPECT_EQ(k.names, kNamespaceNames) << c.name;
    EXPECT_EQ(q.names, k.names) << c.name;

    const auto seen = namespace_requests(server);
    // One list request from each side. A repeated request from either would make the two positions
    // below meaningless, so the test stops here.
    ASSERT_EQ(seen.size(), 2u) << c.name;
    const RecordedRequest& theirs = seen[0];
    const RecordedRequest& mine = seen[1];
    // Compares the whole value, scheme included. In the basic case the encoded text is
    // `alice:s3cret:x`, where the password has a colon of its own.
    EXPECT_EQ(mine.header("Authorization"), theirs.header("Authorization")) << c.name;
    // Two missing headers would compare equal above, so this makes sure that kubectl sent
    // something to compare with. Certificate cases prove themselves in the TLS handshake instead.
    EXPECT_TRUE(theirs.header("Authorization") || c.server_wants_cert)
        << c.name << ": kubectl sent no credentials";
    EXPECT_EQ(mine.client_cert_cn, theirs.client_cert_cn) << c.name;
    EXPECT_EQ(mine.header("Impersonate-User"), theirs.header("Impersonate-User")) << c.name;
    // Compared as lists, so the number of groups and their order both count.
    EXPECT_EQ(header_values(mine, "Impersonate-Group"), header_values(theirs, "Impersonate-Group"))
        << c.name;
  }
}

// [SECTION] Pods

TEST_F(KubectlApi, SamePodsOfANamespace) {
  testing::TempDir dir;
  FakeApiServer server;
  serve_discovery(server);
  // The creation times are out of order (10:00, 09:00, 11:00) and the rows are compared by index,
  // so our listing has to keep the order kubectl prints. Only the first pod has an init container,
  // and each pod is in a different phase.
  const nlohmann::json pods = {{"kind", "PodList"},
                               {"apiVersion", "v1"},
                               {"items",
                                {{{"metadata",
                                   {{"name", "web-1"},
                                    {"namespace", "team-a"},
                                    {"creationTimestamp", "2024-03-01T10:00:00Z"}}},
                                  {"spec",
                                   {{"initContainers", {{{"name", "migrate"}}}},
                                    {"containers", {{{"name", "app"}}, {{"name", "sidecar"}}}}}},
                                  {"status", {{"phase", "Running"}}}},
                                 {{"metadata",
                                   {{"name", "job-7"},
                                    {"namespace", "team-a"},
                                    {"creationTimestamp", "2024-03-01T09:00:00Z"}}},
                                  {"spec", {{"containers", {{{"name", "work"}}}}}},
                                  {"status", {{"phase", "Succeeded"}}}},
                                 {{"metadata",
                                   {{"name", "new-0"},
                                    {"namespace", "team-a"},
                                    {"creationTimestamp", "2024-03-01T11:00:00Z"}}},
                                  {"spec", {{"containers", {{{"name", "app"}}}}}},
                                  {"status", {{"phase", "Pending"}}}}}}};
  server.route("GET", "/api/v1/namespaces/team-a/pods", ScriptedReply::json(pods.dump()));
  const std::string kubeconfig = write_kubeconfig(dir, server.url(), "token: t");

  auto ran = run_kubectl({"get", "pods", "-n", "team-a", "-o", "json", "--request-timeout=30s"},
                         kubeconfig);
  ASSERT_TRUE(ran);
  ASSERT_EQ(ran->exit_code, 0) << ran->err;
  const nlohmann::json listed = nlohmann::json::parse(ran->out);

  // Outlives the listing task below, which works through the handle taken from it.
  HttpEngine engine;
  KubeClientSetup setup;
  setup.engine = engine.handle();
  setup.env.kubeconfig = kubeconfig;
  auto rows = testing::run_async(
      list_pods_task(setup, {NamespaceItem::of("team-a")}, "test", std::nullopt));
  ASSERT_TRUE(rows) << rows.error().message();

  const auto& items = listed.at("items");
  // Fatal, because the loop indexes `rows` by the positions of kubectl's items.
  ASSERT_EQ(rows->size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const PodData& row = (*rows)[i];
    EXPECT_EQ(row.name, item["metadata"]["name"]);
    EXPECT_EQ(row.namespace_name, item["metadata"]["namespace"]);
    std::vector<std::string> containers;
    // Init containers come first in a row: for web-1 the expected list is migrate, app, sidecar.
    // Pods without the key fall back to an empty array.
    for (const char* list : {"initContainers", "containers"}) {
      for (const auto& c : item["spec"].value(list, nlohmann::json::array()))
        containers.push_back(c["name"]);
    }
    EXPECT_EQ(row.containers, containers) << row.name;
    const nlohmann::json status = item["status"];
    // The expected state comes from the client's own phase mapping, so this checks that a row took
    // the status of its own pod, not the mapping itself.
    EXPECT_EQ(row.state, pod_state_from_phase(&status)) << row.name;
  }
  const auto seen = server.requests();
  std::vector<std::string> pod_paths;
  for (const auto& r : seen) {
    // Matching on the ending also catches a list across all namespaces (/api/v1/pods), which would
    // then fail the comparison below.
    if (r.path.ends_with("/pods")) pod_paths.push_back(r.path);
  }
  EXPECT_EQ(pod_paths, (std::vector<std::string>{"/api/v1/namespaces/team-a/pods",
                                                 "/api/v1/namespaces/team-a/pods"}));
}

// [SECTION] Refusals

TEST_F(KubectlApi, RefusalsFailBothWithTheServersWords) {
  testing::TempDir dir;
  struct Case {
    int code;
    const char* reason;
    const char* message;
    // kubectl words a 401 differently from other refusals, so each case has its own phrase; the
    // server's message has to appear on both sides in either case.
    const char* kubectl_says;
  } cases[] = {
      {403, "Forbidden", "namespaces is forbidden: User \"bob\" cannot list resource",
       "Error from server (Forbidden)"},
      {401, "Unauthorized", "the token has expired", "You must be logged in to the server"},
  };
  for (const auto& c : cases) {
    FakeApiServer server;
    // Discovery still succeeds, so kubectl gets as far as the list request and meets the refusal
    // there.
    serve_discovery(server);
    server.route("GET", "/api/v1/namespaces",
                 ScriptedReply::status_error(c.code, c.reason, c.message));
    const std::string kubeconfig = write_kubeconfig(dir, server.url(), "token: t");
    const Side k = kubectl_namespaces(kubeconfig);
    const Side q = our_namespaces(kubeconfig);
    EXPECT_FALSE(k.ok) << c.code;
    EXPECT_NE(k.error.find(c.kubectl_says), std::string::npos) << k.error;
    EXPECT_NE(k.error.find(c.message), std::string::npos) << k.error;
    EXPECT_FALSE(q.ok) << c.code;
    // An empty status does not equal the code, so a client that failed before it got a reply does
    // not pass as refused.
    EXPECT_EQ(q.status, c.code);
    EXPECT_NE(q.error.find(c.message), std::string::npos) << q.error;
  }
}

// [SECTION] The environment's proxy

// With HTTPS_PROXY set, both go through it to a cluster known by name and
// straight to a loopback one, whatever NO_PROXY says about other hosts; a
// cluster's proxy-url is used even for a host that NO_PROXY names. An
// address without a scheme is an http:// proxy to both.
TEST_F(KubectlApi, SameProxyChoiceFromTheEnvironment) {
  const auto& pki = TestPki::shared();
  testing::TempDir dir;
  // Uses the certificate pair for the named host, since the kubeconfig gives no other name to
  // verify against; `loopback` keeps the default options.
  FakeApiServer named({pki.named_server.cert_pem, pki.named_server.key_pem, ""});
  FakeApiServer loopback;
  for (FakeApiServer* s : {&named, &loopback}) {
    serve_discovery(*s);
    s->route("GET", "/api/v1/namespaces",
             ScriptedReply::json(testing::namespace_list_json(kNamespaceNames)));
  }
  testing::FakeConnectProxy proxy;
  // Separate from the environment's proxy, so the tunnel counts tell which of the two a connection
  // took.
  testing::FakeConnectProxy cluster_proxy;
  // Public DNS does not resolve the reserved .test domain, so a side has to hand this name to the
  // proxy. The port is part of it because a CONNECT target is host:port.
  const std::string named_target = "api.cluster.test:" + std::to_string(named.port());
  const std::string named_url = "https://" + named_target;
  struct Case {
    const char* name;
    std::string server;
    // An entry with a port excludes only that port: `cluster.test:1` covers the domain of
    // api.cluster.test but not the port the server listens on, so the proxy is still used.
    std::string no_proxy;
    bool cluster_proxy_url = false;
    // False in the proxy-url case too, since that traffic goes through `cluster_proxy` and is
    // counted separately.
    bool through_proxy = false;  // the environment's
    bool schemeless = false;     // HTTPS_PROXY as "127.0.0.1:<port>"
  } cases[] = {
      {"named cluster", named_url, "", false, true},
      {"NO_PROXY names other hosts", named_url, "other.test,10.0.0.0/8,cluster.test:1", false,
       true},
      {"loopback cluster", loopback.url(), "", false, false},
      {"loopback cluster, NO_PROXY elsewhere", loopback.url(), "other.test", false, false},
      {"proxy-url ignores NO_PROXY", loopback.url(), "127.0.0.1,localhost", true, false},
      {"HTTPS_PROXY without a scheme", named_url, "", false, true, true},
  };
  for (const auto& c : cases) {
    std::string kubeconfig = write_kubeconfig(dir, c.server, "token: t");
    if (c.cluster_proxy_url) {
      // Replaces the config just written, adding proxy-url; the ca.pem it refers to is the one
      // `write_kubeconfig` put there.
      kubeconfig = dir.write("cluster/config",
                             "apiVersion: v1\nkind: Config\ncurrent-context: test\n"
                             "clusters:\n- name: fake\n  cluster: {server: '" +
                                 c.server + "', certificate-authority: ca.pem, proxy-url: '" +
                                 cluster_proxy.url() +
                                 "'}\n"
                                 "users:\n- name: u\n  user: {token: t}\n"
                                 "contexts:\n- name: test\n  context: {cluster: fake, user: u}\n");
    }
    // Both proxies serve all the cases and their tunnel lists keep growing, so only the
    // differences from these counts belong to the current case.
    const std::size_t before = proxy.tunnels().size();
    const std::size_t cluster_before = cluster_proxy.tunnels().size();

    const std::string proxy_address =
        c.schemeless ? proxy.url().substr(std::string("http://").size()) : proxy.url();
    const Side k =
        kubectl_namespaces(kubeconfig, {{"HTTPS_PROXY", proxy_address}, {"NO_PROXY", c.no_proxy}});
    ASSERT_TRUE(k.ok) << c.name << ": " << k.error;
    // Taken between the two runs, so that our tunnels can be counted apart from kubectl's.
    const auto after_kubectl = proxy.tunnels();
    const std::size_t cluster_after_kubectl = cluster_proxy.tunnels().size();

    // kubectl gets the settings as environment variables of its process, our client as fields; the
    // values have to be the same for the comparison to mean anything.
    KubeEnv env;
    env.https_proxy_upper = proxy_address;
    env.no_proxy_upper = c.no_proxy;
    const Side q = our_namespaces(kubeconfig, env);
    ASSERT_TRUE(q.ok) << c.name << ": " << q.error;
    const auto after_ours = proxy.tunnels();

    // kubectl may open more than one connection (its discovery requests run
    // side by side); we open one for the one request.
    EXPECT_EQ(after_kubectl.size() > before, c.through_proxy) << c.name << " (kubectl)";
    EXPECT_EQ(after_ours.size() - after_kubectl.size(), c.through_proxy ? 1u : 0u)
        << c.name << " (ours)";
    if (c.through_proxy) {
      // The target is the host name and not an address, so resolving it is left to the proxy on
      // both sides.
      EXPECT_EQ(after_kubectl.back().target, named_target) << c.name;
      EXPECT_EQ(after_ours.back().target, after_kubectl.back().target) << c.name;
    }
    if (c.cluster_proxy_url) {
      // kubectl may open several tunnels, so at least one is enough; our single request has to
      // open exactly one, although NO_PROXY names 127.0.0.1.
      EXPECT_GE(cluster_after_kubectl - cluster_before, 1u) << c.name << " (kubectl)";
      EXPECT_EQ(cluster_proxy.tunnels().size() - cluster_after_kubectl, 1u) << c.name << " (ours)";
    }
  }
}

}  // namespace
}  // namespace quorvil
