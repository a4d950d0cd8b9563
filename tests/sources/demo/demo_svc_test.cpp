#include "sources/demo/demo_svc.h"

#include <gtest/gtest.h>

#include "support/eventually.h"

#include <chrono>
#include <thread>

#include "support/log_capture.h"

namespace quorvil {
namespace demo_svc_test {

using namespace std::chrono_literals;
using testing::eventually;

PodData pod(std::string name, std::string container) {
  PodData p;
  p.name = std::move(name);
  p.namespace_name = "production";
  p.containers = {std::move(container)};
  p.state = PodState::Running;
  return p;
}

TEST(DemoService, ListsTheDemoCluster) {
  testing::LogCapture logs;
  auto demo = DemoService::create();
  ASSERT_TRUE(demo.ok());
  auto& svc = **demo;
  EXPECT_EQ(logs.messages("quorvil::demo_svc").front(),
            "Demo mode activated - using synthetic Kubernetes data");

  auto contexts = svc.list_contexts();
  ASSERT_TRUE(contexts.ok());
  EXPECT_EQ(*contexts, std::vector<std::string>{"demo-cluster"});

  auto namespaces = svc.load_namespaces("demo-cluster", std::nullopt);
  ASSERT_TRUE(eventually([&] { return namespaces.status() == OneshotStatus::Ready; }));
  auto rows = namespaces.try_take();
  ASSERT_TRUE(rows && rows->ok());
  ASSERT_EQ((*rows)->size(), 6u);
  EXPECT_TRUE((*rows)->front().is_all);

  auto pods = svc.load_pods({NamespaceItem::of("monitoring")}, "demo-cluster", std::nullopt);
  ASSERT_TRUE(eventually([&] { return pods.status() == OneshotStatus::Ready; }));
  auto pod_rows = pods.try_take();
  ASSERT_TRUE(pod_rows && pod_rows->ok());
  EXPECT_EQ((*pod_rows)->size(), 3u);
}

TEST(DemoService, StreamsHistoryInTimeOrderAndStopsWhenDropped) {
  testing::LogCapture logs;
  auto demo = DemoService::create();
  ASSERT_TRUE(demo.ok());
  auto stream = (*demo)->start_log_stream(
      "demo-cluster", {pod("api-a", "api"), pod("db-0", "postgres")}, 60, {}, false, [] {},
      std::nullopt);
  ASSERT_TRUE(stream.ok());
  auto all = stream->all_lines();
  // 60 s of history: 12 lines per container.
  ASSERT_TRUE(eventually([&] { return line_count(all) >= 24; }));
  {
    auto reader = all->read();
    std::optional<int64_t> previous;
    for (const auto& line : reader) {
      ASSERT_TRUE(line->timestamp_ns());
      if (previous) {
        EXPECT_LE(*previous, *line->timestamp_ns());
      }
      previous = line->timestamp_ns();
      auto pod_name = custom_field_text(*line, "Pod");
      ASSERT_TRUE(pod_name);
      EXPECT_TRUE(*pod_name == "api-a" || *pod_name == "db-0");
    }
  }
  auto messages = logs.messages("quorvil::demo_svc");
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Starting demo log stream for 2 pods (since 60 seconds)"),
            messages.end());

  auto stopped = stream->stopped();
  { LogStream dropped = std::move(*stream); }
  EXPECT_TRUE(stopped->load());
  EXPECT_TRUE(eventually(
      [&] {
        auto m = logs.messages("quorvil::demo_svc");
        return std::count_if(m.begin(), m.end(), [](const std::string& s) {
                 return s.rfind("Closing demo stream for pod/container: ", 0) == 0;
               }) == 2;
      },
      60'000ms));
}

}  // namespace demo_svc_test
}  // namespace quorvil
