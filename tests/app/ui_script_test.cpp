// The windowed tier's click scripts: how they read, and how a player clicks by label.
#include "app/ui_script.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace ui_script_test {

using Action = UiScriptStep::Action;

TEST(UiScript, ReadsStepsAndNamesTheLineOfAMistake) {
  auto steps = parse_ui_script(
      "# a comment\n"
      "click checkbox production\r\n"
      "\n"
      "click button Load logs\n"
      "wait tab pods:a\n"
      "count line_number 10");
  ASSERT_TRUE(steps.ok()) << steps.error().message();
  ASSERT_EQ(steps->size(), 4u);
  EXPECT_EQ((*steps)[0], (UiScriptStep{Action::Click, "checkbox", "production", 0, 2}));
  EXPECT_EQ((*steps)[1], (UiScriptStep{Action::Click, "button", "Load logs", 0, 4}));
  EXPECT_EQ((*steps)[2], (UiScriptStep{Action::Wait, "tab", "pods:a", 0, 5}));
  EXPECT_EQ((*steps)[3], (UiScriptStep{Action::Count, "line_number", "10", 10, 6}));

  const std::pair<const char*, const char*> bad[] = {
      {"press a b", "line 1: the action must be click, wait or count"},
      {"\nclick button", "line 2: a step needs a widget kind and a label"},
      {"count cell ten", "line 1: count needs a number"},
      {"count cell 10x", "line 1: count needs a number"},
  };
  for (const auto& [text, message] : bad) {
    auto parsed = parse_ui_script(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.error().message().find(message), std::string::npos)
        << parsed.error().message();
  }
}

TEST(UiScript, ClicksTakeThreeFramesAndWaitsHoldUntilTheWidgetIsDrawn) {
  UiScriptPlayer player(*parse_ui_script("wait text ready\nclick button Go\ncount cell 2"));
  ImGuiIO io{};
  ui::WidgetRegistry registry;
  registry.set_enabled(true);
  const auto frame_with = [&registry](std::vector<ui::WidgetRecord> records) {
    registry.begin_frame();
    for (const auto& r : records) registry.record(r.kind, r.label, r.min, r.max);
    registry.end_frame();
  };
  const ui::WidgetRecord ready{"text", "ready", {0, 0}, {10, 10}};
  const ui::WidgetRecord go{"button", "Go", {100, 20}, {140, 40}};
  const ui::WidgetRecord cell{"cell", "x", {0, 50}, {10, 60}};

  frame_with({go});
  player.before_frame(io, registry);
  ASSERT_EQ(player.current()->label, "ready") << "waits for its widget";
  frame_with({ready, go});
  player.before_frame(io, registry);
  ASSERT_EQ(player.current()->label, "Go");

  player.before_frame(io, registry);  // the pointer moves over the button
  EXPECT_FLOAT_EQ(io.MousePos.x, 120);
  EXPECT_FLOAT_EQ(io.MousePos.y, 30);
  EXPECT_FALSE(io.MouseDown[0]);
  player.before_frame(io, registry);
  EXPECT_TRUE(io.MouseDown[0]);
  player.before_frame(io, registry);
  EXPECT_FALSE(io.MouseDown[0]);
  ASSERT_FALSE(player.done());

  frame_with({cell});
  player.before_frame(io, registry);
  EXPECT_FALSE(player.done()) << "one cell of two";
  frame_with({cell, cell});
  player.before_frame(io, registry);
  EXPECT_TRUE(player.done());
}

}  // namespace ui_script_test
}  // namespace quorvil
