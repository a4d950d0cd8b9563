// The demo cluster: its one context, its namespaces and pods, and the listing
// tasks that deliver them after a short, realistic delay.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "sources/demo/demo_svc_random.h"
#include "sources/source_records.h"

namespace quorvil {

inline constexpr const char* kDemoContext = "demo-cluster";
inline constexpr std::chrono::milliseconds kDemoNamespacesDelay{300};
inline constexpr std::chrono::milliseconds kDemoPodsDelay{500};

// One pod of the demo cluster; each has one container.
struct DemoPodSpec {
  const char* namespace_name;
  const char* pod;
  const char* container;
};

// Every demo pod, grouped by namespace in the namespaces' order.
std::span<const DemoPodSpec> demo_pod_table();

// The single context.
std::vector<std::string> demo_contexts();

// The "All" row, then production, staging, development, monitoring, ingress.
std::vector<NamespaceItem> demo_namespaces();

// The pods of the given rows in row order: "All" rows and names the demo
// cluster does not have add nothing. Each pod is Running, unselected, created
// a whole number of hours in [1, 72) before `now`.
std::vector<PodData> demo_pods_for(const std::vector<NamespaceItem>& rows,
                                   std::chrono::system_clock::time_point now, DemoRandom& rng);

// How a listing task waits out its delay: the runtime's sleep_for when empty;
// tests record the delays instead of sleeping them.
using DemoDelay = std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)>;

// Waits kDemoNamespacesDelay, then delivers demo_namespaces(). Never fails.
boost::asio::awaitable<Result<std::vector<NamespaceItem>>> demo_namespaces_task(
    DemoDelay delay = {});

// Waits kDemoPodsDelay, then delivers demo_pods_for(rows) at the time it
// woke. Never fails.
boost::asio::awaitable<Result<std::vector<PodData>>> demo_pods_task(std::vector<NamespaceItem> rows,
                                                                    DemoDelay delay = {});

}  // namespace quorvil
