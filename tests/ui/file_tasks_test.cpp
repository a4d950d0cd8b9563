// Index: the program's end and running saves.
#include "ui/file_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "support/eventually.h"
#include "support/log_capture.h"

namespace quorvil::ui {
namespace file_tasks_test {

using testing::eventually;
using testing::LogCapture;

// [SECTION] the program's end and running saves

// A save still writing when the window goes is waited for: FileTasks' end returns
// only after the writer has finished, so no file is left half written.
TEST(FileTasks, TheEndWaitsForARunningSave) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> written{false};

  std::promise<Result<std::size_t>> done;
  SaveWorker worker;
  worker.path = "/somewhere/tab.log";
  worker.outcome = done.get_future();
  // The writer, as the log source's pool runs it: the outcome is its last step.
  std::jthread writer([&, done = std::move(done)]() mutable {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return release; });
    written = true;
    done.set_value(std::size_t{3});
  });

  auto tasks = std::make_unique<FileTasks>(std::make_shared<RepaintSignal>());
  tasks->keep_save(std::move(worker));
  LogCapture log;
  std::atomic<bool> written_when_gone{false};
  std::thread closing([&] {
    tasks.reset();
    written_when_gone = written.load();
  });
  ASSERT_TRUE(eventually([&] { return log.has("Waiting for the save to /somewhere/tab.log"); }));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  closing.join();
  EXPECT_TRUE(written_when_gone);
}

}  // namespace file_tasks_test
}  // namespace quorvil::ui
