// Index: UpdateCheckResult, Centred drawing, The notice.
#include "app/update_notice.h"

#include <imgui.h>

#include <string>

#include "ui/floating_window.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "view/update_offer.h"

namespace quorvil {

// [SECTION] UpdateCheckResult

const UpdateCheckResponse* UpdateCheckResult::reply() {
  if (started_ && !finished_) {
    Result<std::optional<Result<UpdateCheckResponse>>> polled = promise_.poll();
    if (!polled) {
      finished_ = true;  // the task ended without a result
    } else if (polled->has_value()) {
      finished_ = true;
      if (Result<UpdateCheckResponse>& answer = **polled; answer)
        reply_ = std::move(answer).value();
    }
  }
  return reply_ ? &*reply_ : nullptr;
}

// [SECTION] Centred drawing

namespace detail {

void center_next_item(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centered_text(std::string_view text) {
  center_next_item(ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
  ui::text(text);
}

}  // namespace detail

// [SECTION] The notice

void draw_update_notice(UpdateNotifier& notifier, AppConfig& settings, std::string_view own_version,
                        const std::function<void()>& open_download) {
  if (!notifier.open) return;
  const UpdateCheckResponse* reply = notifier.update_check.reply();
  if (reply == nullptr || !update_offered(reply->current, settings, own_version)) return;

  const ui::Placement place = ui::centered_rect(300, 80);
  // 80 points are too few for a message above the link: the first height
  // fits the content instead, so the buttons are never cut off.
  ui::place_floating_window("New version available", {{place.size.x, 0}, place.pos});
  bool open = true;
  bool skip = false;
  bool later = false;
  {
    ui::WindowGuard window("New version available", &open);
    if (window) {
      // Keeps the content as wide as the window.
      ImGui::Dummy({ui::pt(300), ui::pt(2)});
      if (reply->msg) detail::centered_text(bounded_text(*reply->msg, kReplyMessageShownBytes));
      const std::string link =
          "Download version: " + bounded_text(reply->current, kReplyVersionShownBytes);
      detail::center_next_item(ImGui::CalcTextSize(link.c_str()).x);
      if (ui::link(link) && open_download) open_download();
      {
        ImGui::SetWindowFontScale(0.85f);
        detail::centered_text("(Your current version is: " + std::string(own_version) + ")");
        ImGui::SetWindowFontScale(1.0f);
      }
      ImGui::Dummy({0, ui::pt(5)});

      // Right to left: "Skip this version" at the right edge, "Remind me later" before it.
      const ImGuiStyle& style = ImGui::GetStyle();
      const float skip_w = ImGui::CalcTextSize("Skip this version").x + style.FramePadding.x * 2;
      const float later_w = ImGui::CalcTextSize("Remind me later").x + style.FramePadding.x * 2;
      const float avail = ImGui::GetContentRegionAvail().x;
      const float start = avail - skip_w - style.ItemSpacing.x - later_w;
      if (start > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + start);
      later = ui::button("Remind me later");
      ImGui::SameLine();
      skip = ui::button("Skip this version");
    }
  }
  if (skip) skip_version(settings, reply->current);
  if (skip || later || !open) notifier.open = false;
}

}  // namespace quorvil
