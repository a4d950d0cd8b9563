// The demo source's generated log lines: JSON events, HTTP access, database,
// cache, worker and generic component lines with weighted levels.
//
// A line starts with its time as a Kubernetes timestamp prefix
// ("2024-03-04T05:06:07.123456789Z") and a blank; the processor splits that
// prefix off. The generator is on the path of every demo line and must keep
// up with a tab fed for load tests: it formats into one buffer and allocates
// only the returned text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/date_time.h"
#include "sources/demo/demo_svc_random.h"

namespace quorvil {

enum class DemoLevel : std::uint8_t { Info, Warn, Error };

enum class DemoLineKind : std::uint8_t {
  JsonEvent,
  HttpAccess,
  Database,
  Cache,
  Worker,
  Component
};

// The kind from the container's name: the first of "json"; "api" or "nginx";
// "postgres" or "database"; "redis" or "cache"; "worker" that the name
// contains (letter case counts), else Component.
DemoLineKind demo_line_kind(std::string_view container);

// Info, Warn, Error with the weights 70, 20, 10.
DemoLevel draw_demo_level(DemoRandom& rng);

// "INFO", "WARN", "ERROR".
std::string_view demo_level_text(DemoLevel level);

// "%Y-%m-%dT%H:%M:%S" with nine fraction digits and "Z", in UTC.
std::string demo_time_text(const DateTime& time);

// One line for a container at `time`: its kind from the name, a drawn level.
std::string generate_demo_line(std::string_view container, const DateTime& time, DemoRandom& rng);

// One line of a given kind and level (the values still drawn from `rng`).
std::string generate_demo_line(DemoLineKind kind, DemoLevel level, const DateTime& time,
                               DemoRandom& rng);

}  // namespace quorvil
