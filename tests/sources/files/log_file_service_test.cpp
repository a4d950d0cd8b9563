// Opening files as tabs on a runtime that the opener borrows.
//
// Index: open_log_file.
#include "sources/files/log_file_service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace log_file_service_test {

using namespace std::chrono_literals;
using testing::eventually;

// [SECTION] open_log_file

TEST(LogFileService, OpensLogFilesAsTabsOnTheRuntimeItIsGiven) {
  Runtime runtime;
  LogFileService files(runtime);
  testing::TempDir dir;
  const std::string path = dir.write("app.log", "first line\nsecond line\n");
  auto opened = files.open_log_file(
      {}, [] {}, path, SeparatorType::Space, 4);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(eventually([&] { return line_count(opened->all_lines()) >= 2; }, 60'000ms));
  EXPECT_EQ(line_count(opened->all_lines()), 2u);

  // A file that cannot be opened gives an empty tab, not an error.
  auto missing = files.open_log_file(
      {}, [] {}, (dir.path() / "none.log").string(), SeparatorType::Space, 4);
  ASSERT_TRUE(missing);
}

}  // namespace log_file_service_test
}  // namespace quorvil
