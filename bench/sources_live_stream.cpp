// Lines per second of a live tab's producers: one container task following a
// flood of timestamped lines from the fake API server into the processor
// channel (drained by a thread, as fast as it can), and a whole live tab of
// the Kubernetes service, two containers into the processor and its stores.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "core/base64.h"
#include "sources/kube/kube_svc.h"
#include "support/fake_api_server.h"
#include "support/fake_pod_logs.h"
#include "support/log_content.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace {

using namespace quorvil;
using namespace std::chrono_literals;

// Lines per container, so the tab with two containers waits for 400,000. Both benchmarks use the
// count to know when a flood has fully arrived.
constexpr int kLines = 200'000;

// Builds the config as flow-style YAML around one context. The context name "test" must match the
// one both benchmarks pass on. The certificate goes in as base64 because
// certificate-authority-data holds encoded PEM, which also keeps its line breaks out of the YAML.
std::string kubeconfig(const std::string& server) {
  return "apiVersion: v1\nkind: Config\nclusters:\n- name: c\n  cluster: {server: " + server +
         ", certificate-authority-data: " + base64_encode(testing::TestPki::shared().ca.cert_pem) +
         "}\nusers:\n- name: u\n  user: {token: t}\ncontexts:\n- name: test\n  context: {cluster: "
         "c, user: u}\n";
}

std::vector<std::string> flood(std::int64_t start, const std::string& prefix) {
  return testing::numbered_lines(
      start, 1000, 0, kLines,
      prefix + " level=info msg=\"request served\" path=/api/items status=200 n=");
}

void container_task_to_channel(benchmark::State& state) {
  testing::FakeApiServer server;
  testing::FakePodLogs pods(server);
  pods.add_pod("ns", "web");
  // The first line is stamped one hour back (3600 s in nanoseconds), well inside the 7200 s asked
  // for below, so the time window does not cut off the flood's start.
  const auto lines = flood(testing::unix_nanos_now() - 3600 * 1'000'000'000LL, "app");
  // The body stays open after its last line, as a followed log does, so the reader below has to
  // stop by count and not by end of stream.
  pods.set_fallback(
      "ns", "web", "app",
      testing::LogAttach::body(testing::chunked(testing::join_lines(lines), 64 * 1024),
                               testing::StreamEnd::HoldOpen));
  testing::TempDir dir;
  KubeClientSetup setup;
  HttpEngine engine;
  setup.engine = engine.handle();
  setup.env.kubeconfig = dir.write("config", kubeconfig(server.url()));
  auto client = make_kube_client(setup, std::nullopt, "test", std::nullopt);
  if (!client) {
    state.SkipWithError(client.error().message().c_str());
    return;
  }
  Runtime runtime;
  std::size_t total = 0;
  std::size_t peak_bytes = 0;
  for (auto _ : state) {
    // The stop signal, channel and stats are new for each iteration, so nothing carries over from
    // the previous run.
    auto [stop_tx, stop_rx] = make_watch<bool>(false);
    auto [tx, rx] = make_processor_channel();
    auto stats = std::make_shared<ContainerStreamStats>();
    ContainerStreamOptions options;
    options.since_seconds = 7200;
    options.stats = stats;
    runtime.spawn_detached(stream_container_task(
        ContainerTarget{*client, "ns", "web", "app"},
        TabFeed{stop_rx, tx, std::make_shared<std::atomic<bool>>(false)}, options));
    // The task's feed already has the sender, so this one is dropped and the loop below only
    // receives.
    tx.reset();
    std::size_t got = 0;
    std::vector<ProcessorMessage> batch;
    while (got < lines.size()) {
      batch.clear();
      const std::size_t n = rx.try_recv_many(batch, kProcessorBatchLimit);
      got += n;
      // The receive does not wait, so an empty channel yields the processor to the producers. A
      // sleep here would add its own delay to the measured rate.
      if (n == 0) std::this_thread::yield();
    }
    (void)stop_tx.send(true);
    // The stop value is sent before the sender goes away. The wait for zero tasks then ensures the
    // old task has ended before its stats are read and the next iteration starts; that wait is
    // part of the measured time.
    stop_tx.reset();
    while (runtime.task_count() > 0) std::this_thread::sleep_for(1ms);
    total += got;
    // Stats last one iteration, so the highest peak of all iterations is kept here.
    peak_bytes = std::max(peak_bytes, stats->peak_buffered_bytes.load());
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.counters["peak_http_buffer_KiB"] = static_cast<double>(peak_bytes) / 1024.0;
}

void live_tab_two_containers(benchmark::State& state) {
  testing::FakeApiServer server;
  testing::FakePodLogs pods(server);
  pods.add_pod("ns", "web");
  const std::int64_t start = testing::unix_nanos_now() - 3600 * 1'000'000'000LL;
  for (const char* c : {"a", "b"}) {
    // Container b starts 500 ns after a, so the two floods do not begin on the same timestamp.
    const auto lines = flood(start + (c[0] == 'b' ? 500 : 0), c);
    pods.set_fallback(
        "ns", "web", c,
        testing::LogAttach::body(testing::chunked(testing::join_lines(lines), 64 * 1024),
                                 testing::StreamEnd::HoldOpen));
  }
  testing::TempDir dir;
  KubeServiceOptions options;
  options.env = KubeEnv{};
  options.env->kubeconfig = dir.write("config", kubeconfig(server.url()));
  auto service = KubeService::create(options);
  if (!service) {
    state.SkipWithError(service.error().message().c_str());
    return;
  }
  // The pod and container names must be those given to the fake server above, or no flood is
  // served for them.
  const std::vector<PodData> rows = {
      {std::nullopt, "web", "ns", false, {"a", "b"}, PodState::Running}};
  std::size_t total = 0;
  for (auto _ : state) {
    auto stream = (*service)->start_log_stream(
        "test", rows, 7200, {}, false, [] {}, std::nullopt);
    // Polls the tab's store until both floods are in it, so the figure covers processing and
    // storing as well as transfer. The stream is local to the loop body, so closing the tab is
    // timed too.
    while (line_count(stream->all_lines()) < 2 * static_cast<std::size_t>(kLines))
      std::this_thread::sleep_for(1ms);
    total += line_count(stream->all_lines());
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

// Real time is used because the work runs on other threads while this one mostly waits. The fixed
// iteration counts bound the run, here to 600,000 lines.
BENCHMARK(container_task_to_channel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(live_tab_two_containers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
