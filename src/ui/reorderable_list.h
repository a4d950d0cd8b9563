// A list whose rows the user reorders by dragging them by a grip.
//
// Index: Gaps, Rows, End.
//
// The list draws nothing of a row itself: the caller draws each row and puts the grip
// in it with `grip`; a drag starts only there, so the row's other widgets (a checkbox,
// a text field) keep working. The list never reorders anything either: it reports
// moves (list_reorder.h) that the caller applies to its own rows, so the rows are
// shown in their new order while the drag goes on.
//
// While a row is dragged it leaves the flow and follows the pointer (drawn again by
// its own draw function, inert, above everything), and a gap of its size opens next
// to the row it would land by. The caller fills the gap: `begin_gap` is asked before
// and after every row and answers true once, for the target row on the gap's side.
//
//   ReorderableList list("colcfg");
//   for (each listed row r at position p) {
//     if (list.begin_gap(id(r), GapSide::Before)) { draw_copy(r); list.end_gap(); }
//     list.row(p, id(r), [&] { list.grip(icon::kDragHandle, r.name); draw(r); });
//     if (list.begin_gap(id(r), GapSide::After)) { draw_copy(r); list.end_gap(); }
//   }
//   ReorderOutcome out = list.end();
//
// The drag state lives in the current window's state storage under the list's id,
// so it survives between frames without the caller keeping it. A drag ends with the
// release of the pointer (a last move and `finished`); a list that finds the pointer
// up without having seen the release (it was not drawn then) drops the drag and
// reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "view/list_reorder.h"

namespace quorvil::ui {

struct ReorderOutcome {
  std::optional<ListMove> move;  // apply it now: in every frame the target changes, and last
  bool finished = false;         // the pointer was let go this frame: the drag is over
};

class ReorderableList {
 public:
  explicit ReorderableList(const char* id_salt);
  ~ReorderableList();
  ReorderableList(const ReorderableList&) = delete;
  ReorderableList& operator=(const ReorderableList&) = delete;

  // [SECTION] Gaps

  // True when the gap of the dragged row opens next to row `identity` on `side` in this
  // frame: the caller draws its stand-in and calls end_gap(). The gap is at least the
  // dragged row's height.
  bool begin_gap(std::uint32_t identity, GapSide side);
  void end_gap();

  // [SECTION] Rows

  // One listed row at `position` (counting the rows the caller leaves out). `draw`
  // draws its content once in place, or, for the dragged row, under the pointer.
  void row(std::size_t position, std::uint32_t identity, const std::function<void()>& draw);

  // The row's grip, a glyph of the icon font; called inside a row's `draw`. `name`
  // labels it for the widget registry (the row's name).
  void grip(char16_t glyph, std::string_view name);

  // [SECTION] End

  // The outcome of this frame. Call it once, after the last row.
  ReorderOutcome end();

  bool dragging() const { return state_.dragging; }

 private:
  struct State {
    bool dragging = false;
    std::uint32_t dragged = 0;
    bool has_target = false;
    DropTarget target;
    bool at_own_place = false;  // the target is where the drag started
    float grab_offset = 0;      // pointer y - row top when the drag started
    float row_height = 0;
  };
  State load() const;
  void store(const State& state) const;
  void draw_floating(const std::function<void()>& draw);
  void scroll_towards_pointer() const;

  ImGuiID id_ = 0;
  ImGuiStorage* storage_ = nullptr;
  State state_;
  std::vector<RowSpan> rows_;  // rows drawn in the flow this frame
  bool in_floating_ = false;   // drawing the dragged row under the pointer
  bool grip_pulled_ = false;   // the current row's grip was dragged this frame
  bool started_ = false;       // a drag started this frame, on `started_identity_`
  std::uint32_t started_identity_ = 0;
  std::optional<std::size_t> dragged_position_;  // where the dragged row is this frame
  float gap_top_ = 0;
  bool ended_ = false;
};

}  // namespace quorvil::ui
