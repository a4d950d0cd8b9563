/*
 * Draws the widget wrappers, the ImGui guards and the toasts without a screen and checks what they
 * report. A scene builds real widgets, the driver runs frames of it, and the tests look up the
 * records the widgets left by label and kind. Clicks go through the driver as well and run the
 * frames they need, so counters captured by the scene can be read right after a click.
 */
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include "support/ui/ui_driver.h"
#include "ui/imgui_guard.h"
#include "ui/toasts.h"
#include "ui/ui_host.h"

namespace quorvil::ui {
namespace widgets_test {

using testing::UiDriver;

// ImGui asserts on an empty window name and on a column count out of range, so the guards have to
// step in before the call.
TEST(Guards, InputsThatWouldAbortImGuiAreDefused) {
  UiDriver ui;
  int table_bodies = 0;
  ui.frames(1);
  ui.frame([&] {
    // An empty window title (a search renamed to nothing) and tables outside 1..64 columns.
    WindowGuard empty("");
    // The count is pushed as an id, so the four tables named "t" do not share one ImGui table.
    // Each table guard ends before its id guard.
    for (int columns : {0, 1, 64, 65}) {
      IdGuard id(columns);
      TableGuard table("t", columns);
      if (table) ++table_bodies;
    }
  });
  // Only 1 and 64 open a table; for 0 and 65 the guard tests false and the body is skipped.
  EXPECT_EQ(table_bodies, 2);
}

// ImGui's text functions take printf formats, where a %s from outside would read an argument that
// was not passed.
TEST(Widgets, OutsideTextIsShownAsItIs) {
  UiDriver ui;
  ui.set_scene([] {
    ImGui::SetNextWindowSize({400, 200});
    WindowGuard w("w");
    text("100% done %s %n");
    heading("50%d");
  });
  ui.frames(2);
  EXPECT_TRUE(ui.shown("100% done %s %n", "text"));
  EXPECT_TRUE(ui.shown("50%d", "heading"));
}

TEST(Widgets, RecordsLabelsForClicksAndStates) {
  UiDriver ui;
  int clicks = 0;
  bool checked = false;
  ui.set_scene([&] {
    WindowGuard w("w");
    // ImGui hides what follows ## and uses it for the id only; the record holds the visible part,
    // which is what a click looks for.
    if (button("Load logs##pods")) ++clicks;
    checkbox("Facet", &checked);
    if (icon_button(icon::kRefresh, "Refresh")) ++clicks;
  });
  ui.frames(2);
  EXPECT_TRUE(ui.shown("Load logs", "button"));
  ASSERT_TRUE(ui.click("Load logs"));
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(ui.click("Facet", "checkbox"));
  // Draws the box once more with its new value, so that its record says active.
  ui.frame();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(ui.find("Facet", "checkbox")->active);
  ASSERT_TRUE(ui.click("Refresh", "icon_button"));
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(ui.click("No such button"));
}

TEST(Widgets, MenusOpenAndEntriesCloseThemUnlessAsked) {
  UiDriver ui;
  int opened = 0, zoomed = 0;
  ui.set_scene([&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 100});
    WindowGuard w("w", nullptr, ImGuiWindowFlags_MenuBar);
    MenuBarGuard bar;
    if (!bar) return;
    if (Menu file("File"); file) {
      if (menu_item("Open file", "Ctrl+O")) ++opened;
      // The last argument, false, keeps the menu open after the click; "Open file" leaves it at
      // its default and closes the menu.
      if (menu_item("Zoom in", "Ctrl+Plus", false, true, false)) ++zoomed;
    }
  });
  ui.frames(2);
  ASSERT_TRUE(ui.click("File", "menu"));
  ASSERT_TRUE(ui.click("Zoom in", "menu_item"));
  ASSERT_TRUE(ui.click("Zoom in", "menu_item"));  // still open: steps again
  EXPECT_EQ(zoomed, 2);
  ASSERT_TRUE(ui.click("Open file", "menu_item"));
  ui.frame();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(ui.shown("Open file", "menu_item"));
}

TEST(Toasts, ShowForTheirTimeAndAskForAFrameAtTheEnd) {
  UiDriver ui;
  // The toasts share the driver's clock, so advancing it below ends them without waiting.
  ToastList toasts(ui.clock().clock());
  ui.set_scene([&] { draw_toasts(toasts); });
  toasts.error("Failed to load namespaces");
  toasts.info("Regex copied to clipboard");
  ui.frame();
  ui.frame();
  EXPECT_TRUE(ui.shown("Failed to load namespaces", "toast_error"));
  EXPECT_TRUE(ui.shown("Regex copied to clipboard", "toast_info"));
  // Top right, newest below.
  const WidgetRecord* first = ui.find("Failed to load namespaces");
  const WidgetRecord* second = ui.find("Regex copied to clipboard");
  EXPECT_FLOAT_EQ(first->max.x, 1600 - 8);
  EXPECT_FLOAT_EQ(first->min.y, 8);
  EXPECT_FLOAT_EQ(second->min.y, first->max.y + 8);
  // The host is asked for a frame at the moment the next toast ends, as otherwise an idle window
  // would go on showing it. Once both are gone, no such request may remain.
  ASSERT_TRUE(ui.host().needs().at.has_value());
  EXPECT_EQ(*ui.host().needs().at, toasts.next_end());
  ui.clock().advance(std::chrono::milliseconds(3500));
  ui.frames(2);
  EXPECT_FALSE(ui.shown("Failed to load namespaces"));
  EXPECT_FALSE(ui.host().needs().at.has_value());
}

}  // namespace widgets_test
}  // namespace quorvil::ui
