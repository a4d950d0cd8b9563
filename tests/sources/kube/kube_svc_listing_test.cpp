// The listings: contexts, namespaces (with the fallback after a refusal) and
// pods, the rows made from API objects, and the records written on the way.
//
// Index: Pod rows, Contexts, Namespaces, Pods, Records written before a listing starts.
#include "sources/kube/kube_svc_listing.h"
#include "sources/kube/kube_svc_records.h"

#include <gtest/gtest.h>

#include "kube_fixture.h"
#include "support/log_capture.h"
#include "support/pod_list_json.h"
#include "support/run_async.h"

namespace quorvil {
namespace kube_svc_listing_test {

using namespace std::chrono_literals;
using testing::FakeApiServer;
using testing::KubeconfigSpec;
using testing::KubeFixture;
using testing::LogCapture;
using testing::pod_list_json;
using testing::run_async;
using testing::ScriptedReply;

// Runs the listing tasks to their end against a scripted server and compares the rows, error texts
// and log records that come out. An async test writes a kubeconfig holding the fake server's URL,
// sets routes for the paths it expects, then hands the task to run_async. The setup carries just
// the path of the kubeconfig, so the file must be written before the task starts, and writing it
// again changes what the next task reads. Setting a route again likewise changes the next reply. A
// LogCapture has to exist before the task whose records are checked, and kTarget picks out the
// records of the listing code.
constexpr const char* kTarget = "quorvil::kube_svc";

// [SECTION] Pod rows

TEST(PodRows, StateFromPhase) {
  // Phases match by exact spelling, so "running" in lower case is Unknown. A value of the wrong
  // type, such as 7, gives Unknown too instead of an exception.
  struct Case {
    const char* status;  // JSON, or nullptr for no status
    PodState state;
  } cases[] = {
      {R"({"phase":"Pending"})", PodState::Pending},
      {R"({"phase":"Running"})", PodState::Running},
      {R"({"phase":"Succeeded"})", PodState::Succeeded},
      {R"({"phase":"Failed"})", PodState::Failed},
      {R"({"phase":"Unknown"})", PodState::Unknown},
      {R"({"phase":"running"})", PodState::Unknown},
      {R"({"phase":"Evicted"})", PodState::Unknown},
      {R"({"phase":""})", PodState::Unknown},
      {R"({"phase":7})", PodState::Unknown},
      {R"({})", PodState::Unknown},
      {nullptr, PodState::Unknown},
  };
  for (const auto& c : cases) {
    // An absent status is a null pointer, which differs from the empty object {} and cannot go
    // through the JSON parser, so it is checked apart.
    if (c.status == nullptr) {
      EXPECT_EQ(pod_state_from_phase(nullptr), c.state);
      continue;
    }
    const auto status = nlohmann::json::parse(c.status);
    EXPECT_EQ(pod_state_from_phase(&status), c.state) << c.status;
  }
}

TEST(PodRows, FromObjects) {
  const auto full = nlohmann::json::parse(R"({
    "metadata": {"name": "web-1", "namespace": "team-a",
                 "creationTimestamp": "2024-03-04T05:06:07Z"},
    "spec": {"initContainers": [{"name": "init"}],
             "containers": [{"name": "app"}, {"name": "sidecar"}]},
    "status": {"phase": "Running"}})");
  const PodData row = pod_data_from_object(full);
  EXPECT_EQ(row.name, "web-1");
  EXPECT_EQ(row.namespace_name, "team-a");
  // Asserted, not just expected, because the next check dereferences the optional.
  ASSERT_TRUE(row.created_at);
  // 2024-03-04 is day 19786 after the epoch: 19786 * 86400 = 1709510400, and 05:06:07 adds 18367
  // seconds, which gives 1709528767.
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::seconds>(row.created_at->time_since_epoch()).count(),
      1709528767);
  // Init containers come first. The parsed object keeps its keys sorted, with "containers" ahead
  // of "initContainers", so this order has to come from the code that builds the row.
  EXPECT_EQ(row.containers, (std::vector<std::string>{"init", "app", "sidecar"}));
  EXPECT_EQ(row.state, PodState::Running);
  EXPECT_FALSE(row.selected);

  // With no name the row takes generateName, and absent parts become empty values instead of
  // making the conversion fail.
  const PodData bare =
      pod_data_from_object(nlohmann::json::parse(R"({"metadata": {"generateName": "job-"}})"));
  EXPECT_EQ(bare.name, "job-");
  EXPECT_EQ(bare.namespace_name, "");
  EXPECT_FALSE(bare.created_at);
  EXPECT_TRUE(bare.containers.empty());
  EXPECT_EQ(bare.state, PodState::Unknown);

  // The containers are read even when the object has no metadata at all.
  EXPECT_EQ(
      pod_data_from_object(nlohmann::json::parse(R"({"spec": {"containers": [{"name": "only"}]}})"))
          .containers,
      std::vector<std::string>{"only"});
  // A real name wins over generateName when both are present.
  EXPECT_EQ(
      name_of_object(nlohmann::json::parse(R"({"metadata": {"name": "n", "generateName": "g"}})")),
      "n");
  // JSON that is not an object gives an empty name and does not throw.
  EXPECT_EQ(name_of_object(nlohmann::json::parse(R"([1, 2])")), "");
}

// [SECTION] Contexts

TEST(ListContexts, NamesInFileOrder) {
  KubeFixture fx;
  // Contexts alone are enough here: no current-context, clusters or users. The second "zeta" must
  // survive, as the listing neither sorts nor removes duplicates.
  fx.write_raw_config("contexts:\n- name: zeta\n- name: alpha\n- name: zeta\n");
  auto names = list_contexts(fx.setup().env);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"zeta", "alpha", "zeta"}));

  // A file without a contexts key is a success with no names, not an error.
  fx.write_raw_config("clusters: []\n");
  EXPECT_EQ(list_contexts(fx.setup().env)->size(), 0u);
}

TEST(ListContexts, MissingDefaultFile) {
  testing::TempDir home;
  KubeEnv env;
  // The kubeconfig path stays unset, so the default below the home folder is used, and the fresh
  // temporary folder has no .kube/config.
  env.home = home.path().string();
  auto names = list_contexts(env);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message(), "Error: failed to read kubeconfig from '\"" +
                                         home.path().string() +
                                         "/.kube/config\"': No such file or directory");
}

// [SECTION] Namespaces

std::vector<std::string> names_of(const std::vector<NamespaceItem>& rows) {
  std::vector<std::string> out;
  // The "All" row is told by its flag, not its name, so that a test sees it apart from a namespace
  // whose name is empty.
  for (const auto& r : rows) out.push_back(r.is_all ? "<All>" : r.name);
  return out;
}

TEST(ListNamespaces, AllRowFirstThenReplyOrder) {
  KubeFixture fx;
  FakeApiServer server;
  fx.write_config({server.url(), "", "token: t", "", true});
  server.route("GET", "/api/v1/namespaces",
               ScriptedReply::json(testing::namespace_list_json({"zed", "alpha"})));
  auto rows = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(names_of(*rows), (std::vector<std::string>{"<All>", "zed", "alpha"}));
  EXPECT_EQ(rows->front(), NamespaceItem::all());
  EXPECT_EQ((*rows)[1], (NamespaceItem{"zed", "zed", false, false}));

  // A cluster that reports no namespaces still gets the "All" row.
  server.route("GET", "/api/v1/namespaces", ScriptedReply::json(testing::namespace_list_json({})));
  EXPECT_EQ(names_of(*run_async(list_namespaces_task(fx.setup(), "test", std::nullopt))),
            std::vector<std::string>{"<All>"});
}

TEST(ListNamespaces, RefusalFallsBackToTheContextsNamespace) {
  KubeFixture fx;
  FakeApiServer server;
  server.route("GET", "/api/v1/namespaces",
               ScriptedReply::status_error(403, "Forbidden",
                                           "namespaces is forbidden: User \"bob\" cannot list"));
  const std::string refusal =
      "API server answered 403 Forbidden: namespaces is forbidden: User \"bob\" cannot list";

  LogCapture log;
  // The fourth member is the context's namespace, which the fallback needs; the earlier test
  // leaves it empty.
  fx.write_config({server.url(), "", "token: t", "team-a", true});
  auto rows = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_TRUE(rows) << rows.error().message();
  // The fallback gives the one namespace without an "All" row in front.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0], (NamespaceItem{"team-a", "team-a", false, false}));
  // The refusal is recorded even though the task goes on to succeed.
  EXPECT_EQ(log.messages(kTarget),
            std::vector<std::string>{"Loading namespaces failed: " + refusal});
  EXPECT_EQ(log.records().back().level, spdlog::level::info);

  // No namespace in the context: the refusal itself.
  fx.write_config({server.url(), "", "token: t", "", true});
  auto plain = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), refusal);
}

TEST(ListNamespaces, FallbackReadsTheKubeconfigAgain) {
  KubeFixture fx;
  FakeApiServer server;
  const std::string before =
      testing::kubeconfig_yaml({server.url(), "", "token: t", "team-a", true});
  // The file changes between the request and the fallback: the context is gone.
  server.route("GET", "/api/v1/namespaces", [&](const testing::RecordedRequest&) {
    // This runs while the request is being answered, after the client was made from the old file.
    // A fallback that reused the earlier contents would still find team-a.
    fx.write_raw_config("contexts:\n- name: other\n  context: {cluster: x, namespace: team-b}\n");
    return ScriptedReply::status_error(403, "Forbidden", "no");
  });
  fx.write_raw_config(before);
  auto gone = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  // The context "test" is gone, so the caller gets the server's refusal, not a kubeconfig error,
  // and team-b of the other context is not used.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "API server answered 403 Forbidden: no");

  // Two contexts of the same name: the first one's namespace.
  server.route("GET", "/api/v1/namespaces", ScriptedReply::status_error(403, "Forbidden", "no"));
  // The generated YAML ends with its contexts list, so an item appended to the text becomes a
  // second context.
  fx.write_raw_config(
      before +
      "- name: test\n  context: {cluster: test-cluster, user: test-user, namespace: team-z}\n");
  auto first = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_TRUE(first);
  EXPECT_EQ(names_of(*first), std::vector<std::string>{"team-a"});
}

TEST(ListNamespaces, OtherFailuresHaveNoFallback) {
  KubeFixture fx;
  FakeApiServer server;
  // The context names team-a on purpose: a fallback taken by mistake would turn these failures
  // into successes.
  fx.write_config({server.url(), "", "token: t", "team-a", true});
  LogCapture log;
  server.route("GET", "/api/v1/namespaces",
               ScriptedReply::status_error(401, "Unauthorized", "Unauthorized"));
  auto refused = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "API server answered 401 Unauthorized: Unauthorized");

  server.route("GET", "/api/v1/namespaces", ScriptedReply::close());
  EXPECT_FALSE(run_async(list_namespaces_task(fx.setup(), "test", std::nullopt)));

  server.route("GET", "/api/v1/namespaces", ScriptedReply::hang());
  auto hung = run_async(list_namespaces_task(fx.setup(), "test", std::nullopt));
  ASSERT_FALSE(hung);
  // The 500 ms come from listing_timeout in the fixture's setup.
  EXPECT_EQ(hung.error().message(), "timed out: no data from the server for 500 ms");
  // One record for each failed request so far: the 401, the closed connection and the timeout.
  EXPECT_EQ(log.messages(kTarget).size(), 3u);

  // A client that cannot be made: its error, and no record.
  auto no_context = run_async(list_namespaces_task(fx.setup(), "gone", std::nullopt));
  ASSERT_FALSE(no_context);
  EXPECT_EQ(no_context.error().message(), "context 'gone' is not in the kubeconfig");
  EXPECT_EQ(log.messages(kTarget).size(), 3u);
}

// [SECTION] Pods

TEST(ListPods, RowsInOrderOfNamespacesAndReplies) {
  KubeFixture fx;
  FakeApiServer server;
  fx.write_config({server.url(), "", "token: t", "", true});
  server.route("GET", "/api/v1/namespaces/b/pods",
               ScriptedReply::json(pod_list_json("b", {"b2", "b1"})));
  server.route("GET", "/api/v1/namespaces/a/pods", ScriptedReply::json(pod_list_json("a", {"a1"})));
  server.route("GET", "/api/v1/namespaces//pods",
               ScriptedReply::json(pod_list_json("", {"a1", "b2", "b1"})));

  // The namespaces are asked for as b, then a, and b's reply lists b2 before b1, so any sorting
  // would show in the result.
  auto pods = run_async(list_pods_task(fx.setup(), {NamespaceItem::of("b"), NamespaceItem::of("a")},
                                       "test", std::nullopt));
  ASSERT_TRUE(pods) << pods.error().message();
  std::vector<std::string> names;
  for (const auto& p : *pods) names.push_back(p.namespace_name + "/" + p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b/b2", "b/b1", "a/a1"}));

  // The "All" row asks with an empty namespace segment.
  auto all = run_async(list_pods_task(fx.setup(), {NamespaceItem::all()}, "test", std::nullopt));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(server.requests().back().path, "/api/v1/namespaces//pods");

  // No rows: an empty list, but the client is still made.
  auto none = run_async(list_pods_task(fx.setup(), {}, "test", std::nullopt));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An unknown context fails even with no namespaces to list, which proves that the client is made
  // first.
  EXPECT_FALSE(run_async(list_pods_task(fx.setup(), {}, "gone", std::nullopt)));
}

TEST(ListPods, OneFailingNamespaceFailsTheListing) {
  KubeFixture fx;
  FakeApiServer server;
  fx.write_config({server.url(), "", "token: t", "", true});
  server.route("GET", "/api/v1/namespaces/a/pods", ScriptedReply::json(pod_list_json("a", {"a1"})));
  server.route("GET", "/api/v1/namespaces/b/pods",
               ScriptedReply::status_error(403, "Forbidden", "pods is forbidden in b"));
  // This route would answer, so a missing request for c means that the listing stopped at b.
  server.route("GET", "/api/v1/namespaces/c/pods", ScriptedReply::json(pod_list_json("c", {"c1"})));
  auto pods = run_async(list_pods_task(
      fx.setup(), {NamespaceItem::of("a"), NamespaceItem::of("b"), NamespaceItem::of("c")}, "test",
      std::nullopt));
  // The pods already read from a are dropped: the caller gets all rows or an error.
  ASSERT_FALSE(pods);
  EXPECT_EQ(pods.error().message(), "API server answered 403 Forbidden: pods is forbidden in b");
  // c was never asked.
  EXPECT_EQ(server.requests().size(), 2u);
}

// [SECTION] Records written before a listing starts

TEST(ListingRecords, Texts) {
  LogCapture log;
  log_loading_namespaces("prod");
  // The "All" row adds an empty name to the joined list, so "", "a" and "b" become ', a, b' with a
  // leading comma.
  log_loading_pods({NamespaceItem::all(), NamespaceItem::of("a"), NamespaceItem::of("b")}, "prod");
  log_loading_pods({}, "dev");
  EXPECT_EQ(log.messages(kTarget), (std::vector<std::string>{
                                       "Loading namespaces in context 'prod'",
                                       "Loading pods for namespaces ', a, b' in context 'prod'",
                                       "Loading pods for namespaces '' in context 'dev'",
                                   }));
  for (const auto& r : log.records()) EXPECT_EQ(r.level, spdlog::level::info);
}

}  // namespace kube_svc_listing_test
}  // namespace quorvil
