// The application's log sources in both modes: the source, and beside it a
// file opener and an update checker that work without a cluster.
//
// Index: make_log_sources.
#include "app/log_source.h"

#include <gtest/gtest.h>

#include <chrono>

#include "sources/update/update_check.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace log_source_test {

using namespace std::chrono_literals;
using testing::eventually;

// [SECTION] make_log_sources

TEST(LogSources, OpenFilesAndCheckForUpdatesInEitherMode) {
  for (const bool demo : {true, false}) {
    SCOPED_TRACE(demo ? "demo" : "kubernetes");
    auto sources = make_log_sources(demo);
    ASSERT_TRUE(sources) << sources.error().message();
    ASSERT_TRUE(sources->service && sources->files && sources->updates);

    testing::TempDir dir;
    const std::string path = dir.write("app.log", "first line\nsecond line\n");
    auto opened = sources->files->open_log_file(
        {}, [] {}, path, SeparatorType::Space, 4);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(eventually([&] { return line_count(opened->all_lines()) >= 2; }, 60'000ms));
    EXPECT_EQ(line_count(opened->all_lines()), 2u);

    // This build names no update service, so nothing is sent.
    auto update = sources->updates->check_for_update([] {}, std::nullopt);
    ASSERT_EQ(update.wait_for(60s), OneshotStatus::Ready);
    auto reply = update.try_take();
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().message(), kNoUpdateServiceText);
  }
}

}  // namespace log_source_test
}  // namespace quorvil
