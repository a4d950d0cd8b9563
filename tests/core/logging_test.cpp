/*
 * Checks how log levels are chosen per target, how a record is laid out, and how log files get
 * their names. The filter tests work on parsed values alone, while the format test hangs a stream
 * sink on the process-wide logging and removes it before reading the text. The file tests claim
 * names in a temporary folder, also from several threads at once.
 */
#include "core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/regex.h"

namespace quorvil::logging {
namespace logging_test {

TEST(LevelFilter, Parse) {
  auto f = LevelFilter::parse("warn,quorvil::kube_svc=debug, quorvil::log_processor = trace");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->default_level, spdlog::level::warn);
  EXPECT_EQ(f->level_for("quorvil::kube_svc"), spdlog::level::debug);
  EXPECT_EQ(f->level_for("quorvil::kube_svc::client"), spdlog::level::debug);
  // A rule covers its target and what lies below it after "::", not every name that shares its
  // letters. So kube_svc::client gets debug, while kube falls back to the default warn.
  EXPECT_EQ(f->level_for("quorvil::kube"), spdlog::level::warn);
  EXPECT_EQ(f->level_for("quorvil::log_processor"), spdlog::level::trace);
  EXPECT_EQ(f->level_for("quorvil"), spdlog::level::warn);

  auto nested = LevelFilter::parse("quorvil=error,quorvil::config=info");
  ASSERT_TRUE(nested);
  // Neither rule is a bare level, so the default stays info. For quorvil::config both rules fit,
  // and the longer one wins over error.
  EXPECT_EQ(nested->default_level, spdlog::level::info);
  EXPECT_EQ(nested->level_for("quorvil::demo_svc"), spdlog::level::err);
  EXPECT_EQ(nested->level_for("quorvil::config"), spdlog::level::info);

  for (const char* bad : {"", "loud", "x=", "=info", "info,quorvil=loud", ","}) {
    EXPECT_FALSE(LevelFilter::parse(bad)) << bad;
  }
}

TEST(Logging, RecordFormat) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  add_sink(sink);
  QLOG_INFO("quorvil::test_target", "hello {}", 42);
  // Calling the logger directly passes no source location, which the format shows as <unnamed>:0.
  logger("quorvil::test_target").info("no location");
  QLOG_DEBUG("quorvil::test_target", "filtered out at info");
  remove_sink(sink);

  std::istringstream lines(out.str());
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  // A third line would mean that the debug record got past the filter.
  EXPECT_FALSE(std::getline(lines, third));
  auto shape = Regex::compile(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} [+-]\d\d:\d\d\] )"
                              R"(INFO \[quorvil::test_target\] tests/core/logging_test\.cpp:\d+: )"
                              R"(hello 42$)");
  ASSERT_TRUE(shape.ok());
  EXPECT_TRUE(shape->is_match(first)) << first;
  EXPECT_NE(second.find("] INFO [quorvil::test_target] <unnamed>:0: no location"),
            std::string::npos)
      << second;
}

// A folder of its own for one test, removed at the end.
struct ScratchDir {
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvil-logs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    path = mkdtemp(templ.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Logging, ALogFileNameIsNeverShared) {
  ScratchDir dir;
  const std::string stamp = "2024-03-05_14-07-09";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // name is claimed.
  std::ofstream(dir.path / ("quorvil_" + stamp + ".log")) << "earlier start";
  auto next = claim_log_file(dir.path, stamp);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->filename(), "quorvil_" + stamp + "_1.log");
  EXPECT_EQ(contents(dir.path / ("quorvil_" + stamp + ".log")), "earlier start");

  // Starts at the same moment each get a file of their own.
  constexpr int kStarts = 8;
  std::vector<std::filesystem::path> claimed(kStarts);
  std::vector<std::thread> starts;
  for (int i = 0; i < kStarts; ++i) {
    // Each thread writes only its own element of claimed, so no lock is needed. The vector has its
    // full size beforehand and never moves.
    starts.emplace_back([&, i] {
      auto p = claim_log_file(dir.path, "2024-03-05_14-07-10");
      if (p) claimed[i] = std::move(p).value();
    });
  }
  for (auto& t : starts) t.join();
  const std::set<std::filesystem::path> distinct(claimed.begin(), claimed.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kStarts));
  EXPECT_EQ(distinct.count(dir.path / "quorvil_2024-03-05_14-07-10.log"), 1u);
}

TEST(Logging, AFolderThatCannotHoldTheFileIsAnError) {
  ScratchDir dir;
  // The missing parent folder is not created on the way; the claim fails and says so.
  auto p = claim_log_file(dir.path / "missing", "2024-03-05_14-07-09");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message().find("Could not create the log file"), std::string::npos);
}

}  // namespace logging_test
}  // namespace quorvil::logging
