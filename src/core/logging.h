// The process-wide logger: one spdlog logger per target ("quorvil",
// "quorvil::kube_svc", ...) that all write to the same sinks.
//
// Record format: "[%Y-%m-%d %H:%M:%S%.6f %:z] LEVEL [target] file:line: message".
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvil::logging {

// "info" or "warn,quorvil::kube_svc=debug": a default level and levels for
// targets. A target entry applies to that target and to the targets below it
// ("quorvil::kube" does not cover "quorvil::kube_svc"; "quorvil" covers all);
// the longest matching entry wins.
struct LevelFilter {
  spdlog::level::level_enum default_level = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> targets;

  // nullopt when the text does not parse; the caller falls back to "info".
  static std::optional<LevelFilter> parse(std::string_view text);
  // The filter from the environment variable QUORVIL_LOG; "info" when missing or malformed.
  static LevelFilter from_env();

  spdlog::level::level_enum level_for(std::string_view target) const;
};

inline constexpr const char* kFilterVariable = "QUORVIL_LOG";

// The logger of one target; created on first use with the current filter.
// Safe from any thread. Before any sink is added, records go nowhere.
spdlog::logger& logger(std::string_view target);

// Replaces the filter of every logger, present and future.
void set_filter(const LevelFilter& filter);

// The formatter every sink of the program uses.
std::unique_ptr<spdlog::formatter> make_formatter();

// Starts the log file "quorvil_<local start time>.log" in `logs_dir` (created
// when missing) plus a copy on standard output, flushed once per second by a
// thread of its own until shutdown(). Returns the file's path. Never writes
// into the file of another start.
Result<std::string> init_log_file(const std::string& logs_dir);

// The program's end for the log: stops and joins the flushing thread, then
// flushes the file and takes it and the standard-output copy away, so the
// last records are in the file and later ones go nowhere. Idempotent; a later
// init_log_file starts again.
void shutdown();

// Creates "quorvil_<stamp>.log" in `logs_dir` exclusively, or the first free
// "quorvil_<stamp>_<n>.log" when the name is taken (by an earlier start in
// the same second, or one starting at the same time).
Result<std::filesystem::path> claim_log_file(const std::filesystem::path& logs_dir,
                                             const std::string& stamp);

// Extra sinks, for tests that read the records.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace quorvil::logging

// Record with the caller's file and line.
#define QLOG_TRACE(target, ...) \
  SPDLOG_LOGGER_TRACE(&::quorvil::logging::logger(target), __VA_ARGS__)
#define QLOG_DEBUG(target, ...) \
  SPDLOG_LOGGER_DEBUG(&::quorvil::logging::logger(target), __VA_ARGS__)
#define QLOG_INFO(target, ...) SPDLOG_LOGGER_INFO(&::quorvil::logging::logger(target), __VA_ARGS__)
#define QLOG_WARN(target, ...) SPDLOG_LOGGER_WARN(&::quorvil::logging::logger(target), __VA_ARGS__)
#define QLOG_ERROR(target, ...) \
  SPDLOG_LOGGER_ERROR(&::quorvil::logging::logger(target), __VA_ARGS__)
