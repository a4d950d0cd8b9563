// Index: Level names, Record flags, Registry, LevelFilter, Loggers and sinks, Log file.
#include "core/logging.h"
#include "core/ascii_text.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvil::logging {
namespace {

// [SECTION] Level names

std::string lower(std::string_view s) {
  return ascii_lower(s);
}
std::string_view trim(std::string_view s) {
  return trim_ascii_space(s);
}

// Ignores case and outer white space: " WARN " gives warn. Only these six words count, so
// "warning" or "critical" gives nullopt, which makes LevelFilter::parse() reject the whole text.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  const std::string l = lower(trim(text));
  if (l == "error") return spdlog::level::err;
  if (l == "warn") return spdlog::level::warn;
  if (l == "info") return spdlog::level::info;
  if (l == "debug") return spdlog::level::debug;
  if (l == "trace") return spdlog::level::trace;
  if (l == "off") return spdlog::level::off;
  return std::nullopt;
}

// [SECTION] Record flags

// Upper-case level names: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::critical:
      case spdlog::level::err:
        name = "ERROR";
        break;
      case spdlog::level::warn:
        name = "WARN";
        break;
      case spdlog::level::info:
        name = "INFO";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      default:
        name = "TRACE";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones its custom flags whenever a pattern formatter is cloned. The flag holds no
  // state, so a fresh one is an equal copy.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

// "file:line", or "<unnamed>:0" when the record carries no location.
class LocationFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view file = msg.source.filename != nullptr && *msg.source.filename != '\0'
                                ? std::string_view(msg.source.filename)
                                : std::string_view("<unnamed>");
    dest.append(file.data(), file.data() + file.size());
    fmt::format_to(std::back_inserter(dest), ":{}", msg.source.line);
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LocationFlag>();
  }
};

// The logger name is the target and the module path; an empty name is unknown.
class ModuleFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    if (name.empty()) name = "<unnamed>";
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<ModuleFlag>();
  }
};

// [SECTION] Registry

struct Registry {
  // Guards `filter` and `loggers`. `sinks` does its own locking, and `file_sinks` is touched only
  // under `flusher_mutex`.
  std::mutex mutex;
  LevelFilter filter = LevelFilter::from_env();
  // Every logger writes to this one sink, so a sink added or removed here takes effect for loggers
  // that already exist.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Entries are never erased, because logger() hands out plain references to them.
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  // The sinks init_log_file added, which shutdown takes away.
  std::vector<std::shared_ptr<spdlog::sinks::sink>> file_sinks;
  // The once-a-second flush; `flusher` is started and joined under
  // `flusher_mutex`, which init_log_file and shutdown hold throughout.
  std::mutex flusher_mutex;
  std::thread flusher;
  // Guards `stop_flusher`. It must be separate from `flusher_mutex`: shutdown holds that one while
  // joining, and the thread needs this one to wake and leave.
  std::mutex stop_mutex;
  std::condition_variable stop_wake;
  bool stop_flusher = false;
};

void flush_every_second(Registry& r) {
  std::unique_lock lock(r.stop_mutex);
  // wait_for returns the predicate's value: false after a second without a stop, so flush; true on
  // a stop, so leave. The predicate is also tested before sleeping, so a stop set during a flush
  // is not missed.
  while (!r.stop_wake.wait_for(lock, std::chrono::seconds(1), [&] { return r.stop_flusher; })) {
    // Flushing may wait for the disk; with the lock released, shutdown can set the stop flag
    // meanwhile.
    lock.unlock();
    r.sinks->flush();
    lock.lock();
  }
}

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers stay valid until exit
  return *r;
}

}  // namespace

// [SECTION] LevelFilter

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  // Reads comma-separated entries, either a bare level for the default or target=level. "info,
  // net=debug" sets the default to info and net to debug. A later entry replaces an earlier one
  // for the same target, and one bad entry rejects the whole text.
  LevelFilter f;
  std::size_t pos = 0;
  bool any = false;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view entry = trim(text.substr(pos, comma - pos));
    // After the last entry this is text.size() + 1, which ends the loop. Empty text thus makes one
    // pass with an empty entry.
    pos = comma + 1;
    if (entry.empty()) continue;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(entry);
      if (!level) return std::nullopt;
      f.default_level = *level;
    } else {
      std::string_view target = trim(entry.substr(0, eq));
      auto level = parse_level(entry.substr(eq + 1));
      if (target.empty() || !level) return std::nullopt;
      f.targets[std::string(target)] = *level;
    }
    any = true;
  }
  // Text of nothing but commas and white space is not a filter.
  if (!any) return std::nullopt;
  return f;
}

// An unset variable and one that does not parse both give the default filter.
LevelFilter LevelFilter::from_env() {
  const char* value = std::getenv(kFilterVariable);
  if (value == nullptr) return LevelFilter{};
  return parse(value).value_or(LevelFilter{});
}

// The longest matching name wins, whatever the map's order. With net=warn and net::http=debug,
// "net::http::client" matches both and gets debug, since 9 characters beat 3.
spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
  spdlog::level::level_enum level = default_level;
  std::size_t best = 0;
  for (const auto& [name, l] : targets) {
    // A name covers itself and whatever follows it after "::", so "net" covers "net::http" but not
    // "network".
    bool covers =
        target == name || (target.size() > name.size() && target.substr(0, name.size()) == name &&
                           target.substr(name.size(), 2) == "::");
    if (covers && name.size() >= best) {
      best = name.size();
      level = l;
    }
  }
  return level;
}

// [SECTION] Loggers and sinks

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  // Custom flags use characters that spdlog's own pattern flags do not.
  f->add_flag<LevelFlag>('*').add_flag<ModuleFlag>('~').add_flag<LocationFlag>('Q');
  // Set after the flags are added, because spdlog resolves flags while compiling the pattern.
  // After the time, a line reads like: WARN [net] http.cpp:42: retrying.
  f->set_pattern("[%Y-%m-%d %H:%M:%S.%f %z] %* [%~] %Q: %v");
  return f;
}

spdlog::logger& logger(std::string_view target) {
  Registry& r = registry();
  // Held over both lookup and insertion, so two threads asking for the same target get the same
  // logger.
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(std::string(target));
  if (it != r.loggers.end()) return *it->second;
  // Built directly, not registered with spdlog, so spdlog's global level and periodic flush do not
  // reach it; set_filter() and the flusher thread do that work.
  auto l = std::make_shared<spdlog::logger>(std::string(target), r.sinks);
  l->set_level(r.filter.level_for(target));
  // Errors are flushed at once; lower levels wait for the flusher thread or shutdown.
  l->flush_on(spdlog::level::err);
  auto& ref = *l;
  r.loggers.emplace(std::string(target), std::move(l));
  return ref;
}

void set_filter(const LevelFilter& filter) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Stored for loggers created later, while the loop updates the existing ones. Under the one
  // lock, no logger can slip in between with the old level.
  r.filter = filter;
  for (auto& [name, l] : r.loggers) l->set_level(filter.level_for(name));
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  // Set before the sink is attached, so its first record already has this layout.
  sink->set_formatter(make_formatter());
  registry().sinks->add_sink(std::move(sink));
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  registry().sinks->remove_sink(sink);
}

// [SECTION] Log file

Result<std::filesystem::path> claim_log_file(const std::filesystem::path& logs_dir,
                                             const std::string& stamp) {
  // The name is claimed by creating the file exclusively, so two starts in the
  // same second cannot both take it; a taken name gets a suffix.
  for (int n = 0; n <= 1000; ++n) {
    const std::string name =
        std::string("quorvil_") + stamp + (n == 0 ? "" : "_" + std::to_string(n)) + ".log";
    const std::filesystem::path path = logs_dir / name;
    // O_CREAT with O_EXCL makes checking and creating one atomic step: it fails with EEXIST when
    // the name is taken.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // The empty file left behind holds the claim; init_log_file opens it again by name.
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Another name would not cure a missing folder or a denied permission, so only a taken name
    // goes on to the next suffix.
    if (errno != EEXIST) {
      return Error("Could not create the log file " + path.string() + ": " + std::strerror(errno));
    }
  }
  return Error("Could not create the log file: every name for " + stamp + " is taken");
}

Result<std::string> init_log_file(const std::string& logs_dir) {
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  if (ec) return Error("Could not create the log folder " + logs_dir + ": " + ec.message());
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  auto claimed = claim_log_file(logs_dir, stamp);
  if (!claimed) return claimed.error();
  const std::filesystem::path path = std::move(claimed).value();
  Registry& r = registry();
  // Held to the end, so a concurrent shutdown sees either none of the sinks and thread or all of
  // them.
  std::lock_guard flusher_lock(r.flusher_mutex);
  try {
    // Appending to the file this start created (and nobody else writes).
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false);
    // Both sinks are built before either is attached, so a file that fails to open leaves the
    // log's sinks as they were.
    auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    add_sink(file);
    add_sink(out);
    r.file_sinks.push_back(std::move(file));
    r.file_sinks.push_back(std::move(out));
  } catch (const spdlog::spdlog_ex& e) {
    return Error(std::string("Could not open the log file: ") + e.what());
  }
  // A repeated call adds its sinks but keeps the running thread, which flushes them too.
  if (!r.flusher.joinable()) {
    {
      std::lock_guard lock(r.stop_mutex);
      // An earlier shutdown leaves the flag true, and a new thread would then quit at once.
      r.stop_flusher = false;
    }
    try {
      r.flusher = std::thread([&r] { flush_every_second(r); });
      // Named, so that a thread list (top -H, a debugger, the tests) tells it apart.
      pthread_setname_np(r.flusher.native_handle(), "quorvil-log");
    } catch (const std::system_error& e) {
      // The log still works: records reach the file at errors and at the end.
      std::fprintf(stderr, "The log will be flushed at errors only: %s\n", e.what());
    }
  }
  return path.string();
}

// Can be called without a log file or twice: an unjoinable thread is skipped. Loggers stay usable,
// and init_log_file may run again afterwards.
void shutdown() {
  Registry& r = registry();
  std::lock_guard flusher_lock(r.flusher_mutex);
  if (r.flusher.joinable()) {
    {
      std::lock_guard lock(r.stop_mutex);
      // Changed under the mutex so that the wake-up cannot fall between the thread's test of the
      // flag and its sleep.
      r.stop_flusher = true;
    }
    r.stop_wake.notify_all();
    // `stop_mutex` is already released here; the thread must take it again to return.
    r.flusher.join();
  }
  // Must come before the sinks are removed, since the flush reaches only those still attached. It
  // covers records written since the thread's last round.
  r.sinks->flush();
  // Only sinks added by init_log_file go; those attached through add_sink() by other callers stay.
  for (const auto& sink : r.file_sinks) remove_sink(sink);
  r.file_sinks.clear();
}

}  // namespace quorvil::logging
