/*
 * Shows a small centred window with the product name, the running version and the outcome of one
 * update check. The menu entry starts the check and sets the placement and the open flag; until
 * both are set, the per-frame draw returns at once. The check's reply is polled while the body is
 * drawn, so its line appears on the first frame that finds a reply.
 */
#include "app/about_view.h"

#include <imgui.h>

#include <string>

#include "model/version.h"
#include "ui/floating_window.h"
#include "ui/imgui_guard.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/update_offer.h"

namespace quorvil {

void AboutView::open_from_menu(UpdateCheckService* service, const std::optional<Uuid>& device_id,
                               OnUpdate on_update) {
  // One check per run: a later "About" shows what the first one found.
  if (!update_check.started() && service != nullptr) {
    // With no service nothing counts as started, so a later call that has one can still start the
    // check.
    update_check = UpdateCheckResult(service->check_for_update(std::move(on_update), device_id));
  }
  window_pos = ui::centered_rect(400, 100);
  open = true;
}

void AboutView::draw(std::string_view own_version, const std::function<void()>& open_download) {
  if (!window_pos || !open) return;
  // The placement's size is the content area's: add the frame around it.
  const ImGuiStyle& style = ImGui::GetStyle();
  // For a content area of 400 by 100, a padding of 8 and a title bar 20 high give an outer size of
  // 416 by 136.
  const ui::Placement first{
      {window_pos->size.x + style.WindowPadding.x * 2,
       window_pos->size.y + style.WindowPadding.y * 2 + ImGui::GetFrameHeight()},
      window_pos->pos};
  ui::place_floating_window("About", first);
  ui::WindowGuard window("About", &open,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_HorizontalScrollbar);
  // Closing here takes effect on the next frame; this one still draws the body.
  if (window && ui::escape_pressed_in_window()) open = false;
  if (window) about_window_body(own_version, open_download);
}

void AboutView::about_window_body(std::string_view own_version,
                                  const std::function<void()>& open_download) {
  {
    const std::string_view name = "Quorvil";
    ui::FontGuard heading(ui::UiHost::current() != nullptr
                              ? ui::UiHost::current()->fonts().get(ui::FontRole::Heading)
                              : nullptr);
    // Measured while the heading font is pushed, since the width depends on it. The enclosing
    // block ends before the version line, which goes back to the normal font.
    detail::center_next_item(ImGui::CalcTextSize(name.data(), name.data() + name.size()).x);
    ui::heading(name);
  }
  ImGui::Dummy({0, ui::pt(5)});
  detail::centered_text("Version: " + std::string(own_version));
  if (const UpdateCheckResponse* reply = update_check.reply()) {
    // True when the reply names a newer version than the running one. The version text comes from
    // the reply, so its length is capped before it is shown.
    if (compare_versions(reply->current, own_version)) {
      const std::string link =
          "Download version: " + bounded_text(reply->current, kReplyVersionShownBytes);
      detail::center_next_item(ImGui::CalcTextSize(link.c_str()).x);
      if (ui::link(link) && open_download) open_download();
    } else {
      detail::centered_text("Quorvil is up to date");
    }
  }
  ImGui::Dummy({0, ui::pt(10)});
  detail::centered_text(kLegalNotice);
  // The body takes the room left, so the window keeps its full size.
  const ImVec2 rest = ImGui::GetContentRegionAvail();
  if (rest.x > 0 && rest.y > 0) ImGui::Dummy(rest);
}

}  // namespace quorvil
