// The Kubernetes service as the user interface uses it: contexts, listing
// promises, a live tab from start to close, and the service's own end.
//
// Index: Contexts, Listings, Live tabs, Shutdown.
#include "sources/kube/kube_svc.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <future>

#include "stream_test_util.h"
#include "support/log_capture.h"
#include "support/log_content.h"

namespace quorvil {
namespace kube_svc_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeApiServer;
using testing::FakePodLogs;
using testing::KubeFixture;
using testing::LogCapture;
using testing::RecordedRequest;
using testing::ScriptedReply;

constexpr const char* kTarget = "quorvil::kube_svc";
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMilli = 1'000'000;

// A service whose client reads a kubeconfig that points at the fake server.
// The service goes first, then the server.
struct ServiceFixture {
  FakeApiServer server;
  KubeFixture kube;
  FakePodLogs pods{server};
  std::unique_ptr<KubeService> service;

  ServiceFixture() {
    kube.write_config({server.url(), "", "token: t", "", true});
    KubeServiceOptions options;
    options.runtime.worker_threads = 4;
    options.runtime.blocking_threads = 2;
    options.env = kube.setup().env;
    options.listing_timeout = 2s;
    options.stream_timings = testing::fast_timings();
    auto made = KubeService::create(std::move(options));
    EXPECT_TRUE(made) << made.error().message();
    if (made) service = std::move(*made);
  }
};

template <typename T>
Result<T> wait_for(Promise<Result<T>>& promise) {
  if (promise.wait_for(5s) != OneshotStatus::Ready) return Error("no value in time");
  return std::move(*promise.try_take());
}

std::string pod_list_json(const std::string& ns, const std::vector<std::string>& names) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& n : names) {
    items.push_back({{"metadata", {{"name", n}, {"namespace", ns}}},
                     {"spec", {{"containers", {{{"name", "app"}}}}}},
                     {"status", {{"phase", "Running"}}}});
  }
  return nlohmann::json{{"kind", "PodList"}, {"items", items}}.dump();
}

// [SECTION] Contexts

TEST(KubeService, ListsTheContextsOfItsKubeconfig) {
  ServiceFixture fx;
  auto contexts = fx.service->list_contexts();
  ASSERT_TRUE(contexts) << contexts.error().message();
  EXPECT_EQ(*contexts, std::vector<std::string>{"test"});

  std::filesystem::remove(fx.kube.dir.path() / "config");
  auto missing = fx.service->list_contexts();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("Error: failed to read kubeconfig from", 0), 0u)
      << missing.error().message();
}

// [SECTION] Listings

TEST(KubeService, ListingPromisesDeliverTheirRowsAndADroppedOneDisturbsNothing) {
  // The server holds its first answer back until the first promise is
  // dropped, so that the promise goes while its request is still open.
  std::atomic<int> answered{0};
  std::promise<void> first_arrived;
  std::promise<void> release_first;
  std::shared_future<void> first_released = release_first.get_future().share();
  LogCapture logs;
  ServiceFixture fx;
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void now() {
      if (!done) p.set_value();
      done = true;
    }
    ~Release() { now(); }  // the server's thread must never stay parked
  } release{release_first};
  fx.server.route("GET", "/api/v1/namespaces",
                  [&answered, &first_arrived, first_released](const RecordedRequest&) {
                    if (answered++ == 0) {
                      first_arrived.set_value();
                      first_released.wait();
                    }
                    return ScriptedReply::json(testing::namespace_list_json({"a", "b"}));
                  });
  fx.server.route("GET", "/api/v1/namespaces/a/pods",
                  ScriptedReply::json(pod_list_json("a", {"a-1", "a-2"})));
  fx.server.route("GET", "/api/v1/namespaces/b/pods",
                  ScriptedReply::json(pod_list_json("b", {"b-1"})));

  {
    auto dropped = fx.service->load_namespaces("test", std::nullopt);
    ASSERT_EQ(first_arrived.get_future().wait_for(5s), std::future_status::ready);
  }
  release.now();
  auto second = [&] {
    std::string context = "test";  // gone before the task runs: the service copied it
    return fx.service->load_namespaces(context, std::nullopt);
  }();
  auto rows = wait_for(second);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_TRUE((*rows)[0].is_all);
  EXPECT_EQ((*rows)[1].name, "a");
  EXPECT_EQ(answered.load(), 2);

  auto pods_promise = [&] {
    const std::vector<NamespaceItem> chosen = {(*rows)[1], (*rows)[2]};
    return fx.service->load_pods(chosen, "test", std::nullopt);
  }();
  auto pods = wait_for(pods_promise);
  ASSERT_TRUE(pods) << pods.error().message();
  ASSERT_EQ(pods->size(), 3u);
  EXPECT_EQ((*pods)[0].name, "a-1");
  EXPECT_EQ((*pods)[2].namespace_name, "b");
  for (const auto& p : *pods) EXPECT_FALSE(p.selected);

  // Every listing task has ended, the dropped one included.
  EXPECT_TRUE(eventually([&] { return fx.service->runtime().task_count() == 0; }));
  const auto m = logs.messages(kTarget);
  EXPECT_EQ(std::count(m.begin(), m.end(), "Loading namespaces in context 'test'"), 2);
  EXPECT_EQ(std::count(m.begin(), m.end(), "Loading pods for namespaces 'a, b' in context 'test'"),
            1);
}

TEST(KubeService, AListingOfAnUnknownContextDeliversTheClientsError) {
  ServiceFixture fx;
  auto promise = fx.service->load_namespaces("elsewhere", std::nullopt);
  auto rows = wait_for(promise);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "context 'elsewhere' is not in the kubeconfig");
}

// [SECTION] Live tabs

TEST(KubeService, ALiveTabGetsTheLinesOfTwoContainersInTimeOrderAndClosesCleanly) {
  LogCapture logs;
  ServiceFixture fx;
  fx.pods.add_pod("team-a", "web-1");
  // a writes on even milliseconds, b on odd ones; each container's log
  // arrives on its own connection, in its own time.
  const std::int64_t base = (testing::unix_nanos_now() / kSecond - 30) * kSecond;
  for (int i = 0; i < 200; ++i) {
    fx.pods.log("team-a", "web-1", i % 2 == 0 ? "a" : "b")
        .append(base + i * kMilli, fmt::format("message {}", i));
  }
  std::atomic<int> updates{0};
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"a", "b"}, PodState::Running}};
  auto started = fx.service->start_log_stream(
      "test", pods, 600, {}, false, [&updates] { ++updates; }, std::nullopt);
  ASSERT_TRUE(started);
  LogStream stream = std::move(*started);
  EXPECT_FALSE(stream.restored_columns);

  ASSERT_TRUE(eventually([&] { return line_count(stream.all_lines()) == 200; }));
  {
    auto all = stream.all_lines()->read();
    for (std::size_t i = 0; i < all.size(); ++i) {
      const LineRef& line = all[AllPos(i)];
      ASSERT_TRUE(line->timestamp());
      EXPECT_EQ(line->content(), fmt::format("message {}", i));
      EXPECT_EQ(line->custom_fields().text("Container"), i % 2 == 0 ? "a" : "b");
      EXPECT_EQ(line->custom_fields().text("Pod"), "web-1");
    }
  }
  EXPECT_GT(updates.load(), 0);
  EXPECT_TRUE(logs.has("Starting log stream"));
  EXPECT_EQ(fx.pods.attaches("team-a", "web-1", "a")[0].param("sinceSeconds"), "600");

  // Closing the tab ends both container tasks, their connections (which the
  // server would hold open) and the processor.
  { LogStream closing = std::move(stream); }
  EXPECT_TRUE(fx.server.wait_for_replies_in_flight(0, 5000ms));
  EXPECT_TRUE(eventually([&] { return fx.service->runtime().task_count() == 0; }));
  EXPECT_TRUE(
      eventually([&] { return logs.count("Closing stream for pod/container: web-1/") == 2; }));
}

TEST(KubeService, ATabWhoseClientCannotBeMadeStaysEmpty) {
  LogCapture logs;
  ServiceFixture fx;
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"a"}, PodState::Running}};
  auto started = fx.service->start_log_stream(
      "elsewhere", pods, 600, {}, false, [] {}, std::nullopt);
  ASSERT_TRUE(started);
  // Only the processor is left once the pods task has given up.
  ASSERT_TRUE(eventually([&] { return fx.service->runtime().task_count() == 1; }));
  EXPECT_TRUE(fx.server.requests().empty());
  { LogStream closing = std::move(*started); }
  EXPECT_TRUE(logs.has("Failed to stop log stream: channel closed"));
}

// [SECTION] Shutdown

TEST(KubeService, DestroyingTheServiceEndsItsTasksBeforeTheEngine) {
  LogCapture logs;
  ServiceFixture fx;
  fx.pods.add_pod("team-a", "web-1");
  fx.pods.log("team-a", "web-1", "a").append(testing::unix_nanos_now() - kSecond, "hello");
  const std::vector<PodData> pods = {
      {std::nullopt, "web-1", "team-a", false, {"a"}, PodState::Running}};
  auto started = fx.service->start_log_stream(
      "test", pods, 600, {}, false, [] {}, std::nullopt);
  ASSERT_TRUE(started);
  LogStream stream = std::move(*started);
  ASSERT_TRUE(eventually([&] { return line_count(stream.all_lines()) == 1; }));
  fx.server.route("GET", "/api/v1/namespaces", ScriptedReply::hang());
  auto hanging = fx.service->load_namespaces("test", std::nullopt);  // the server never answers
  ASSERT_TRUE(eventually([&] { return fx.server.replies_in_flight() == 2; }));

  fx.service.reset();
  // Every task ended by its cancellation; none was left behind after the
  // runtime's grace time.
  EXPECT_FALSE(logs.has("did not end after cancellation"));
  EXPECT_TRUE(fx.server.wait_for_replies_in_flight(0, 5000ms));
  EXPECT_NE(hanging.status(), OneshotStatus::Pending);  // never left waiting for ever
  // The tab outlived its service, as at the program's end.
  { LogStream closing = std::move(stream); }
  EXPECT_TRUE(logs.has("Failed to stop search svc: sending on a closed channel"));
}

}  // namespace kube_svc_test
}  // namespace quorvil
