// A test switch of the window: a short script of pointer clicks by widget label,
// played into the real program (QUORVIL_UI_SCRIPT names the file). Each step waits
// for its widget to be drawn, so a script runs at the program's own pace; the
// window closes when the script is done (QUORVIL_EXIT_AFTER_FRAMES still bounds it).
//
// The script's lines, one step each ("#" starts a comment line):
//   click <kind> <label>   clicks the middle of the widget (three frames: move, down, up)
//   wait <kind> <label>    waits until the widget is drawn
//   count <kind> <n>       waits until at least n widgets of the kind are drawn
// <kind> is the kind our widget wrappers record ("checkbox", "button", ...); <label>
// is the rest of the line.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ui/widget_registry.h"

namespace quorvil {

struct UiScriptStep {
  enum class Action { Click, Wait, Count };
  Action action = Action::Wait;
  std::string kind;
  std::string label;
  std::size_t count = 0;  // of a Count step
  int line = 0;

  bool operator==(const UiScriptStep&) const = default;
};

// An unknown action or a step without kind or label is an error naming its line.
Result<std::vector<UiScriptStep>> parse_ui_script(std::string_view text);

class UiScriptPlayer {
 public:
  explicit UiScriptPlayer(std::vector<UiScriptStep> steps) : steps_(std::move(steps)) {}

  // Between the platform's new frame and ImGui's: moves and presses the pointer
  // for the current step, looking its widget up in the last frame's records.
  void before_frame(ImGuiIO& io, const ui::WidgetRegistry& registry);

  bool done() const { return next_ >= steps_.size(); }
  // The step not yet done, for the record of a script that did not finish.
  const UiScriptStep* current() const { return done() ? nullptr : &steps_[next_]; }

 private:
  enum class Phase { Find, Press, Release };

  std::vector<UiScriptStep> steps_;
  std::size_t next_ = 0;
  Phase phase_ = Phase::Find;
  ImVec2 target_{};
};

}  // namespace quorvil
