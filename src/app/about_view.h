// The About window: the product's name, its version and, once the window's
// own update check has answered, a link to a newer version or "Quorvil is up
// to date". Help > "About" starts that check, once per run, and opens the
// window.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/update_notice.h"
#include "sources/update/update_checker.h"
#include "ui/style.h"

namespace quorvil {

inline constexpr std::string_view kLegalNotice =
    "\u00A9 2026 The Quorvil authors. Provided without warranty.";

class AboutView {
 public:
  // Help > "About": the first time starts the update check through `service`,
  // when there is one (`on_update` asks for a frame when the reply is read); every time places
  // the window at the screen's centre and opens it.
  void open_from_menu(UpdateCheckService* service, const std::optional<Uuid>& device_id,
                      OnUpdate on_update);

  // The window, while it has a placement and is open. The link calls
  // `open_download`.
  void draw(std::string_view own_version, const std::function<void()>& open_download);

  UpdateCheckResult update_check;
  std::optional<ui::Placement> window_pos;
  bool open = false;

 private:
  void about_window_body(std::string_view own_version, const std::function<void()>& open_download);
};

}  // namespace quorvil
