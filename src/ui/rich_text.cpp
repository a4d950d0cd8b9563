/*
 * Flattens styled lines into one string, or draws them run by run as ImGui text items joined
 * without spacing, each with its own font, scale and colour.
 */
#include "ui/rich_text.h"

#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {

std::string plain_text(const RichText& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0) out += '\n';
    for (const TextRun& run : text[i].runs) out += run.text;
  }
  return out;
}

void draw_rich_text(const RichText& text) {
  const UiHost* host = UiHost::current();
  for (const RichLine& line : text) {
    // The indent is an empty item, which is why the first run of an indented line also needs
    // SameLine.
    if (line.indent > 0) ImGui::Dummy({pt(line.indent), 0});
    bool first = true;
    for (const TextRun& run : line.runs) {
      if (!first || line.indent > 0) ImGui::SameLine(0, 0);
      first = false;
      ImFont* font = host != nullptr ? host->fonts().get(run.font) : nullptr;
      FontGuard f(font);
      // A size other than the font's own scales the font for this run only.
      const float natural = FontSet::points(run.font);
      const float scale = run.size > 0 ? run.size / natural : 1.0f;
      if (scale != 1.0f) ImGui::SetWindowFontScale(scale);
      StyleColorGuard c;
      if (run.color) c.push(ImGuiCol_Text, *run.color);
      ImGui::TextUnformatted(run.text.data(), run.text.data() + run.text.size());
      // The scale belongs to the window and would otherwise carry over to later text.
      if (scale != 1.0f) ImGui::SetWindowFontScale(1.0f);
    }
    // Without runs nothing has been drawn that would end the line.
    if (line.runs.empty()) ImGui::NewLine();
  }
}

}  // namespace quorvil::ui
