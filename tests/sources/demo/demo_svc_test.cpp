#include "sources/demo/demo_svc.h"

#include <gtest/gtest.h>

#include "support/eventually.h"

#include <chrono>
#include <thread>

#include "sources/update/update_check.h"
#include "support/log_capture.h"

namespace quorvil {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Stands in for the embedded Kubernetes service and records what reaches it.
class RecordingService final : public LogService {
 public:
  std::string opened_path;
  int update_checks = 0;

  Result<std::vector<std::string>> list_contexts() override { return Error("not here"); }
  Promise<Result<std::vector<NamespaceItem>>> load_namespaces(
      const std::string&, const std::optional<ProxyConfig>&) override {
    // The sending half is dropped right here, so no value ever arrives. A demo that forwarded this
    // call would fail the test's wait for Ready.
    return make_oneshot<Result<std::vector<NamespaceItem>>>().second;
  }
  Promise<Result<std::vector<PodData>>> load_pods(const std::vector<NamespaceItem>&,
                                                  const std::string&,
                                                  const std::optional<ProxyConfig>&) override {
    return make_oneshot<Result<std::vector<PodData>>>().second;
  }
  Result<LogStream> start_log_stream(const std::string&, const std::vector<PodData>&, std::int64_t,
                                     std::vector<SavedSearch>, bool, OnUpdate,
                                     const std::optional<ProxyConfig>&) override {
    return Error("not here");
  }
  Result<LogStream> open_log_file(std::vector<SavedSearch>, OnUpdate, const std::string& path,
                                  SeparatorType, std::uint8_t) override {
    // The path is kept before the error is returned, so the test can check both that the call
    // arrived and that its failure came back.
    opened_path = path;
    return Error("recorded");
  }
  Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate, std::optional<Uuid>) override {
    ++update_checks;
    auto [tx, rx] = make_oneshot<Result<UpdateCheckResponse>>();
    // Sent before the receiver is returned, so the test can take the reply without polling.
    tx.send(UpdateCheckResponse{"9.9.9", std::nullopt});
    // A structured binding is not moved implicitly on return; without the move this would ask for
    // a copy.
    return std::move(rx);
  }
  bool post_blocking(std::function<void()>) override { return false; }
};

PodData pod(std::string name, std::string container) {
  PodData p;
  p.name = std::move(name);
  p.namespace_name = "production";
  p.containers = {std::move(container)};
  p.state = PodState::Running;
  return p;
}

TEST(DemoService, ListsTheDemoClusterAndForwardsFilesAndUpdates) {
  testing::LogCapture logs;
  auto kube = std::make_unique<RecordingService>();
  // Taken before ownership passes to the demo service, which keeps the object alive while the test
  // reads its records.
  auto* recorded = kube.get();
  auto demo = DemoService::create(std::move(kube));
  ASSERT_TRUE(demo.ok());
  auto& svc = **demo;
  // The capture has to exist before create() runs, as the message is logged during creation.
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
  // The entry for all namespaces is one of the six rows and comes first.
  EXPECT_TRUE((*rows)->front().is_all);

  auto pods = svc.load_pods({NamespaceItem::of("monitoring")}, "demo-cluster", std::nullopt);
  ASSERT_TRUE(eventually([&] { return pods.status() == OneshotStatus::Ready; }));
  auto pod_rows = pods.try_take();
  ASSERT_TRUE(pod_rows && pod_rows->ok());
  EXPECT_EQ((*pod_rows)->size(), 3u);

  EXPECT_FALSE(svc.open_log_file(
                      {}, [] {}, "/tmp/x.log", SeparatorType::Tab, 1)
                   .ok());
  EXPECT_EQ(recorded->opened_path, "/tmp/x.log");
  auto update = svc.check_for_update([] {}, std::nullopt);
  EXPECT_EQ(recorded->update_checks, 1);
  // Taken without waiting: the forwarded promise already holds the reply.
  auto reply = update.try_take();
  ASSERT_TRUE(reply && reply->ok());
  EXPECT_EQ((*reply)->current, "9.9.9");
}

TEST(DemoService, StreamsHistoryInTimeOrderAndStopsWhenDropped) {
  testing::LogCapture logs;
  auto demo = DemoService::create(std::make_unique<RecordingService>());
  ASSERT_TRUE(demo.ok());
  auto stream = (*demo)->start_log_stream(
      "demo-cluster", {pod("api-a", "api"), pod("db-0", "postgres")}, 60, {}, false, [] {},
      std::nullopt);
  ASSERT_TRUE(stream.ok());
  // A shared handle to the store, which the live stream goes on filling; hence the wait for at
  // least 24 lines, not exactly 24.
  auto all = stream->all_lines();
  // 60 s of history: 12 lines per container.
  ASSERT_TRUE(eventually([&] { return line_count(all) >= 24; }));
  {
    // The block ends the read access before the stream is dropped further down.
    auto reader = all->read();
    std::optional<int64_t> previous;
    for (const auto& line : reader) {
      ASSERT_TRUE(line->timestamp_ns());
      if (previous) {
        // Equal times are allowed, because both containers cover the same window and their lines
        // can coincide.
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

  // Fetched while the stream still exists; the shared flag outlives it and can be read after the
  // drop.
  auto stopped = stream->stopped();
  { LogStream dropped = std::move(*stream); }
  // Checked without polling: the flag must be set by the time the destructor returns.
  EXPECT_TRUE(stopped->load());
  // The closing messages come later, one for each of the two containers, so they are polled for
  // with a generous limit.
  EXPECT_TRUE(eventually(
      [&] {
        auto m = logs.messages("quorvil::demo_svc");
        return std::count_if(m.begin(), m.end(), [](const std::string& s) {
                 // Finding the prefix at position 0 is a starts-with test; the pod and container
                 // names after it are not compared.
                 return s.rfind("Closing demo stream for pod/container: ", 0) == 0;
               }) == 2;
      },
      60'000ms));
}

TEST(DemoService, TheProgramsDemoSourceEmbedsAKubernetesService) {
  auto demo = DemoService::create();
  ASSERT_TRUE(demo.ok());
  auto update = (*demo)->check_for_update([] {}, std::nullopt);
  ASSERT_TRUE(eventually([&] { return update.status() == OneshotStatus::Ready; }));
  auto reply = update.try_take();
  ASSERT_TRUE(reply);
  // Ready just means that an answer came. Here the answer is itself an error, so the promise
  // completes while the result inside it fails.
  ASSERT_FALSE(reply->ok());
  EXPECT_EQ(reply->error().message(), kNoUpdateServiceText);
}

}  // namespace
}  // namespace quorvil
