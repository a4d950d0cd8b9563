// A log tab whose source reports how it is doing: a file that could not be read
// says so (toast and note, no spinner), one read to its end without lines shows
// its empty table, which fills when lines arrive.
//
// Index: Fixture, Failed source, Empty source.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>

#include "sources/source_status.h"
#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"

namespace quorvil::ui {
namespace log_view_source_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

// [SECTION] Fixture

class LogViewSource : public ::testing::Test {
 protected:
  void SetUp() override {
    LogStream stream = tab_.make_stream();
    stream.source_status = status_;
    view_.attach(std::move(stream));
    ui_.set_scene([this] { testing::draw_pane_in_host(view_, *ctx_); });
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ =
      std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                   std::make_unique<FakeLogService>(), ui_.clock().clock());
  LocalTab tab_;
  std::shared_ptr<SourceStatus> status_ = std::make_shared<SourceStatus>();
  LogView view_{*ctx_};
};

// [SECTION] Failed source

TEST_F(LogViewSource, AFileThatCannotBeReadSaysWhereAndWhyOnce) {
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Loading lines", "spinner")) << "still opening";
  const std::string reason = "Could not open /data/app.log: Permission denied";
  status_->set_failed(reason);
  ui_.frames(3);
  EXPECT_FALSE(ui_.shown("Loading lines", "spinner"));
  EXPECT_TRUE(ui_.shown("The file could not be read", "text"));
  EXPECT_TRUE(ui_.shown(reason, "text"));
  const auto& toasts = ctx_->toasts.current();
  ASSERT_EQ(toasts.size(), 1u) << "one toast, not one a frame";
  EXPECT_EQ(toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(toasts[0].text, reason);
  EXPECT_EQ(toasts[0].duration, std::chrono::seconds(10));

  ui_.clock().advance(std::chrono::seconds(11));
  ui_.frames(2);
  EXPECT_TRUE(ctx_->toasts.current().empty());
  EXPECT_TRUE(ui_.shown(reason, "text")) << "the tab keeps saying why";
}

// [SECTION] Empty source

TEST_F(LogViewSource, AnEmptyFileShowsAnEmptyTableThatFills) {
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Loading lines", "spinner"));
  status_->set_reached_end();
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Loading lines", "spinner"));
  EXPECT_TRUE(ctx_->toasts.current().empty());
  EXPECT_TRUE(ui_.labels("cell").empty());

  tab_.add_lines(2);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("line 0", "cell"));
  EXPECT_TRUE(ui_.shown("line 1", "cell"));
}

}  // namespace log_view_source_test
}  // namespace quorvil::ui
