/*
 * Holds the demo cluster as two constant tables and turns them into the records the listings
 * deliver. The namespace rows come from one table; the pods come from matching requested rows
 * against the other by namespace name. The two tasks add a pause in front of these plain
 * functions, which can also be called directly without waiting.
 */
#include "sources/demo/demo_svc_data.h"

#include <array>
#include <string_view>

#include "core/runtime.h"

namespace quorvil {

namespace {

// These names must equal the namespace names in kDemoPods: a row without a match lists no pods.
constexpr const char* kDemoNamespaceNames[] = {"production", "staging", "development", "monitoring",
                                               "ingress"};

constexpr DemoPodSpec kDemoPods[] = {
    {"production", "api-server-7d9f8b5c4-xk2p9", "api"},
    {"production", "api-server-7d9f8b5c4-m8n3q", "api"},
    {"production", "web-frontend-6c5d4b3a2-r7t9w", "nginx"},
    {"production", "web-frontend-6c5d4b3a2-h4k6m", "nginx"},
    {"production", "database-primary-0", "postgres"},
    {"production", "cache-redis-5f8e7d6c-p3q5r", "redis"},
    {"production", "event-processor-8a7b6c5d-j2k4m", "json-logger"},
    {"staging", "api-server-staging-xyz123", "api"},
    {"staging", "web-frontend-staging-abc456", "nginx"},
    {"staging", "worker-staging-def789", "worker"},
    {"development", "api-dev-local-1", "api"},
    {"development", "test-runner-3f2e1d", "tester"},
    {"monitoring", "prometheus-server-0", "prometheus"},
    {"monitoring", "grafana-7b8c9d-xyz", "grafana"},
    {"monitoring", "alertmanager-5e6f7g-abc", "alertmanager"},
    {"ingress", "nginx-ingress-controller-1", "controller"},
    {"ingress", "nginx-ingress-controller-2", "controller"},
};

}  // namespace

std::span<const DemoPodSpec> demo_pod_table() {
  return kDemoPods;
}

std::vector<std::string> demo_contexts() {
  return {kDemoContext};
}

std::vector<NamespaceItem> demo_namespaces() {
  std::vector<NamespaceItem> rows{NamespaceItem::all()};
  for (const char* name : kDemoNamespaceNames) rows.push_back(NamespaceItem::of(name));
  return rows;
}

std::vector<PodData> demo_pods_for(const std::vector<NamespaceItem>& rows,
                                   std::chrono::system_clock::time_point now, DemoRandom& rng) {
  std::vector<PodData> pods;
  for (const NamespaceItem& row : rows) {
    // Skipped, not expanded: a request holding only the "All" row returns an empty list.
    if (row.is_all) continue;
    for (const DemoPodSpec& spec : kDemoPods) {
      // The outer loop follows the request, so asking for staging before production lists
      // staging's pods first, and a row given twice lists its pods twice.
      if (row.name != spec.namespace_name) continue;
      PodData pod;
      // One draw per listed pod, in list order. With `now` at 12:00, a draw of 3 gives 09:00 the
      // same day.
      pod.created_at = now - std::chrono::hours(rng.uniform_int(1, 72));
      pod.name = spec.pod;
      pod.namespace_name = spec.namespace_name;
      pod.selected = false;
      pod.containers = {spec.container};
      pod.state = PodState::Running;
      pods.push_back(std::move(pod));
    }
  }
  return pods;
}

namespace {

// Taking `delay` by reference works because the awaiting task holds it in its own frame until this
// ends.
boost::asio::awaitable<void> wait_out(const DemoDelay& delay,
                                      std::chrono::steady_clock::duration d) {
  if (delay) {
    co_await delay(d);
  } else {
    co_await sleep_for(d);
  }
}

}  // namespace

boost::asio::awaitable<Result<std::vector<NamespaceItem>>> demo_namespaces_task(DemoDelay delay) {
  co_await wait_out(delay, kDemoNamespacesDelay);
  co_return demo_namespaces();
}

boost::asio::awaitable<Result<std::vector<PodData>>> demo_pods_task(std::vector<NamespaceItem> rows,
                                                                    DemoDelay delay) {
  co_await wait_out(delay, kDemoPodsDelay);
  // The random source is fetched after the pause because it belongs to the thread, and the task
  // may have resumed on another one.
  co_return demo_pods_for(rows, std::chrono::system_clock::now(), thread_demo_random());
}

}  // namespace quorvil
