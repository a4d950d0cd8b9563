// The demo cluster: context, namespaces, pods by namespace row, and the
// listing tasks' delays.
#include "sources/demo/demo_svc_data.h"

#include <gtest/gtest.h>

#include "demo_random_source.h"
#include "support/run_async.h"

namespace quorvil {
namespace demo_svc_data_test {

using namespace std::chrono_literals;
using testing::EdgeRandom;
using testing::run_async;

// Empty and unknown names go through unchanged, so a case can ask for rows that match no pod.
std::vector<NamespaceItem> rows_of(std::vector<std::string> names) {
  std::vector<NamespaceItem> rows;
  for (const auto& n : names) rows.push_back(NamespaceItem::of(n));
  return rows;
}

// Keeps order and repeats, so comparing the result also checks the order of the pods and how often
// each one is listed.
std::vector<std::string> pod_names(const std::vector<PodData>& pods) {
  std::vector<std::string> out;
  for (const auto& p : pods) out.push_back(p.name);
  return out;
}

TEST(DemoCluster, OneContextAndTheNamespacesInOrder) {
  EXPECT_EQ(demo_contexts(), std::vector<std::string>{"demo-cluster"});
  const std::vector<NamespaceItem> expected{
      {"All", "", false, true},
      {"production", "production", false, false},
      {"staging", "staging", false, false},
      {"development", "development", false, false},
      {"monitoring", "monitoring", false, false},
      {"ingress", "ingress", false, false},
  };
  EXPECT_EQ(demo_namespaces(), expected);
  // The row count is pinned here because a later test walks this table and the pod list side by
  // side.
  EXPECT_EQ(demo_pod_table().size(), 17u);
}

TEST(DemoCluster, PodsFollowTheRowsInTheirOrder) {
  EngineDemoRandom rng(1);
  const auto now = std::chrono::system_clock::now();
  // The order of the rows decides the order of the pods: ingress before staging lists the nginx
  // pods first, although the namespace list has staging earlier. A row given twice yields its pods
  // twice, and "Production" finds nothing because case counts.
  struct Case {
    std::vector<NamespaceItem> rows;
    std::vector<std::string> pods;
  } cases[] = {
      {{NamespaceItem::all()}, {}},
      {rows_of({"kube-system", "Production", ""}), {}},
      {rows_of({"ingress", "staging"}),
       {"nginx-ingress-controller-1", "nginx-ingress-controller-2", "api-server-staging-xyz123",
        "web-frontend-staging-abc456", "worker-staging-def789"}},
      {rows_of({"development", "development"}),
       {"api-dev-local-1", "test-runner-3f2e1d", "api-dev-local-1", "test-runner-3f2e1d"}},
      {{NamespaceItem::all(), NamespaceItem::of("monitoring")},
       {"prometheus-server-0", "grafana-7b8c9d-xyz", "alertmanager-5e6f7g-abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pod_names(demo_pods_for(c.rows, now, rng)), c.pods);

  // An "All" row is skipped by its flag, whatever its name says.
  NamespaceItem odd = NamespaceItem::of("production");
  odd.is_all = true;
  EXPECT_TRUE(demo_pods_for({odd}, now, rng).empty());
}

TEST(DemoCluster, EveryPodIsARunningUnselectedRowWithItsContainer) {
  EngineDemoRandom rng(2);
  const auto now = std::chrono::system_clock::now();
  // The "All" row is among these namespaces but adds no pods, so the count is the same as that of
  // the table.
  const auto pods = demo_pods_for(demo_namespaces(), now, rng);
  ASSERT_EQ(pods.size(), 17u);
  const auto table = demo_pod_table();
  // Comparing by index works only while the table keeps its pods grouped in the same order as the
  // namespace list.
  for (std::size_t i = 0; i < pods.size(); ++i) {
    EXPECT_EQ(pods[i].name, table[i].pod);
    EXPECT_EQ(pods[i].namespace_name, table[i].namespace_name);
    EXPECT_EQ(pods[i].containers, std::vector<std::string>{table[i].container});
    EXPECT_FALSE(pods[i].selected);
    EXPECT_EQ(pods[i].state, PodState::Running);
    ASSERT_TRUE(pods[i].created_at);
    // The age is exact because the listing subtracts from the `now` passed in and does not read
    // the clock itself. A remainder of zero shows that whole hours were drawn.
    const auto age = now - *pods[i].created_at;
    EXPECT_EQ(age % std::chrono::hours(1), std::chrono::system_clock::duration::zero());
    EXPECT_GE(age, std::chrono::hours(1));
    EXPECT_LE(age, std::chrono::hours(71));
  }
  EXPECT_EQ(pods[4].containers[0], "postgres");
  EXPECT_EQ(pods[6].containers[0], "json-logger");
}

TEST(DemoCluster, CreationHoursSpanOneToSeventyOne) {
  EdgeRandom low(EdgeRandom::Edge::Low), high(EdgeRandom::Edge::High);
  const auto now = std::chrono::system_clock::now();
  // For a draw from [lo, hi) the low source returns lo and the high one hi - 1, so these two pods
  // show both ends of the range: 1 hour and 71 hours, with 72 not reached.
  EXPECT_EQ(*demo_pods_for(rows_of({"ingress"}), now, low)[0].created_at,
            now - std::chrono::hours(1));
  EXPECT_EQ(*demo_pods_for(rows_of({"ingress"}), now, high)[0].created_at,
            now - std::chrono::hours(71));
}

TEST(DemoClusterTasks, ListingsWaitTheirDelayBeforeTheyDeliver) {
  std::vector<std::string> events;
  // Notes the requested delay and returns at once, so the test checks the waiting times without
  // spending them. `events` is captured by reference and has to outlive both tasks.
  DemoDelay record =
      [&events](std::chrono::steady_clock::duration d) -> boost::asio::awaitable<void> {
    events.push_back(
        "wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) +
        " ms");
    co_return;
  };
  auto rows = run_async(demo_namespaces_task(record));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, demo_namespaces());
  auto pods = run_async(demo_pods_task(rows_of({"staging"}), record));
  ASSERT_TRUE(pods.ok());
  EXPECT_EQ(pods->size(), 3u);
  // One entry per listing, in the order the tasks were run: 300 ms for the namespaces, then 500 ms
  // for the pods.
  EXPECT_EQ(events, (std::vector<std::string>{"wait 300 ms", "wait 500 ms"}));
}

TEST(DemoClusterTasks, PodsOfTheChosenRowsAfterTheirDelay) {
  struct Case {
    std::vector<NamespaceItem> rows;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {rows_of({"staging"}),
       {"api-server-staging-xyz123", "web-frontend-staging-abc456", "worker-staging-def789"}},
      {{NamespaceItem::all()}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::chrono::steady_clock::duration> waits;
    DemoDelay record =
        [&waits](std::chrono::steady_clock::duration d) -> boost::asio::awaitable<void> {
      waits.push_back(d);
      co_return;
    };
    auto pods = run_async(demo_pods_task(c.rows, record));
    ASSERT_TRUE(pods.ok());
    EXPECT_EQ(pod_names(*pods), c.names);
    // The wait does not depend on the result: the "All" row alone yields no pods and still asks
    // for one delay of 500 ms.
    EXPECT_EQ(waits, (std::vector<std::chrono::steady_clock::duration>{500ms}));
  }
}

}  // namespace demo_svc_data_test
}  // namespace quorvil
