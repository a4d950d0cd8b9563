// Index: quick presses, shortcuts over the view.
//
// Quick key presses over a log tab drawn headless, played through the window's
// key queue as the window receives them: many transitions before one frame,
// characters mixed with keys, shortcuts while a text field has the keyboard.
#include "ui/key_input.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "support/eventually.h"
#include "support/fake_log_service.h"
#include "support/ui/gated_dialogs.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"

namespace quorvil::ui {
namespace key_input_test {

using testing::eventually;
using testing::FakeLogService;
using testing::GatedDialogs;
using testing::LocalTab;
using testing::UiDriver;

class KeyInputTest : public ::testing::Test {
 protected:
  KeyInputTest() {
    ctx_->dialogs = dialogs_;
    stream_.add_lines(500);
    view_.attach(stream_.make_stream());
    view_.set_follow_tail(false);
    other_field_.resize(64);
    // The view, and beside it another window with a text field of its own.
    ui_.set_scene([this] {
      testing::draw_pane_in_host(view_, *ctx_, {1200, 700});
      ImGui::SetNextWindowPos({1250, 0});
      ImGui::SetNextWindowSize({300, 100});
      ImGui::Begin("field window");
      ImGui::InputText("##other", other_field_.data(), other_field_.size());
      ImGui::End();
    });
    ui_.frames(3);
  }

 public:
  // The input as the window's callbacks queue it (the cases below play these).
  KeyQueue& keys() { return ui_.key_queue(); }
  void tap(int key, int mods = 0) {
    keys().push_key(key, KeyAction::Press, mods);
    keys().push_key(key, KeyAction::Release, mods);
  }
  void chars(const std::string& text) {
    for (char c : text) keys().push_char(static_cast<unsigned char>(c));
  }
  // Ctrl+key as a tool types it: all four transitions before the next frame.
  void ctrl_tap(int key) {
    keys().push_key(GLFW_KEY_LEFT_CONTROL, KeyAction::Press, 0);
    tap(key, kModCtrl);
    keys().push_key(GLFW_KEY_LEFT_CONTROL, KeyAction::Release, kModCtrl);
  }

 protected:
  void settle() {
    ui_.frames_until_keys_applied();
    ui_.frames(2);
  }
  void focus_other_field() {
    ui_.click_at({1400, 40});
    ui_.frames(1);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ASSERT_TRUE(view_.toolbar().search_text().empty());
  }
  const char* other_text() const { return other_field_.c_str(); }

  UiDriver ui_;
  std::shared_ptr<GatedDialogs> dialogs_ = std::make_shared<GatedDialogs>();
  std::unique_ptr<AppContext> ctx_ =
      std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                   std::make_unique<FakeLogService>(), ui_.clock().clock());
  LocalTab stream_;
  LogView view_{*ctx_};
  std::string other_field_;
};

// [SECTION] quick presses

TEST_F(KeyInputTest, EveryQuickPressOfANavigationKeyMovesTheTable) {
  ui_.move_mouse({400, 300});
  ASSERT_EQ(view_.visible().first, 0u);
  struct Case {
    int key;
    int taps;
    std::size_t expected_first;
  };
  for (const Case& c : {Case{GLFW_KEY_DOWN, 10, 10}, Case{GLFW_KEY_UP, 4, 6}}) {
    for (int i = 0; i < c.taps; ++i) tap(c.key);
    settle();
    EXPECT_EQ(view_.visible().first, c.expected_first) << "key " << c.key;
  }
  // A held key's autorepeats count one row each.
  keys().push_key(GLFW_KEY_DOWN, KeyAction::Press, 0);
  for (int i = 0; i < 7; ++i) keys().push_key(GLFW_KEY_DOWN, KeyAction::Repeat, 0);
  keys().push_key(GLFW_KEY_DOWN, KeyAction::Release, 0);
  settle();
  EXPECT_EQ(view_.visible().first, 14u);
}

TEST_F(KeyInputTest, TypingInTheSearchBoxKeepsEveryKeyInOrder) {
  ASSERT_TRUE(ui_.click("Search", "search_box"));
  struct Case {
    const char* name;
    void (*play)(KeyInputTest&);
    const char* expected;
  };
  const Case cases[] = {
      {"five quick BackSpaces",
       [](KeyInputTest& t) {
         t.chars("abcdefgh");
         for (int i = 0; i < 5; ++i) t.tap(GLFW_KEY_BACKSPACE);
       },
       "abc"},
      {"characters between BackSpaces",
       [](KeyInputTest& t) {
         t.chars("abcd");
         t.tap(GLFW_KEY_BACKSPACE);
         t.tap(GLFW_KEY_BACKSPACE);
         t.chars("x");
         t.tap(GLFW_KEY_BACKSPACE);
         t.chars("yz");
       },
       "abyz"},
      {"a quick Ctrl+A, then typing",
       [](KeyInputTest& t) {
         t.chars("old text");
         t.ctrl_tap(GLFW_KEY_A);
         t.chars("new");
       },
       "new"},
  };
  for (const Case& c : cases) {
    // Empty the box: select all, then delete.
    ui_.press(GLFW_KEY_A, testing::kCtrl);
    ui_.press(GLFW_KEY_DELETE);
    ASSERT_TRUE(view_.toolbar().search_text().empty()) << c.name;
    c.play(*this);
    settle();
    EXPECT_EQ(view_.toolbar().search_text(), c.expected) << c.name;
  }
}

// [SECTION] shortcuts over the view

TEST_F(KeyInputTest, CtrlFTakesTheKeyboardFromAnotherField) {
  focus_other_field();
  ui_.move_mouse({400, 300});
  ctrl_tap(GLFW_KEY_F);
  chars("abc");
  settle();
  EXPECT_EQ(view_.toolbar().search_text(), "abc");
  EXPECT_STREQ(other_text(), "");
}

TEST_F(KeyInputTest, CtrlSAsksToSaveWhileAFieldHasTheKeyboard) {
  focus_other_field();
  ui_.move_mouse({400, 300});
  ctrl_tap(GLFW_KEY_S);
  settle();
  // The dialog shows on the window's dialog thread.
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  dialogs_->answer(std::nullopt);
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return !ctx_->files.dialog_open();
  }));

  // Away from the view the shortcut is not the view's: no dialog is asked for.
  ui_.move_mouse({1400, 60});
  ctrl_tap(GLFW_KEY_S);
  settle();
  EXPECT_FALSE(ctx_->files.dialog_open());
  EXPECT_EQ(dialogs_->shown(), 1);
}

}  // namespace key_input_test
}  // namespace quorvil::ui
