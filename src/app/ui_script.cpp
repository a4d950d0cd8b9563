// Index: parse_ui_script, UiScriptPlayer.
#include "app/ui_script.h"

#include <charconv>

namespace quorvil {

// [SECTION] parse_ui_script

Result<std::vector<UiScriptStep>> parse_ui_script(std::string_view text) {
  std::vector<UiScriptStep> steps;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest is the last line; with one, the text is then empty and the
    // loop ends without an extra step.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    // Cuts the text before the next space off the front of `line`. Only one space is consumed, so
    // two in a row make the next word empty.
    const auto word = [&line]() {
      const std::size_t space = line.find(' ');
      std::string_view w = line.substr(0, space);
      line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
      return w;
    };
    UiScriptStep step;
    step.line = line_number;
    const std::string_view action = word();
    if (action == "click") {
      step.action = UiScriptStep::Action::Click;
    } else if (action == "wait") {
      step.action = UiScriptStep::Action::Wait;
    } else if (action == "count") {
      step.action = UiScriptStep::Action::Count;
    } else {
      return Error("UI script line " + std::to_string(line_number) +
                   ": the action must be click, wait or count");
    }
    // The kind must be taken before the label, which is whatever remains: "click button Save as"
    // gives kind "button" and label "Save as".
    step.kind = std::string(word());
    step.label = std::string(line);
    if (step.kind.empty() || step.label.empty()) {
      return Error("UI script line " + std::to_string(line_number) +
                   ": a step needs a widget kind and a label");
    }
    if (step.action == UiScriptStep::Action::Count) {
      // The number has to fill the whole label: "3x", "-1" and a value too large for the count are
      // all errors.
      const auto [end_of_number, ec] =
          std::from_chars(step.label.data(), step.label.data() + step.label.size(), step.count);
      if (ec != std::errc() || end_of_number != step.label.data() + step.label.size()) {
        return Error("UI script line " + std::to_string(line_number) + ": count needs a number");
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// [SECTION] UiScriptPlayer

void UiScriptPlayer::before_frame(ImGuiIO& io, const ui::WidgetRegistry& registry) {
  if (done()) return;
  const UiScriptStep& step = steps_[next_];
  switch (phase_) {
    case Phase::Find: {
      if (step.action == UiScriptStep::Action::Count) {
        std::size_t seen = 0;
        for (const ui::WidgetRecord& r : registry.last_frame()) seen += r.kind == step.kind ? 1 : 0;
        // At most one step is finished per call, and a count of 0 passes at once.
        if (seen >= step.count) ++next_;
        return;
      }
      const ui::WidgetRecord* widget = registry.find(step.label, step.kind);
      // The step stays current, so the lookup is repeated on the next call.
      if (widget == nullptr) return;
      if (step.action == UiScriptStep::Action::Wait) {
        ++next_;
        return;
      }
      // Kept for the next two phases, which don't look the widget up again: press and release land
      // on the same point even if it moves meanwhile.
      target_ = widget->center();
      io.MousePos = target_;
      phase_ = Phase::Press;
      return;
    }
    case Phase::Press:
      io.MousePos = target_;
      io.MouseDown[ImGuiMouseButton_Left] = true;
      phase_ = Phase::Release;
      return;
    case Phase::Release:
      io.MousePos = target_;
      io.MouseDown[ImGuiMouseButton_Left] = false;
      phase_ = Phase::Find;
      // A click counts as done only once the button is up, so done() can't turn true with it still
      // held.
      ++next_;
      return;
  }
}

}  // namespace quorvil
