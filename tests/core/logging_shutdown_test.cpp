// Index: the flusher's end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "async_test_util.h"
#include "core/logging.h"

namespace quorvil::logging {
namespace logging_shutdown_test {

// [SECTION] the flusher's end

// A folder of its own for the log file, removed at the end.
struct LogFolder {
  LogFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvil-end-XXXXXX").string();
    path = mkdtemp(templ.data());
  }
  ~LogFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How many of this process's threads carry `name` (a sanitizer may start
// threads of its own, so the count of all of them proves nothing).
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    if (std::getline(comm, got) && got == name) ++n;
  }
  return n;
}

// The program's end stops the once-a-second flush and joins its thread, and
// the last records are in the file without waiting for a flush to come round.
TEST(Logging, ShutdownJoinsTheFlusherAndTheLastRecordsReachTheFile) {
  LogFolder dir;
  ASSERT_EQ(threads_named("quorvil-log"), 0u);
  auto path = init_log_file(dir.path.string());
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(threads_named("quorvil-log"), 1u) << "the flusher runs";
  QLOG_INFO("quorvil::logging_test", "the last record before the end");

  shutdown();
  // A joined thread leaves the task list a moment after the join returns.
  EXPECT_TRUE(testing::eventually([&] { return threads_named("quorvil-log") == 0; }))
      << "the flusher has ended";
  const std::string text = file_text(*path);
  EXPECT_NE(text.find("INFO [quorvil::logging_test]"), std::string::npos) << text;
  EXPECT_NE(text.find("the last record before the end"), std::string::npos) << text;

  QLOG_ERROR("quorvil::logging_test", "a record after the end");
  EXPECT_EQ(file_text(*path), text) << "the file is no longer written";
  shutdown();  // again: nothing happens
}

}  // namespace logging_shutdown_test
}  // namespace quorvil::logging
