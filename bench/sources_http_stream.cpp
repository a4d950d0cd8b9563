// Lines per second through the HTTP engine: a chunked log body from the fake
// API server over TLS on loopback, read line by line by a coroutine, with the
// default stream buffer and with a small one that keeps pausing the transfer.
#include <benchmark/benchmark.h>

#include "sources/http/http_engine.h"
#include "support/fake_api_server.h"
#include "support/run_async.h"
#include "support/test_certs.h"

namespace {

using namespace quorvil;
namespace asio = boost::asio;

constexpr int kChunks = 200;
constexpr int kLinesPerChunk = 1000;

std::vector<testing::StreamStep> body() {
  std::vector<testing::StreamStep> steps;
  const std::string line =
      "2024-01-01T00:00:00.000000000Z level=info msg=\"request served\" path=/api/items "
      "status=200\n";
  std::string chunk;
  for (int i = 0; i < kLinesPerChunk; ++i) chunk += line;
  for (int c = 0; c < kChunks; ++c) steps.push_back({std::chrono::milliseconds(0), chunk});
  return steps;
}

asio::awaitable<long> count_lines(HttpEngineHandle engine, HttpRequest req) {
  auto stream = co_await engine.open_stream(std::move(req));
  if (!stream) co_return -1;
  long n = 0;
  for (;;) {
    auto line = co_await stream->next_line();
    if (!line || !*line) break;
    ++n;
  }
  co_return n;
}

void stream_lines(benchmark::State& state) {
  testing::FakeApiServer server;
  server.route("GET", "/log", testing::ScriptedReply::stream(body(), testing::StreamEnd::Clean));
  HttpEngine engine;
  HttpRequest req;
  req.url = server.url() + "/log";
  req.tls.ca_pem = testing::TestPki::shared().ca.cert_pem;
  req.stream_buffer_limit = static_cast<std::size_t>(state.range(0));
  long lines = 0;
  for (auto _ : state) {
    const long n = testing::run_async(count_lines(engine.handle(), req));
    if (n != static_cast<long>(kChunks) * kLinesPerChunk) state.SkipWithError("lines lost");
    lines += n;
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}

BENCHMARK(stream_lines)->Arg(1 << 20)->Arg(16 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
