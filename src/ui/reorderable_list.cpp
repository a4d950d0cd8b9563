// Index: state, gaps, rows, grip, end.
#include "ui/reorderable_list.h"

#include <imgui_internal.h>

#include <string>

#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

// Keys of the drag state in the window's storage, under the list's id.
enum Key : int {
  kDragging,
  kDragged,
  kHasTarget,
  kTargetIdentity,
  kTargetPosition,
  kTargetSide,
  kAtOwnPlace,
  kGrabOffset,
  kRowHeight,
  kKeyCount,
};

// The list's id seeds the hash, so two lists in one window keep their drag states apart.
ImGuiID key_of(ImGuiID list, Key key) {
  const int k = static_cast<int>(key);
  return ImHashData(&k, sizeof k, list);
}

// Points per second the surrounding area scrolls while the pointer is past its edge.
constexpr float kScrollSpeed = 600.0f;

ImFont* icon_font() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->fonts().get(FontRole::Icon) : nullptr;
}

}  // namespace

// [SECTION] state

ReorderableList::ReorderableList(const char* id_salt) {
  // This id stays pushed until the destructor pops it, so everything the caller draws in between
  // is scoped under the salt.
  ImGui::PushID(id_salt);
  id_ = ImGui::GetID("##reorderable_list");
  // Taken once, while the list's own window is current. The floating row is drawn in another
  // window, whose storage is a different one.
  storage_ = ImGui::GetStateStorage();
  state_ = load();
}

ReorderableList::~ReorderableList() {
  // A caller that left without end() still gets the drag state advanced; only the outcome is lost.
  if (!ended_) end();
  ImGui::PopID();
}

ReorderableList::State ReorderableList::load() const {
  State s;
  s.dragging = storage_->GetInt(key_of(id_, kDragging), 0) != 0;
  // With no drag stored the other entries are not read, so the defaults stand.
  if (!s.dragging) return s;
  s.dragged = static_cast<std::uint32_t>(storage_->GetInt(key_of(id_, kDragged), 0));
  s.has_target = storage_->GetInt(key_of(id_, kHasTarget), 0) != 0;
  s.target.identity = static_cast<std::uint32_t>(storage_->GetInt(key_of(id_, kTargetIdentity)));
  s.target.position = static_cast<std::size_t>(storage_->GetInt(key_of(id_, kTargetPosition), 0));
  s.target.side =
      storage_->GetInt(key_of(id_, kTargetSide), 0) == 0 ? GapSide::Before : GapSide::After;
  s.at_own_place = storage_->GetInt(key_of(id_, kAtOwnPlace), 0) != 0;
  s.grab_offset = storage_->GetFloat(key_of(id_, kGrabOffset), 0);
  s.row_height = storage_->GetFloat(key_of(id_, kRowHeight), 0);
  return s;
}

void ReorderableList::store(const State& s) const {
  storage_->SetInt(key_of(id_, kDragging), s.dragging ? 1 : 0);
  storage_->SetInt(key_of(id_, kDragged), static_cast<int>(s.dragged));
  storage_->SetInt(key_of(id_, kHasTarget), s.has_target ? 1 : 0);
  storage_->SetInt(key_of(id_, kTargetIdentity), static_cast<int>(s.target.identity));
  storage_->SetInt(key_of(id_, kTargetPosition), static_cast<int>(s.target.position));
  storage_->SetInt(key_of(id_, kTargetSide), s.target.side == GapSide::Before ? 0 : 1);
  storage_->SetInt(key_of(id_, kAtOwnPlace), s.at_own_place ? 1 : 0);
  storage_->SetFloat(key_of(id_, kGrabOffset), s.grab_offset);
  storage_->SetFloat(key_of(id_, kRowHeight), s.row_height);
}

// [SECTION] gaps

bool ReorderableList::begin_gap(std::uint32_t identity, GapSide side) {
  // The target is the one end() stored in the previous frame, so the gap follows the pointer one
  // frame later.
  if (!state_.dragging || !state_.has_target || in_floating_) return false;
  if (state_.target.identity != identity || state_.target.side != side) return false;
  gap_top_ = ImGui::GetCursorScreenPos().y;
  ImGui::BeginGroup();
  ImGui::BeginGroup();
  return true;
}

void ReorderableList::end_gap() {
  {
    // Without the spacing after the stand-in, its height is measured exactly and the
    // gap can be made up to the dragged row's height.
    StyleVarGuard no_spacing(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
    ImGui::EndGroup();
    const float drawn = ImGui::GetCursorScreenPos().y - gap_top_;
    if (drawn < state_.row_height) ImGui::Dummy({1, state_.row_height - drawn});
  }
  // Closed after the style guard has gone, so the normal spacing separates the gap from the next
  // row.
  ImGui::EndGroup();
}

// [SECTION] rows

void ReorderableList::row(std::size_t position, std::uint32_t identity,
                          const std::function<void()>& draw) {
  // The dragged row is not added to `rows_`, so it can never be its own drop target. Should an
  // identity occur twice, only the first such row floats and the other stays in the flow.
  if (state_.dragging && identity == state_.dragged && !dragged_position_) {
    dragged_position_ = position;
    draw_floating(draw);
    return;
  }
  grip_pulled_ = false;
  {
    // The id comes from the identity and not the position, so a row's widgets keep their ids when
    // the caller moves it.
    IdGuard id(static_cast<int>(identity));
    GroupGuard group;
    draw();
  }
  // The group has just closed, so the last item is the whole row and not its last widget.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  rows_.push_back({identity, position, min.y, max.y});
  if (grip_pulled_ && !state_.dragging && !started_) {
    started_ = true;
    started_identity_ = identity;
    dragged_position_ = position;
    // With a row from 100 to 124 and the pointer at 110, the offset is 10 and the height 24. Once
    // the pointer is at 150, draw_floating() puts the row's top at 140.
    state_.grab_offset = ImGui::GetIO().MousePos.y - min.y;
    state_.row_height = max.y - min.y;
  }
}

void ReorderableList::draw_floating(const std::function<void()>& draw) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float top = ImGui::GetIO().MousePos.y - state_.grab_offset;
  // Content starts inside the window's padding; taking the padding off puts the content itself at
  // the list's left edge and the computed top.
  ImGui::SetNextWindowPos({at.x - style.WindowPadding.x, top - style.WindowPadding.y});
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoDecoration |
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  WindowGuard window("##reorderable_list_drag", nullptr, kFlags);
  in_floating_ = true;
  draw();
  in_floating_ = false;
}

// [SECTION] grip

void ReorderableList::grip(char16_t glyph, std::string_view name) {
  // The floating copy shows a bare glyph, so it can neither be pulled nor be recorded as a second
  // handle.
  if (in_floating_) {
    icon_label(glyph);
    return;
  }
  const std::string label = icon_text(glyph) + "##grip";
  {
    FontGuard font(icon_font());
    StyleColorGuard colours(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::Button(label.c_str());
  }
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record_last_item("drag_handle", name);
  }
  // The active state counts too, because the pointer may leave the grip while the button is held.
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // Dragging is reported only past ImGui's movement threshold, so a plain click on the grip starts
  // nothing. The active check leaves out drags that began elsewhere and merely cross the grip.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) grip_pulled_ = true;
}

// [SECTION] end

ReorderOutcome ReorderableList::end() {
  ReorderOutcome out;
  if (ended_) return out;
  ended_ = true;
  if (started_) {
    // The drag begins at the row's own place: nothing moves until the pointer does.
    state_.dragging = true;
    state_.dragged = started_identity_;
    std::size_t index = 0;
    while (index < rows_.size() && rows_[index].identity != started_identity_) ++index;
    // The row was still drawn in the flow in this frame, so it is found in `rows_`. Without a
    // target of its own no gap opens until the pointer finds one.
    const std::optional<DropTarget> own = own_place_target(rows_, index);
    state_.has_target = own.has_value();
    if (own) state_.target = *own;
    state_.at_own_place = true;
    store(state_);
    return out;
  }
  if (!state_.dragging) return out;

  const ImGuiIO& io = ImGui::GetIO();
  // The mouse button is asked and not the grip, since the floating copy has no button that could
  // stay active. In the release frame the button is already up, so both states are needed below.
  const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  if (!dragged_position_ || (!released && !ImGui::IsMouseDown(ImGuiMouseButton_Left))) {
    // The row is gone, or the release happened while the list was not drawn.
    store(State{});
    return out;
  }
  const std::size_t from = *dragged_position_;
  const std::optional<DropTarget> target = drop_target_at(rows_, io.MousePos.y);
  // The position is left out of the comparison: it may shift once the caller has applied a move,
  // while the neighbour and the side stay the same.
  const bool same_target = target && state_.has_target &&
                           target->identity == state_.target.identity &&
                           target->side == state_.target.side;
  if (released) {
    out.finished = true;
    // A row at position 3 that never left its place gives {3, 3}, which changes nothing. After the
    // first change of target `at_own_place` is false, and the release reports the drop position
    // again.
    out.move = !target || (same_target && state_.at_own_place)
                   ? ListMove{from, from}
                   : ListMove{from, drop_position(*target)};
    store(State{});
    return out;
  }
  // A move is reported only when the target changes. With no target under the pointer the last one
  // is kept, and its gap stays open.
  if (target && !same_target) {
    state_.target = *target;
    state_.has_target = true;
    state_.at_own_place = false;
    out.move = ListMove{from, drop_position(*target)};
  }
  scroll_towards_pointer();
  store(state_);
  return out;
}

void ReorderableList::scroll_towards_pointer() const {
  const ImGuiIO& io = ImGui::GetIO();
  const float top = ImGui::GetWindowPos().y;
  const float bottom = top + ImGui::GetWindowHeight();
  // Scaled by the frame time, so the speed does not depend on the frame rate: a frame of 0.02 s
  // scrolls by 12.
  const float step = kScrollSpeed * io.DeltaTime;
  if (io.MousePos.y < top) {
    ImGui::SetScrollY(ImGui::GetScrollY() - step);
  } else if (io.MousePos.y > bottom) {
    ImGui::SetScrollY(ImGui::GetScrollY() + step);
  }
}

}  // namespace quorvil::ui
