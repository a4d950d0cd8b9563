// The program's own log tabs in the application: opened from files and pods
// through the bus, closed with Ctrl+W and from the tab menu.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/app_parts.h"
#include "app/log_viewer_app.h"
#include "core/key_value_store.h"
#include "support/fake_log_sources.h"
#include "support/ui/ui_driver.h"

namespace quorvil {
namespace log_tab_app_test {

using testing::fake_log_sources;
using testing::FakeLogServiceState;
using testing::kCtrl;
using testing::UiDriver;

class LogTabAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppStartup s;
    s.storage = &store_;
    s.make_service = [state = state_](bool) -> Result<LogSources> {
      return fake_log_sources(state);
    };
    s.parts = default_app_parts();
    auto created = LogViewerApp::create(ui_.host(), std::move(s));
    ASSERT_TRUE(created.ok());
    app_ = std::move(created).value();
    ui_.set_scene([this] { app_->update(ui_.host()); });
    ui_.frames(2);
  }
  void open(const std::string& path) {
    app_->app_context().publish(msg::OpenFile{path});
    ui_.frames(2);
  }

  UiDriver ui_;
  MemoryKeyValueStore store_;
  std::shared_ptr<FakeLogServiceState> state_ = std::make_shared<FakeLogServiceState>();
  std::unique_ptr<LogViewerApp> app_;
};

TEST_F(LogTabAppTest, AFileThatCannotBeLoadedStillOpensATab) {
  open("/logs/app.log");
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"app.log"}));
  EXPECT_TRUE(ui_.shown("Please select a pod"));
  EXPECT_FALSE(ui_.shown("No logs loaded"));
}

TEST_F(LogTabAppTest, PodsGiveTheTabItsTitle) {
  LoadPodsData data;
  data.kube_context = "ctx";
  PodData pod;
  pod.name = "web-api-5d8f7c9b4-x2kqp";
  data.pods.push_back(pod);
  app_->app_context().publish(msg::LoadSelectedPods{data});
  ui_.frames(2);
  EXPECT_EQ(state_->started_streams, 1);
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"web-api (x2kqp)"}));
}

TEST_F(LogTabAppTest, CtrlWClosesTheActiveTab) {
  open("/logs/a.log");
  open("/logs/b.log");
  ASSERT_EQ(ui_.labels("tab"), (std::vector<std::string>{"a.log", "b.log"}));
  ui_.press(GLFW_KEY_W, kCtrl);
  ui_.frames(2);
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"a.log"}));
}

TEST_F(LogTabAppTest, CloseOthersKeepsOnlyTheChosenTab) {
  open("/logs/a.log");
  open("/logs/b.log");
  open("/logs/c.log");
  ASSERT_TRUE(ui_.right_click("b.log", "tab"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Close others"));
  ui_.frames(2);
  EXPECT_EQ(ui_.labels("tab"), (std::vector<std::string>{"b.log"}));
}

}  // namespace log_tab_app_test
}  // namespace quorvil
