/*
 * Runs one container's producer as a single coroutine: a planned block of past lines, then one
 * line after each drawn pause. Time, pauses and text come through the clock's callbacks, and lines
 * leave through the link, so neither phase knows the channel behind it. The stop signal is watched
 * only during a pause; the shared flag is read only after a successful send.
 */
#include "sources/demo/demo_svc_container.h"

#include <utility>

#include "core/logging.h"
#include "core/runtime.h"
#include "sources/demo/demo_svc_line.h"
#include "sources/demo/demo_svc_schedule.h"

namespace quorvil {

namespace {

// The per-thread random source is fetched at each use: the task may resume
// on another thread after every wait.
void fill_defaults(DemoContainerClock& clock) {
  // Members are filled one by one, so a caller may fix the time alone and keep the real pauses and
  // lines.
  if (!clock.now) clock.now = demo_now;
  if (!clock.live_delay) clock.live_delay = [] { return draw_live_delay(thread_demo_random()); };
  if (!clock.line) {
    clock.line = [](std::string_view container, const DateTime& time) {
      return generate_demo_line(container, time, thread_demo_random());
    };
  }
}

// True when the task goes on to the live phase.
boost::asio::awaitable<bool> send_history(const std::string& container, std::int64_t since_seconds,
                                          DemoContainerLink& link, DemoContainerClock& clock) {
  // The clock is read once, so the block keeps its planned times however long the sends wait.
  const DemoHistory history = plan_demo_history(clock.now(), since_seconds);
  for (std::int64_t i = 0; i < history.count; ++i) {
    // Named before the co_await: g++ 12 mishandles some temporaries inside it.
    const DateTime time = history.line_time(i);
    std::string line = clock.line(container, time);
    Result<void> sent = co_await link.send(std::move(line));
    if (!sent) {
      QLOG_ERROR(kDemoTarget, "Could not send historical demo data: {}", sent.error().message());
      // Going on is deliberate: the live phase then ends by itself on its own failed send or on
      // the stop signal.
      co_return true;
    }
    if (link.stopped()) co_return false;
  }
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> run_demo_container(std::string pod, std::string container,
                                                std::int64_t since_seconds, DemoContainerLink link,
                                                WatchReceiver<bool> stop,
                                                DemoContainerClock clock) {
  fill_defaults(clock);
  if (!co_await send_history(container, since_seconds, link, clock)) co_return;
  for (;;) {
    const std::chrono::milliseconds delay = clock.live_delay();
    // False means the stop signal came before the pause ran out.
    const bool due = co_await until_stopped(stop, sleep_for(delay));
    if (!due) {
      // Tells the stream's other producers too, which read the same flag after their sends.
      link.set_stopped();
      QLOG_INFO(kDemoTarget, "Closing demo stream for pod/container: {}/{}", pod, container);
      co_return;
    }
    // Read after the pause, so the line carries the time it is made.
    const DateTime now = clock.now();
    std::string line = clock.line(container, now);
    Result<void> sent = co_await link.send(std::move(line));
    if (!sent) {
      QLOG_ERROR(kDemoTarget, "Could not send demo data: {}", sent.error().message());
      co_return;
    }
    if (link.stopped()) co_return;
  }
}

void log_demo_mode_activated() {
  QLOG_INFO(kDemoTarget, "Demo mode activated - using synthetic Kubernetes data");
}

void log_starting_demo_stream(std::size_t pod_count, std::int64_t since_seconds) {
  QLOG_INFO(kDemoTarget, "Starting demo log stream for {} pods (since {} seconds)", pod_count,
            since_seconds);
}

}  // namespace quorvil
