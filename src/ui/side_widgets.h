// Widgets the side panel's lists share. Names of namespaces, pods and contexts
// come from the cluster: they may hold "##" or "%", so no widget here takes such
// a name as an ImGui label or format; the caller pushes a stable id and the name
// is drawn as plain text.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace quorvil::ui {

// A one-line text field bound to `value`, showing `hint` while empty, `width` pixels
// wide (the rest of the row when 0 or less). True when the text changed. The driver
// finds it as a "text_field" under its hint.
bool text_field(const char* id, std::string& value, const char* hint, float width = 0.0f);

// A check box followed by `text`; a click on the text toggles the box as well. The
// driver finds it as a "checkbox" under `text`. True when the tick changed.
bool tick_with_text(bool& value, std::string_view text);

// A selectable entry of a drop-down showing `text`.
bool entry_selectable(std::string_view text, bool selected);

// `text` centred in the rest of the current window.
void centered_text(std::string_view text);

// `text` wrapped at the right edge of the current window's content, found as "text".
void wrapped_text(std::string_view text);

// What went wrong and why, where a list would stand: `title` in the error colour, then
// `reason` (an error's text, drawn as plain text) and `hint` (what the user can do),
// each wrapped to the pane's width and found as "text". Empty parts are left out.
void problem_note(std::string_view title, std::string_view reason, std::string_view hint = {});

// A turning arc around `centre`; asks for the next frame. The driver finds it as a
// "spinner" under `label`.
void spinner_at(ImVec2 centre, float radius, std::string_view label);

// A turning arc centred in the rest of the current window, found as "Loading".
void busy_spinner();

// Records the last item for the headless driver under `label`, kept whole.
void record_item(std::string_view kind, std::string_view label, bool active = false);

}  // namespace quorvil::ui
