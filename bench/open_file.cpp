// Opening a large log file as a new user would, beside lnav's headless load of the same
// file when lnav is installed (Debian's package; this program installs nothing).
//
// Index: Files, Measuring a child, The Quorvil child, lnav, main.
//
// Every measured load runs in a process of its own, so that its peak RSS (from wait4)
// is that load's alone. A Quorvil child times `open_saved_log` until the last line is
// stored and matched (and, with columns, until every line's facet value is counted),
// then closes the tab and reports how much of what the tab held was given back.
// Prints figures only; never fails on speed.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "core/uuid.h"
#include "model/config.h"
#include "model/line_arena.h"
#include "model/log_processor.h"
#include "sources/files/saved_log_format.h"
#include "sources/files/saved_log_line.h"
#include "sources/files/saved_log_open.h"

// POSIX leaves this declaration to the program. run_child needs it because posix_spawnp takes a
// complete environment, not additions to the current one.
extern char** environ;

namespace {

using namespace quorvil;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Also the finish line in quorvil_child, which waits until this many lines are stored. A file
// handed to --child must hold at least as many, or the wait does not end.
constexpr std::size_t kLines = 1'000'000;

// [SECTION] Files

// A small deterministic generator: the same files on every run.
struct Lcg {
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  uint32_t next() {
    // The arithmetic wraps modulo 2^64 by design. The low bits of such a generator repeat after
    // short periods, so the shift by 33 drops them and returns the upper 31 bits.
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char* const kUsers[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
const char* const kPaths[] = {"/api/v1/items", "/api/v1/orders", "/api/v2/users", "/healthz",
                              "/api/v1/cart"};

struct Record {
  int64_t ns;
  const char* level;
  std::string thread;
  std::string logger;
  std::string message;
};

// Builds line i from the generator's next draws. Each writer starts a fresh Lcg and draws from it
// only here, so line i carries the same record in every file. Adding, removing or reordering a
// draw changes all the lines after it.
Record make_record(Lcg& r, std::size_t i) {
  Record rec;
  // Lines lie just over 3 ms apart, so times strictly rise and a million lines span about 50
  // minutes.
  rec.ns = 1'709'647'629'000'000'000 + static_cast<int64_t>(i) * 3'000'017;
  const uint32_t roll = r.below(100);
  // Of 100 values, 0 and 1 give ERROR, 2 to 6 WARN, 7 to 19 DEBUG and the other 80 INFO. The
  // message branches below test the same roll, so text and level agree.
  rec.level = roll < 2 ? "ERROR" : roll < 7 ? "WARN" : roll < 20 ? "DEBUG" : "INFO";
  rec.thread = "http-worker-" + std::to_string(r.below(32));
  rec.logger = roll < 2 ? "db.pool" : "api.handler";
  const char* user = kUsers[r.below(6)];
  const char* path = kPaths[r.below(5)];
  if (roll < 2) {
    rec.message = "query failed: connection reset by peer after " + std::to_string(r.below(5000)) +
                  " ms user=" + user + " path=" + path;
  } else if (roll < 7) {
    rec.message =
        "slow request warn threshold exceeded duration_ms=" + std::to_string(500 + r.below(3000)) +
        " user=" + user;
  } else {
    rec.message = std::string("GET ") + path + "/" + std::to_string(r.below(1'000'000)) +
                  " status=200 duration_ms=" + std::to_string(r.below(300)) + " user=" + user +
                  " bytes=" + std::to_string(r.below(90000));
  }
  return rec;
}

std::string iso_time(int64_t ns) {
  const DateTime t = *DateTime::from_unix_nanos(ns);
  std::string s = saved_timestamp_text(t);  // "2024-03-05 14:07:09.120 UTC"
  // Index 10 is the blank between date and time. With the last four characters, " UTC", cut off
  // and Z added, the example becomes 2024-03-05T14:07:09.120Z.
  s[10] = 'T';
  s.resize(s.size() - 4);
  return s + "Z";
}

void write_plain(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  Lcg r;
  std::string line;
  for (std::size_t i = 0; i < kLines; ++i) {
    const Record rec = make_record(r, i);
    line = iso_time(rec.ns) + " " + rec.level + " [" + rec.thread + "] " + rec.logger + ": " +
           rec.message + "\n";
    out << line;
  }
}

void write_json(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  Lcg r;
  char ts[64];
  for (std::size_t i = 0; i < kLines; ++i) {
    const Record rec = make_record(r, i);
    std::snprintf(ts, sizeof ts, "%lld.%06lld", static_cast<long long>(rec.ns / 1'000'000'000),
                  static_cast<long long>((rec.ns / 1000) % 1'000'000));
    std::string level = rec.level;
    for (char& c : level) c = static_cast<char>(std::tolower(c));
    // Nothing is escaped here. That holds as long as the texts in make_record contain no quotes,
    // backslashes or control characters.
    out << "{\"level\":\"" << level << "\",\"ts\":" << ts << ",\"caller\":\"" << rec.logger
        << "/handler.go:" << (40 + (rec.ns / 7) % 200) << "\",\"msg\":\"" << rec.message
        << "\",\"thread\":\"" << rec.thread << "\"}\n";
  }
}

// A saved file of a tab with four regex columns (level as a facet), and the same body
// lines without the header.
void write_saved(const fs::path& saved, const fs::path& body_only) {
  LogFileMetadata meta;
  // The order of these columns is the order in which the loop below joins the fields of a line;
  // change both together.
  meta.columns.push_back({"Timestamp", LogColumn::timestamp(), false, false, true});
  meta.columns.push_back({"level", LogColumn::custom("level"), false, true, true});
  meta.columns.push_back({"thread", LogColumn::custom("thread"), false, false, true});
  meta.columns.push_back({"logger", LogColumn::custom("logger"), false, false, true});
  meta.columns.push_back({"status", LogColumn::custom("status"), false, false, true});
  meta.columns.push_back({"Content", LogColumn::content(), false, false, true});
  meta.column_separator = ColumnSeparatorConfig{SeparatorType::Space, 4};
  const auto header = metadata_line(meta);
  if (!header) {
    std::fprintf(stderr, "header: %s\n", header.error().message().c_str());
    std::exit(1);
  }
  std::ofstream out(saved, std::ios::binary);
  std::ofstream plain(body_only, std::ios::binary);
  out << kMetadataStartLine << "\n" << *header << "\n" << kMetadataEndLine << "\n";
  // Type and width must match the separator stored in the header above and the one quorvil_child
  // passes to open_saved_log.
  const std::string sep = separator_text(SeparatorType::Space, 4);
  Lcg r;
  for (std::size_t i = 0; i < kLines; ++i) {
    const Record rec = make_record(r, i);
    // ERROR is the only level that starts with E, so exactly the failed queries get status 500.
    const std::string status = rec.level[0] == 'E' ? "500" : "200";
    const std::string line = saved_timestamp_text(*DateTime::from_unix_nanos(rec.ns)) + sep +
                             rec.level + sep + rec.thread + sep + rec.logger + sep + status + sep +
                             rec.message + "\n";
    out << line;
    plain << line;
  }
}

// [SECTION] Measuring a child

struct ChildResult {
  bool ran = false;
  double wall_s = 0;
  double cpu_s = 0;  // user + system of the whole child
  long max_rss_kib = 0;
  std::string output;  // what the child printed
};

// Starts a program, collects its standard output through a pipe until it ends, then reaps it and
// takes its resource usage. If the pipe or the start fails, the result keeps ran == false and zero
// figures. Standard error is not redirected and goes where the parent's goes.
ChildResult run_child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  ChildResult out;
  int pipefd[2];
  if (pipe(pipefd) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
  for (const auto& e : env) env_store.push_back(e);
  std::vector<char*> envp;
  // Pointers are taken only once env_store is complete: a later push_back could move the strings
  // and leave envp pointing at freed memory.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading. Otherwise the pipe would still have a
  // writer after the child's exit, and read would never report the end.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return out;
  }
  char buf[4096];
  // Reads to the end before waiting for the child. The other way round, a child that filled the
  // pipe would block in its write while the parent blocked in wait4.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.output.append(buf, n);
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  // Reaps this one child and returns its own usage, where getrusage for children would mix all the
  // earlier ones in. Linux gives ru_maxrss in KiB.
  wait4(pid, &status, 0, &usage);
  out.wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
  out.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
  out.max_rss_kib = usage.ru_maxrss;
  // A child killed by a signal or ending with a nonzero code counts as not run, though its output
  // and usage stay filled in.
  out.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

// Reads the number after the first "name=" in a child's output, or gives -1 if there is none. The
// name also matches at the end of a longer one: asking for cpu_s would find load_cpu_s.
double field(const std::string& text, const std::string& name) {
  const auto at = text.find(name + "=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + name.size() + 1);
}

// [SECTION] The Quorvil child

long rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  // The second number in statm counts resident pages. With 4096-byte pages, 1000 pages make 4000
  // KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double process_cpu_s() {
  // Counts the CPU time of all threads in the process, so the runtime's workers are included and
  // the figure can exceed the wall time.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Adds up the line counts of all values of one column. A column without counts yet gives 0, so
// callers can poll this until it reaches the number of lines.
uint64_t facet_total(SearchSvc& svc, const std::string& column) {
  const auto r = svc.read();
  const auto facets = r.facets();
  uint64_t total = 0;
  if (auto it = facets->find(column); it != facets->end()) {
    for (const auto& [value, n] : it->second) total += n;
  }
  return total;
}

JsonExtraction zap_columns() {
  return JsonExtraction{{"level", "ts", "caller", "msg"}};
}

// Six columns over every plain line: a date, a level, a thread, an id, a number and the
// message, as a set generated from a line would cut them.
RegexExtraction plain_columns() {
  // For "... INFO [http-worker-3] api.handler: GET /healthz/42 status=200 duration_ms=7 ..." the
  // id is /healthz/42 and the number 200, the first digits after the id. In an ERROR line the id
  // is "failed:" and the number the milliseconds. Both groups lie inside message, so their text is
  // captured twice.
  return RegexExtraction{
      Regex::compile("^(?P<date>\\S+) (?P<level>[A-Z]+) \\[(?P<thread>[^\\]]+)\\] "
                     "\\S+: (?P<message>\\S+ (?P<id>\\S+) \\D*(?P<number>\\d+).*)$")
          .value()};
}

// The columns a scenario applies: none, at open, or once every line is stored.
ColumnExtraction scenario_columns(const std::string& scenario) {
  // Both sets define a column named level, which quorvil_child uses as the facet and counts to see
  // that a pass is complete.
  if (scenario.starts_with("regex")) return plain_columns();
  return zap_columns();
}

// Runs one load in this process and prints its figures as name=value pairs, which the parent picks
// out with field. Renaming a pair here means renaming it in measure, print_row or print_pass too.
int quorvil_child(const std::string& scenario, const fs::path& file) {
  std::vector<SavedSearch> searches = default_saved_searches(new_uuid_v4);
  if (scenario == "plain10") {
    for (const char* word :
         {"timeout", "retry", "alice", "orders", "status=500", "healthz", "reset", "slow"}) {
      // The last search serves as a template for everything not set below. Each copy gets an id of
      // its own, so that the searches stay distinct.
      SavedSearch s = searches.back();
      s.id = new_uuid_v4();
      s.name = word;
      s.query = Regex::compile(word).value();
      s.is_default = false;
      searches.push_back(std::move(s));
    }
  }
  // Taken before the runtime starts, so the growth measured later includes the runtime's threads
  // as well as the tab.
  const long rss_before = rss_kib();
  std::mutex m;
  std::condition_variable cv;
  auto on_update = [&] { cv.notify_all(); };
  const auto wait_until = [&](auto done) {
    // on_update notifies without holding the mutex, so a notification can fall between the test
    // and the sleep. The 5 ms limit bounds that delay, and also covers progress that comes without
    // an update.
    std::unique_lock lock(m);
    while (!done()) cv.wait_for(lock, std::chrono::milliseconds(5));
  };

  // Optional, like the stream below, so that each can be destroyed at a chosen point and the
  // memory measured afterwards.
  std::optional<Runtime> runtime;
  runtime.emplace();
  const double cpu0 = process_cpu_s();
  const auto t0 = Clock::now();
  std::optional<LogStream> stream;
  stream.emplace(open_saved_log(*runtime, searches, on_update, file, SeparatorType::Space, 4,
                                std::chrono::seconds(5))
                     .value());
  // Only these exact names send columns at open. Names such as plain, json_plain or saved_body
  // match no test in this function and simply load the file.
  const bool at_open = scenario == "json_open" || scenario == "regex_open";
  if (at_open) {
    (void)send_column_config(stream->search_svc()->sender(), scenario_columns(scenario), {"level"});
  }
  const auto& all = stream->all_lines();
  wait_until([&] { return line_count(all) >= kLines; });
  if (at_open) {
    // Stored lines may not have been counted yet, so with columns the clock runs on until the
    // level counts cover every line.
    wait_until([&] { return facet_total(*stream->search_svc(), "level") >= kLines; });
  }
  const double load_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double load_cpu = process_cpu_s() - cpu0;
  std::printf("load_s=%.4f load_cpu_s=%.3f\n", load_s, load_cpu);

  if (scenario == "json_after" || scenario == "regex_after") {
    const double c1 = process_cpu_s();
    // The clock starts before the message is sent, so the pass includes its way to the processor.
    const auto t1 = Clock::now();
    (void)send_column_config(stream->search_svc()->sender(), scenario_columns(scenario), {"level"});
    wait_until([&] { return facet_total(*stream->search_svc(), "level") >= kLines; });
    std::printf("pass_s=%.4f pass_cpu_s=%.3f\n",
                std::chrono::duration<double>(Clock::now() - t1).count(), process_cpu_s() - c1);
  }

  const long rss_loaded = rss_kib();
  {
    const struct mallinfo2 mi = mallinfo2();
    // For reading by hand: the parent looks none of these three up.
    std::printf("heap_in_use_mib=%.1f heap_free_mib=%.1f mmapped_mib=%.1f\n",
                mi.uordblks / 1048576.0, mi.fordblks / 1048576.0, mi.hblkhd / 1048576.0);
  }
  const std::size_t arena_loaded = LineArena::mapped_bytes();
  // A weak pointer watches the store without keeping it alive; a shared one here would make the
  // loop below wait forever.
  std::weak_ptr<AllLinesStore> gone = stream->all_lines();
  stream.reset();
  while (!gone.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The store is dropped on the processor's thread: the runtime's end waits for it.
  runtime.reset();
  const long rss_closed = rss_kib();
  std::printf(
      "rss_before_kib=%ld rss_loaded_kib=%ld rss_closed_kib=%ld arena_loaded_mib=%.1f "
      "arena_closed_mib=%.1f\n",
      rss_before, rss_loaded, rss_closed, arena_loaded / 1048576.0,
      LineArena::mapped_bytes() / 1048576.0);
  return 0;
}

// [SECTION] lnav

bool have_lnav() {
  // Looks in these two places only, while run_child starts lnav through PATH. An lnav installed
  // elsewhere counts as absent.
  for (const char* dir : {"/usr/bin/lnav", "/usr/local/bin/lnav"}) {
    if (access(dir, X_OK) == 0) return true;
  }
  return false;
}

ChildResult run_lnav(const fs::path& file, const fs::path& home) {
  // With -n lnav loads the file without its screen interface, and -q keeps it from printing the
  // log lines, which would otherwise pass through the pipe and be timed.
  return run_child({"lnav", "-n", "-q", file.string()},
                   {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string()});
}

// [SECTION] main

struct Row {
  std::string name;
  ChildResult quorvil;
  double load_s = 0;
  double load_cpu_s = 0;
};

Row measure(const std::string& self, const std::string& scenario, const fs::path& file,
            const fs::path& home) {
  Row row;
  row.name = scenario;
  // main accepts --child only with exactly this number and order of arguments.
  row.quorvil = run_child({self, "--child", scenario, file.string()},
                          {"HOME=" + home.string(), "XDG_DATA_HOME=" + home.string(),
                           "XDG_CONFIG_HOME=" + home.string(), "XDG_CACHE_HOME=" + home.string()});
  // Both stay -1 if the child ended before it printed its load line.
  row.load_s = field(row.quorvil.output, "load_s");
  row.load_cpu_s = field(row.quorvil.output, "load_cpu_s");
  return row;
}

void print_row(const Row& row, double file_mib, const ChildResult* lnav, double plain_load) {
  const double rss_mib = row.quorvil.max_rss_kib / 1024.0;
  std::printf("%-11s load %6.3f s (cpu %6.2f s)  peak RSS %7.1f MiB = %.2fx file", row.name.c_str(),
              row.load_s, row.load_cpu_s, rss_mib, rss_mib / file_mib);
  // The two times cover different spans: lnav's runs from the start of its process to its exit,
  // load_s from just before the file is opened until the last line is ready. Both peaks are those
  // of whole processes.
  if (lnav != nullptr && lnav->ran) {
    std::printf("  | lnav %6.3f s, %7.1f MiB  -> time %.2fx lnav, RSS %.2fx lnav", lnav->wall_s,
                lnav->max_rss_kib / 1024.0, row.load_s / lnav->wall_s,
                row.quorvil.max_rss_kib / static_cast<double>(lnav->max_rss_kib));
  }
  // A plain_load of 0 means that the row has no baseline to be compared with.
  if (plain_load > 0) std::printf("  | %.2fx plain load", row.load_s / plain_load);
  std::printf("%s\n", row.quorvil.ran ? "" : "  (child failed)");
  const double before = field(row.quorvil.output, "rss_before_kib");
  const double loaded = field(row.quorvil.output, "rss_loaded_kib");
  const double closed = field(row.quorvil.output, "rss_closed_kib");
  // A missing figure is -1, so this skips children that did not get as far as closing. With 20,000
  // KiB before, 520,000 loaded and 70,000 closed, 450,000 of 500,000 came back: 90%.
  if (loaded > 0) {
    std::printf("%-11s close: RSS %.1f -> %.1f MiB, %.0f%% of what the tab held given back\n", "",
                loaded / 1024, closed / 1024, 100.0 * (loaded - closed) / (loaded - before));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return quorvil_child(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--write-files") {
    // For profiling one load by hand: bench_open_file --child plain DIR/plain.log
    const fs::path out = argv[2];
    fs::create_directories(out);
    write_plain(out / "plain.log");
    write_json(out / "zap.log");
    write_saved(out / "saved.qlog", out / "saved-body.log");
    return 0;
  }

  // The resolved path of the running program, so starting the children depends neither on argv[0]
  // nor on the working directory.
  const std::string self = fs::canonical("/proc/self/exe").string();
  // The random part keeps simultaneous runs out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("quorvil-open-" + uuid_text(new_uuid_v4()));
  fs::create_directories(dir / "home");
  const fs::path plain = dir / "plain.log";
  const fs::path json = dir / "zap.log";
  const fs::path saved = dir / "saved.qlog";
  const fs::path saved_body = dir / "saved-body.log";
  write_plain(plain);
  write_json(json);
  write_saved(saved, saved_body);
  const auto mib = [](const fs::path& p) { return fs::file_size(p) / 1048576.0; };
  std::printf("files of %zu lines: plain %.1f MiB, JSON %.1f MiB, saved %.1f MiB\n", kLines,
              mib(plain), mib(json), mib(saved));

  const bool lnav = have_lnav();
  if (!lnav) std::printf("lnav: absent (install Debian's lnav to compare)\n");
  std::map<std::string, ChildResult> lnav_runs;
  if (lnav) {
    // lnav runs once per file and its result serves several rows. For the saved file it gets the
    // body alone, without Quorvil's header lines.
    for (const auto& [name, path] :
         {std::pair{"plain", plain}, {"json", json}, {"saved", saved_body}}) {
      lnav_runs[name] = run_lnav(path, dir / "home");
    }
  }
  // The pointers lead into lnav_runs, which must not lose entries while rows are printed.
  const auto lnav_of = [&](const char* name) -> const ChildResult* {
    auto it = lnav_runs.find(name);
    return it == lnav_runs.end() ? nullptr : &it->second;
  };

  // The pass that applies a column set to a loaded tab, beside that file's plain load.
  const auto print_pass = [](const Row& after, double plain_load_s) {
    const double pass_s = field(after.quorvil.output, "pass_s");
    std::printf("%-11s column pass after load: %.3f s (cpu %.2f s, %.2fx the plain load)\n", "",
                pass_s, field(after.quorvil.output, "pass_cpu_s"), pass_s / plain_load_s);
  };
  const fs::path home = dir / "home";
  // The runs go one at a time, so they do not compete for the processor. This one comes first
  // because its load time is the baseline for the regex rows.
  const Row p = measure(self, "plain", plain, home);
  print_row(p, mib(plain), lnav_of("plain"), 0);
  const Row p10 = measure(self, "plain10", plain, home);
  print_row(p10, mib(plain), lnav_of("plain"), 0);
  const Row ro = measure(self, "regex_open", plain, home);
  print_row(ro, mib(plain), lnav_of("plain"), p.load_s);
  const Row ra = measure(self, "regex_after", plain, home);
  // This load had no columns, so it gets no ratio; the pass that followed it is set against the
  // plain load instead.
  print_row(ra, mib(plain), nullptr, 0);
  print_pass(ra, p.load_s);
  const Row jp = measure(self, "json_plain", json, home);
  print_row(jp, mib(json), lnav_of("json"), 0);
  const Row jo = measure(self, "json_open", json, home);
  print_row(jo, mib(json), lnav_of("json"), jp.load_s);
  const Row ja = measure(self, "json_after", json, home);
  print_row(ja, mib(json), nullptr, 0);
  print_pass(ja, jp.load_s);
  const Row sb = measure(self, "saved_body", saved_body, home);
  print_row(sb, mib(saved_body), lnav_of("saved"), 0);
  const Row s = measure(self, "saved", saved, home);
  // The same lines with and without the header, so the ratio shows what the header's columns add
  // to a load.
  print_row(s, mib(saved), nullptr, sb.load_s);
  fs::remove_all(dir);
  return 0;
}
