// The update checker the application holds: its own HTTP engine, tasks on a
// runtime it borrows.
//
// Index: check_for_update.
#include "sources/update/update_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/runtime.h"
#include "sources/update/update_check.h"

namespace quorvil {
namespace update_checker_test {

using namespace std::chrono_literals;

// [SECTION] check_for_update

TEST(UpdateChecker, AnswersOnTheRuntimeItIsGivenWithoutSendingWhenNoServiceIsNamed) {
  Runtime runtime;
  auto checker = UpdateChecker::create(runtime);
  ASSERT_TRUE(checker) << checker.error().message();
  std::atomic<int> on_update_calls{0};
  // This build names no update service, so nothing is sent.
  auto update = (*checker)->check_for_update([&] { ++on_update_calls; }, std::nullopt);
  ASSERT_EQ(update.wait_for(60s), OneshotStatus::Ready);
  auto reply = update.try_take();
  ASSERT_TRUE(reply);
  ASSERT_FALSE(*reply);
  EXPECT_EQ(reply->error().message(), kNoUpdateServiceText);
  EXPECT_EQ(on_update_calls.load(), 0);
}

}  // namespace update_checker_test
}  // namespace quorvil
