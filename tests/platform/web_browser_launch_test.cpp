// Index: the program's end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "platform/web_browser.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace web_browser_launch_test {

// [SECTION] the program's end

// Puts a folder first on the program's search path while it lives.
class SearchPathFront {
 public:
  explicit SearchPathFront(const std::string& folder) {
    const char* old = std::getenv("PATH");
    if (old != nullptr) old_ = old;
    ::setenv("PATH", (folder + ":" + old_).c_str(), 1);
  }
  ~SearchPathFront() { ::setenv("PATH", old_.c_str(), 1); }
  SearchPathFront(const SearchPathFront&) = delete;
  SearchPathFront& operator=(const SearchPathFront&) = delete;

 private:
  std::string old_;
};

std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A launch handed over just before the log source goes has run by the time the
// source's end returns: the program never ends under it. The launch is held
// back until that end has begun.
TEST(WebBrowserLaunch, TheSourcesEndWaitsForALaunch) {
  testing::TempDir dir;
  const std::filesystem::path opened = dir / "opened";
  dir.write_executable("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() +
                                           ".part' && mv '" + opened.string() + ".part' '" +
                                           opened.string() + "'\n");
  SearchPathFront path((dir / "bin").string());

  RuntimeOptions options;
  options.worker_threads = 1;
  options.blocking_threads = 2;
  auto runtime = std::make_unique<Runtime>(options);
  Runtime* r = runtime.get();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const BlockingWork held_back = [&](std::function<void()> work) {
    return r->post_blocking([released, work = std::move(work)] {
      released.wait();
      work();
    });
  };
  ASSERT_TRUE(open_web_address("https://quorvil.example/download/", held_back).ok());
  std::thread releaser([&] {
    EXPECT_TRUE(testing::eventually([&] { return r->stopping(); }));
    release.set_value();
  });
  runtime.reset();
  EXPECT_EQ(text_of(opened), "https://quorvil.example/download/");
  releaser.join();
}

TEST(WebBrowserLaunch, APoolThatTakesNoWorkIsAnError) {
  RuntimeOptions options;
  options.worker_threads = 1;
  options.blocking_threads = 1;
  Runtime runtime(options);
  runtime.shutdown();
  const auto opened = open_web_address(
      "https://quorvil.example/download/",
      [&](std::function<void()> work) { return runtime.post_blocking(std::move(work)); });
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(),
            "The web browser could not be started: the program is ending");
}

}  // namespace web_browser_launch_test
}  // namespace quorvil
