// One demo container's producer: its historical block, then live lines until
// the tab stops, fed into whatever sends lines to the tab's processor.
//
// The stream wiring supplies the link: a send that wraps the text as a new
// line with the fields {"Pod": pod, "Container": container} and no timestamp
// and waits while the channel is full, and the tab's `stopped` flag. The
// channel's bound is the only brake: historical lines go out as fast as the
// channel takes them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/watch.h"
#include "model/date_time.h"

namespace quorvil {

inline constexpr const char* kDemoTarget = "quorvil::demo_svc";

// What a container task needs from the tab it feeds.
struct DemoContainerLink {
  // Sends one line, waiting while the tab's channel is full; an error when
  // the processor is gone.
  std::function<boost::asio::awaitable<Result<void>>(std::string line)> send;
  std::function<bool()> stopped;      // reads the tab's `stopped` flag
  std::function<void()> set_stopped;  // raises it
};

// Time, pauses and lines; every member left empty takes the real one (the
// UTC clock, delays and lines drawn from the per-thread random source).
struct DemoContainerClock {
  std::function<DateTime()> now;
  std::function<std::chrono::milliseconds()> live_delay;
  std::function<std::string(std::string_view container, const DateTime& time)> line;
};

// Historical phase: the block of plan_demo_history(now, since_seconds), each
// line sent in turn; a failed send logs "Could not send historical demo data:
// {}" and moves on to the live phase; a raised `stopped` flag after a send
// ends the task silently. Live phase: after each drawn delay one line at the
// current time; the stop signal (a new value, or its sender gone) during the
// delay raises `stopped`, logs "Closing demo stream for pod/container: {}/{}"
// and ends; a failed send logs "Could not send demo data: {}" and ends; a
// raised `stopped` flag after a send ends silently. Run it as a runtime task:
// it races its waits against the stop signal.
boost::asio::awaitable<void> run_demo_container(std::string pod, std::string container,
                                                std::int64_t since_seconds, DemoContainerLink link,
                                                WatchReceiver<bool> stop,
                                                DemoContainerClock clock = {});

// The demo service's own records.
void log_demo_mode_activated();
void log_starting_demo_stream(std::size_t pod_count, std::int64_t since_seconds);

}  // namespace quorvil
