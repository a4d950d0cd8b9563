// Scoped pairs for Dear ImGui: every Begin has its End and every Push its Pop,
// also on early returns. The ImGui library we link aborts the program on a
// missing End or Pop, so drawing code opens these only through the guards here.
//
// Index: Windows, Pushes, Popup padding, Conditional guards.
//
// Begin and BeginChild always need their End; BeginMenu, BeginPopup,
// BeginCombo, BeginTable and the others only when they returned true: the
// conditional guards end only then. Test a guard with `if (guard)`.
//
// Tooltips, menus, popups and combo lists begin with the style's popup padding,
// whatever padding the pane that opens them draws with.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>

namespace quorvil::ui {

// [SECTION] Windows

class WindowGuard {
 public:
  // An empty name would abort; it stands for "###unnamed" instead.
  WindowGuard(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
      : visible_(
            ImGui::Begin(name != nullptr && *name != '\0' ? name : "###unnamed", open, flags)) {}
  WindowGuard(const std::string& name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
      : WindowGuard(name.c_str(), open, flags) {}
  ~WindowGuard() { ImGui::End(); }
  WindowGuard(const WindowGuard&) = delete;
  WindowGuard& operator=(const WindowGuard&) = delete;
  explicit operator bool() const { return visible_; }

 private:
  bool visible_;
};

class ChildGuard {
 public:
  ChildGuard(const char* id, ImVec2 size = {0, 0}, bool border = false, ImGuiWindowFlags flags = 0)
      : visible_(ImGui::BeginChild(id != nullptr && *id != '\0' ? id : "##child", size, border,
                                   flags)) {}
  ChildGuard(ImGuiID id, ImVec2 size = {0, 0}, bool border = false, ImGuiWindowFlags flags = 0)
      : visible_(ImGui::BeginChild(id, size, border, flags)) {}
  ~ChildGuard() { ImGui::EndChild(); }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  explicit operator bool() const { return visible_; }

 private:
  bool visible_;
};

// [SECTION] Pushes

class IdGuard {
 public:
  explicit IdGuard(const char* id) { ImGui::PushID(id); }
  explicit IdGuard(const std::string& id) { ImGui::PushID(id.data(), id.data() + id.size()); }
  explicit IdGuard(int id) { ImGui::PushID(id); }
  explicit IdGuard(const void* id) { ImGui::PushID(id); }
  // A 64-bit key (a line id, a view id) as two halves, so that no bit is lost.
  explicit IdGuard(std::uint64_t id) {
    ImGui::PushID(static_cast<int>(id >> 32));
    ImGui::PushID(static_cast<int>(id & 0xffffffffu));
    pops_ = 2;
  }
  ~IdGuard() {
    for (int i = 0; i < pops_; ++i) ImGui::PopID();
  }
  IdGuard(const IdGuard&) = delete;
  IdGuard& operator=(const IdGuard&) = delete;

 private:
  int pops_ = 1;
};

class StyleColorGuard {
 public:
  StyleColorGuard() = default;
  StyleColorGuard(ImGuiCol idx, ImU32 col) { push(idx, col); }
  StyleColorGuard(ImGuiCol idx, const ImVec4& col) { push(idx, col); }
  ~StyleColorGuard() {
    if (count_ > 0) ImGui::PopStyleColor(count_);
  }
  StyleColorGuard(const StyleColorGuard&) = delete;
  StyleColorGuard& operator=(const StyleColorGuard&) = delete;
  StyleColorGuard& push(ImGuiCol idx, ImU32 col) {
    ImGui::PushStyleColor(idx, col);
    ++count_;
    return *this;
  }
  StyleColorGuard& push(ImGuiCol idx, const ImVec4& col) {
    ImGui::PushStyleColor(idx, col);
    ++count_;
    return *this;
  }

 private:
  int count_ = 0;
};

class StyleVarGuard {
 public:
  StyleVarGuard() = default;
  StyleVarGuard(ImGuiStyleVar idx, float v) { push(idx, v); }
  StyleVarGuard(ImGuiStyleVar idx, ImVec2 v) { push(idx, v); }
  ~StyleVarGuard() {
    if (count_ > 0) ImGui::PopStyleVar(count_);
  }
  StyleVarGuard(const StyleVarGuard&) = delete;
  StyleVarGuard& operator=(const StyleVarGuard&) = delete;
  StyleVarGuard& push(ImGuiStyleVar idx, float v) {
    ImGui::PushStyleVar(idx, v);
    ++count_;
    return *this;
  }
  StyleVarGuard& push(ImGuiStyleVar idx, ImVec2 v) {
    ImGui::PushStyleVar(idx, v);
    ++count_;
    return *this;
  }

 private:
  int count_ = 0;
};

// A null font pushes the current one, so the pop always matches.
class FontGuard {
 public:
  explicit FontGuard(ImFont* font) { ImGui::PushFont(font != nullptr ? font : ImGui::GetFont()); }
  ~FontGuard() { ImGui::PopFont(); }
  FontGuard(const FontGuard&) = delete;
  FontGuard& operator=(const FontGuard&) = delete;
};

class ClipRectGuard {
 public:
  ClipRectGuard(ImVec2 min, ImVec2 max, bool intersect = true) {
    ImGui::PushClipRect(min, max, intersect);
  }
  ~ClipRectGuard() { ImGui::PopClipRect(); }
  ClipRectGuard(const ClipRectGuard&) = delete;
  ClipRectGuard& operator=(const ClipRectGuard&) = delete;
};

class ItemWidthGuard {
 public:
  explicit ItemWidthGuard(float width) { ImGui::PushItemWidth(width); }
  ~ItemWidthGuard() { ImGui::PopItemWidth(); }
  ItemWidthGuard(const ItemWidthGuard&) = delete;
  ItemWidthGuard& operator=(const ItemWidthGuard&) = delete;
};

class TextWrapGuard {
 public:
  explicit TextWrapGuard(float wrap_x = 0.0f) { ImGui::PushTextWrapPos(wrap_x); }
  ~TextWrapGuard() { ImGui::PopTextWrapPos(); }
  TextWrapGuard(const TextWrapGuard&) = delete;
  TextWrapGuard& operator=(const TextWrapGuard&) = delete;
};

class IndentGuard {
 public:
  explicit IndentGuard(float width = 0.0f) : width_(width) { ImGui::Indent(width_); }
  ~IndentGuard() { ImGui::Unindent(width_); }
  IndentGuard(const IndentGuard&) = delete;
  IndentGuard& operator=(const IndentGuard&) = delete;

 private:
  float width_;
};

class GroupGuard {
 public:
  GroupGuard() { ImGui::BeginGroup(); }
  ~GroupGuard() { ImGui::EndGroup(); }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;
};

class DisabledGuard {
 public:
  explicit DisabledGuard(bool disabled = true) { ImGui::BeginDisabled(disabled); }
  ~DisabledGuard() { ImGui::EndDisabled(); }
  DisabledGuard(const DisabledGuard&) = delete;
  DisabledGuard& operator=(const DisabledGuard&) = delete;
};

// [SECTION] Popup padding

// The inner margin of popups, menus, combo lists and tooltips at the current
// zoom (ui/style: kPopupPadding).
ImVec2 popup_padding();

// Calls `begin` (an ImGui Begin* of a popup window) with the popup padding in
// the style: ImGui takes a window's padding from the style when it begins, and
// panes draw with none, so popups opened there would have none either.
template <typename Begin>
auto with_popup_padding(Begin&& begin) {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, popup_padding());
  auto result = begin();
  ImGui::PopStyleVar();
  return result;
}

class TooltipGuard {
 public:
  TooltipGuard() {
    with_popup_padding([] {
      ImGui::BeginTooltip();
      return true;
    });
  }
  ~TooltipGuard() { ImGui::EndTooltip(); }
  TooltipGuard(const TooltipGuard&) = delete;
  TooltipGuard& operator=(const TooltipGuard&) = delete;
};

// [SECTION] Conditional guards
// End only when Begin returned true.

template <void (*End)()>
class ConditionalGuard {
 public:
  explicit ConditionalGuard(bool open) : open_(open) {}
  ~ConditionalGuard() {
    if (open_) End();
  }
  ConditionalGuard(const ConditionalGuard&) = delete;
  ConditionalGuard& operator=(const ConditionalGuard&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

class MenuBarGuard : public ConditionalGuard<&ImGui::EndMenuBar> {
 public:
  MenuBarGuard() : ConditionalGuard(ImGui::BeginMenuBar()) {}
};

class MenuGuard : public ConditionalGuard<&ImGui::EndMenu> {
 public:
  explicit MenuGuard(const char* label, bool enabled = true)
      : ConditionalGuard(with_popup_padding([&] { return ImGui::BeginMenu(label, enabled); })) {}
};

class PopupGuard : public ConditionalGuard<&ImGui::EndPopup> {
 public:
  explicit PopupGuard(const char* id, ImGuiWindowFlags flags = 0)
      : ConditionalGuard(with_popup_padding([&] { return ImGui::BeginPopup(id, flags); })) {}
};

class PopupModalGuard : public ConditionalGuard<&ImGui::EndPopup> {
 public:
  PopupModalGuard(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0)
      : ConditionalGuard(ImGui::BeginPopupModal(name, open, flags)) {}
};

class PopupContextItemGuard : public ConditionalGuard<&ImGui::EndPopup> {
 public:
  explicit PopupContextItemGuard(const char* id = nullptr,
                                 ImGuiPopupFlags flags = ImGuiPopupFlags_MouseButtonRight)
      : ConditionalGuard(
            with_popup_padding([&] { return ImGui::BeginPopupContextItem(id, flags); })) {}
};

class ComboGuard : public ConditionalGuard<&ImGui::EndCombo> {
 public:
  ComboGuard(const char* label, const char* preview, ImGuiComboFlags flags = 0)
      : ConditionalGuard(
            with_popup_padding([&] { return ImGui::BeginCombo(label, preview, flags); })) {}
};

// A table needs 1 to 64 columns: any other count would abort, so it is not begun.
class TableGuard : public ConditionalGuard<&ImGui::EndTable> {
 public:
  TableGuard(const char* id, int columns, ImGuiTableFlags flags = 0, ImVec2 outer_size = {0, 0},
             float inner_width = 0.0f)
      : ConditionalGuard(columns >= 1 && columns <= 64 &&
                         ImGui::BeginTable(id, columns, flags, outer_size, inner_width)) {}
};

class TabBarGuard : public ConditionalGuard<&ImGui::EndTabBar> {
 public:
  explicit TabBarGuard(const char* id, ImGuiTabBarFlags flags = 0)
      : ConditionalGuard(ImGui::BeginTabBar(id, flags)) {}
};

class TabItemGuard : public ConditionalGuard<&ImGui::EndTabItem> {
 public:
  TabItemGuard(const char* label, bool* open = nullptr, ImGuiTabItemFlags flags = 0)
      : ConditionalGuard(ImGui::BeginTabItem(label, open, flags)) {}
};

class ListBoxGuard : public ConditionalGuard<&ImGui::EndListBox> {
 public:
  ListBoxGuard(const char* label, ImVec2 size = {0, 0})
      : ConditionalGuard(ImGui::BeginListBox(label, size)) {}
};

// Always pushes when open (the flag that skips the push is left out on purpose).
class TreeNodeGuard : public ConditionalGuard<&ImGui::TreePop> {
 public:
  explicit TreeNodeGuard(const char* label, ImGuiTreeNodeFlags flags = 0)
      : ConditionalGuard(ImGui::TreeNodeEx(label, flags & ~ImGuiTreeNodeFlags_NoTreePushOnOpen)) {}
};

}  // namespace quorvil::ui
