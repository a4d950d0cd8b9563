// The drag-and-drop list drawn headless: rows dragged by their grip, the moves it
// reports while the row moves, the finish on release, the gap, and a drag that ends
// while the list is not drawn.
#include "ui/reorderable_list.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ui/ui_driver.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace reorderable_list_test {

using testing::UiDriver;

// Draws a small list each frame, applies the moves the list reports to the items at once, and
// counts finishes and gaps for the tests to check. A test runs frames first, because grips are
// found in the records of a drawn frame, then moves the pointer and the button and compares the
// names. As the moves change the items during the drag, the next frame already draws the new
// order, and the release has to report the finish without disturbing it.
struct ListItem {
  std::string name;
  bool on = true;
};

class ReorderableListTest : public ::testing::Test {
 protected:
  ReorderableListTest() {
    ui_.set_scene([this] {
      // Leaving here skips the list altogether, so it sees neither the pointer nor a release in
      // that frame; the counters keep their last values.
      if (!drawn_) return;
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 400});
      // Without NoMove, dragging inside the window could move the window along with the pointer.
      WindowGuard w("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      ReorderableList list("items");
      gaps_this_frame_ = 0;
      for (std::size_t i = 0; i < items_.size(); ++i) {
        ListItem& item = items_[i];
        // The identity comes from the name, not the index, so a row stays the same row after a
        // move gives it a new index. Names must differ for this to work.
        const auto identity = static_cast<std::uint32_t>(std::hash<std::string>()(item.name));
        // The order of calls for each item is gap before, row, gap after: the row is drawn at the
        // start of the second pass.
        for (GapSide side : {GapSide::Before, GapSide::After}) {
          if (side == GapSide::After) {
            list.row(i, identity, [&] {
              list.grip(icon::kDragHandle, item.name);
              ImGui::SameLine();
              checkbox(item.name.c_str(), &item.on);
            });
          }
          if (list.begin_gap(identity, side)) {
            ++gaps_this_frame_;
            gap_copy_of_ = item.name;
            // The gap draws a copy of the row. It works on its own bool, so it cannot change the
            // item, and the suffix gives it a label different from the row's.
            bool copy = item.on;
            checkbox((item.name + "##gap").c_str(), &copy);
            list.end_gap();
          }
        }
      }
      const ReorderOutcome out = list.end();
      if (out.move) {
        moves_.push_back(*out.move);
        // The move is applied after the loop and after end(), since reordering the items earlier
        // would shift them under the indices still being drawn.
        apply_list_move(items_, *out.move);
      }
      if (out.finished) ++finishes_;
    });
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const ListItem& item : items_) out.push_back(item.name);
    return out;
  }
  ImVec2 grip_of(const std::string& name) const {
    const WidgetRecord* r = ui_.find(name, "drag_handle");
    EXPECT_NE(r, nullptr) << name;
    // A missing grip fails the test but gives a zero point, so the helper does not read through a
    // null pointer.
    return r != nullptr ? r->center() : ImVec2{};
  }
  ImVec2 row_top_of(const std::string& name) const {
    const WidgetRecord* r = ui_.find(name, "drag_handle");
    return r != nullptr ? r->min : ImVec2{};
  }

  UiDriver ui_;
  std::vector<ListItem> items_{{"alpha"}, {"beta"}, {"gamma"}, {"delta"}};
  std::vector<ListMove> moves_;
  int finishes_ = 0;
  int gaps_this_frame_ = 0;
  std::string gap_copy_of_;
  bool drawn_ = true;
};

TEST_F(ReorderableListTest, DraggingTheLastRowAboveTheFirstMovesIt) {
  ui_.frames(2);
  const ImVec2 from = grip_of("delta");
  const ImVec2 to = {from.x, row_top_of("alpha").y - 2};
  ui_.drag(from, to, 6);
  ui_.frames(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"delta", "alpha", "beta", "gamma"}));
  EXPECT_EQ(finishes_, 1);
  ASSERT_FALSE(moves_.empty());
  // Each reported move fits the list, and the last one is the finish's.
  for (const ListMove& m : moves_) EXPECT_TRUE(move_fits(m, items_.size()));
  // No gap once the drag is over.
  EXPECT_EQ(gaps_this_frame_, 0);
}

TEST_F(ReorderableListTest, RowsShowTheirNewOrderWhileTheDragGoesOn) {
  ui_.frames(2);
  const ImVec2 from = grip_of("alpha");
  // One pixel under gamma's grip is past both beta and gamma, so alpha should go from index 0 to
  // index 2.
  const float below_gamma = ui_.find("gamma", "drag_handle")->max.y + 1;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = from;
  // A frame with the pointer at rest on the grip comes before the press, so that the press begins
  // on the grip.
  ui_.frame();
  io.MouseDown[ImGuiMouseButton_Left] = true;
  ui_.frame();
  for (int i = 1; i <= 8; ++i) {
    io.MousePos = {from.x, from.y + (below_gamma - from.y) * static_cast<float>(i) / 8};
    ui_.frame();
    // One gap at most, filled with a copy of the target row.
    EXPECT_LE(gaps_this_frame_, 1);
  }
  ui_.frames(2);
  EXPECT_EQ(names(), (std::vector<std::string>{"beta", "gamma", "alpha", "delta"}));
  EXPECT_EQ(finishes_, 0);
  EXPECT_EQ(gaps_this_frame_, 1);
  // Alpha now sits at index 2 with delta right after it, and the gap copies delta. This name is
  // not reset each frame, so it means something only together with a gap count of 1.
  EXPECT_EQ(gap_copy_of_, "delta");
  io.MouseDown[ImGuiMouseButton_Left] = false;
  ui_.frame();
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"beta", "gamma", "alpha", "delta"}));
}

TEST_F(ReorderableListTest, ReleasingOnItsOwnPlaceFinishesWithoutAChange) {
  ui_.frames(2);
  const ImVec2 from = grip_of("beta");
  ui_.drag(from, {from.x + 30, from.y + 1}, 4);
  EXPECT_EQ(finishes_, 1);
  ASSERT_FALSE(moves_.empty());
  EXPECT_EQ(moves_.back().from, 1u);
  // The finish still reports a move; here it leads from index 1 back to index 1, so applying it
  // leaves the list as it was.
  EXPECT_EQ(moved_position(moves_.back()), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
}

TEST_F(ReorderableListTest, AReleaseWhileTheListIsNotDrawnDropsTheDrag) {
  ui_.frames(2);
  const ImVec2 from = grip_of("alpha");
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = from;
  ui_.frame();
  io.MouseDown[ImGuiMouseButton_Left] = true;
  ui_.frame();
  io.MousePos = {from.x, from.y + 10};
  ui_.frames(2);
  // The list is hidden before the button goes up, so the release happens in frames where the list
  // is not called.
  drawn_ = false;
  io.MouseDown[ImGuiMouseButton_Left] = false;
  ui_.frames(2);
  drawn_ = true;
  // Moves reported before the list was hidden are allowed; the count is taken here so that only
  // those after its return would fail the test.
  const std::size_t moves_before = moves_.size();
  ui_.frames(2);
  EXPECT_EQ(finishes_, 0);
  EXPECT_EQ(moves_.size(), moves_before);
  EXPECT_EQ(gaps_this_frame_, 0);
  // The next press on a checkbox is a plain click again.
  ASSERT_TRUE(ui_.click("gamma", "checkbox"));
  EXPECT_FALSE(items_[2].on);
}

TEST_F(ReorderableListTest, ACheckboxClickNeverStartsADrag) {
  ui_.frames(2);
  const WidgetRecord* box = ui_.find("beta", "checkbox");
  ASSERT_NE(box, nullptr);
  // Pressing on the checkbox and moving away is not a drag of the row.
  ui_.drag(box->center(), {box->center().x, box->center().y + 60}, 4);
  ui_.frames(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
  EXPECT_EQ(finishes_, 0);
  EXPECT_TRUE(moves_.empty());
  ASSERT_TRUE(ui_.click("beta", "checkbox"));
  // Items start ticked, so one click must leave beta unticked; had the drag above toggled it as
  // well, it would be ticked again.
  EXPECT_FALSE(items_[1].on);
}

}  // namespace reorderable_list_test
}  // namespace quorvil::ui
