// Index: SettingsView, Body.
#include "app/settings_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "sources/kube/proxy_rules.h"
#include "ui/floating_window.h"
#include "ui/imgui_guard.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil {
namespace {

using ui::detail::record;

// A one-line field bound to a string of any length.
void text_field(const char* id, const char* hint, std::string& text, const char* record_as) {
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                           ImGuiInputTextFlags_CallbackResize, ui::string_resize_callback, &text);
  record("text_field", record_as);
}

}  // namespace

// [SECTION] SettingsView

SettingsView::SettingsView(std::shared_ptr<AppConfig> settings)
    : edit(SettingsEdit::from(*settings)), settings_(std::move(settings)) {}

void SettingsView::open_from_menu() {
  window_pos = ui::centered_rect(400, 100);
  open = true;
}

void SettingsView::draw(KeyValueStore* storage, ToastList& toasts) {
  if (!open || !window_pos) return;
  bool close = false;
  bool save_clicked = false;
  // The placement's size is the least size; the first size is the content's.
  ui::place_floating_window("Settings", {{0, 0}, window_pos->pos});
  ImGui::SetNextWindowSizeConstraints(ui::fitted_min_size(window_pos->size), {FLT_MAX, FLT_MAX});
  {
    ui::WindowGuard window("Settings", &open, ImGuiWindowFlags_NoScrollbar);
    // Escape is the title bar's close button: the edits stay for the next opening.
    if (window && ui::escape_pressed_in_window()) open = false;
    if (window) draw_settings_window(edit, close, save_clicked);
  }
  if (close) {
    open = false;
    edit = SettingsEdit::from(*settings_);
  } else if (save_clicked && save(storage, toasts)) {
    open = false;
  }
}

bool SettingsView::save(KeyValueStore* storage, ToastList& toasts) {
  // An address the client cannot use would only fail later, at every load,
  // far from where it was typed: refuse it here, with the window still open.
  if (auto usable = check_proxy_setting(edit.proxy_url); !usable) {
    toasts.error(std::string(kSettingsNotSavedPrefix) + usable.error().message());
    return false;
  }
  edit.store_into(*settings_);
  edit = SettingsEdit::from(*settings_);  // the count as stored
  // Written now rather than at the next periodic save, so that the toast
  // tells the truth about the disk.
  if (storage == nullptr || !save_app_config(*storage, *settings_)) {
    pending_write_.reset();
    toasts.error(kSettingsNotSavedText);
    return true;
  }
  pending_write_ = storage->flush();
  poll_write(storage, toasts);
  return true;
}

bool SettingsView::poll_write(KeyValueStore* storage, ToastList& toasts) {
  if (!pending_write_ || storage == nullptr) return false;
  switch (storage->write_state(*pending_write_)) {
    case StoreWrite::Pending:
      return true;
    case StoreWrite::Written:
      toasts.success(kSettingsSavedText);
      break;
    case StoreWrite::Failed:
      toasts.error(kSettingsNotSavedText);
      break;
  }
  pending_write_.reset();
  return false;
}

// [SECTION] Body

namespace {

void heading_row(const char* title) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ui::heading(title);
}

// A new row with `label` in the first column; the caller draws the value beside it.
void label_row(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::text(label);
  ImGui::TableNextColumn();
}

}  // namespace

void draw_settings_window(SettingsEdit& edit, bool& close, bool& save) {
  {
    ui::StyleVarGuard spacing(ImGuiStyleVar_CellPadding, ImVec2(ui::pt(6), ui::pt(4)));
    ui::TableGuard grid("ProxySettingsGrid", 2, ImGuiTableFlags_SizingFixedFit);
    if (grid) {
      ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);

      heading_row("Proxy configuration");

      label_row("Proxy URL");
      text_field("##proxy_url", "http://<server>:<port>", edit.proxy_url, "Proxy URL");

      label_row("Use proxy");
      ImGui::Checkbox("##use_proxy", &edit.use_proxy);
      record("checkbox", "Use proxy");

      heading_row("Save file configuration");

      label_row("Separator");
      ImGui::SetNextItemWidth(-1);
      {
        ui::ComboGuard combo("##separator_type", separator_label(edit.separator_type));
        record("combo", "Separator");
        if (combo) {
          for (const SeparatorType type : kAllSeparatorTypes) {
            ui::IdGuard id(static_cast<int>(type));
            if (ui::selectable(separator_label(type), type == edit.separator_type))
              edit.separator_type = type;
          }
        }
      }

      label_row("Separator count");
      ImGui::SetNextItemWidth(-1);
      const std::uint8_t min = kMinSeparatorCount;
      const std::uint8_t max = kMaxSeparatorCount;
      ImGui::DragScalar("##separator_count", ImGuiDataType_U8, &edit.separator_count, 1.0f, &min,
                        &max, "%u", ImGuiSliderFlags_AlwaysClamp);
      record("drag", "Separator count");
    }
  }
  ImGui::Dummy({0, ui::pt(8)});
  close = ui::button("Close");
  const float save_w = ImGui::CalcTextSize("Save").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - save_w));
  save = ui::button("Save");
}

}  // namespace quorvil
