// Lines per second of the demo line generator, per line kind and for the mix
// of the demo cluster's containers, with the per-thread random source the
// demo tasks use. The generator must stay well ahead of a tab's processor.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sources/demo/demo_svc_data.h"
#include "sources/demo/demo_svc_line.h"
#include "sources/demo/demo_svc_schedule.h"

namespace {

using namespace quorvil;

void run(benchmark::State& state, const std::vector<std::string>& containers) {
  const DateTime now = demo_now();
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string line =
        generate_demo_line(containers[i++ % containers.size()], now, thread_demo_random());
    bytes += line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_JsonEvent(benchmark::State& state) {
  run(state, {"json-logger"});
}
void BM_HttpAccess(benchmark::State& state) {
  run(state, {"api"});
}
void BM_Database(benchmark::State& state) {
  run(state, {"postgres"});
}
void BM_Cache(benchmark::State& state) {
  run(state, {"redis"});
}
void BM_Worker(benchmark::State& state) {
  run(state, {"worker"});
}
void BM_Component(benchmark::State& state) {
  run(state, {"controller"});
}
void BM_DemoClusterMix(benchmark::State& state) {
  std::vector<std::string> containers;
  for (const auto& pod : demo_pod_table()) containers.emplace_back(pod.container);
  run(state, containers);
}

BENCHMARK(BM_JsonEvent);
BENCHMARK(BM_HttpAccess);
BENCHMARK(BM_Database);
BENCHMARK(BM_Cache);
BENCHMARK(BM_Worker);
BENCHMARK(BM_Component);
BENCHMARK(BM_DemoClusterMix);
BENCHMARK(BM_DemoClusterMix)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
