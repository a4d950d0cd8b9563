// The Settings window: the proxy for the Kubernetes calls and the separator of
// saved log files. It edits copies; "Save" puts them into the settings and
// writes the settings storage at once, and the toast tells whether the write
// reached the disk. "Close" drops the edits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/key_value_store.h"
#include "model/config.h"
#include "ui/style.h"
#include "view/settings_edit.h"
#include "view/toast_list.h"

namespace quorvil {

inline constexpr const char* kSettingsSavedText = "Settings saved";
inline constexpr const char* kSettingsNotSavedText = "Settings could not be saved";
// Before the reason why a proxy address was refused.
inline constexpr const char* kSettingsNotSavedPrefix = "Settings not saved: ";

class SettingsView {
 public:
  explicit SettingsView(std::shared_ptr<AppConfig> settings);

  // Help > "Settings": places the window at the screen's centre and opens it;
  // the edit copies are not read again.
  void open_from_menu();

  // While open: the window, then what its buttons asked for. "Save" writes
  // the settings to `storage` (none: the write fails) and hands the outcome
  // to poll_write; a proxy address the client could not use is refused with
  // an error toast that says why, and the window stays open.
  void draw(KeyValueStore* storage, ToastList& toasts);

  // Turns a finished write into its toast ("Settings saved", or an error).
  // True while the write is still on its way, so that frames keep coming.
  bool poll_write(KeyValueStore* storage, ToastList& toasts);

  SettingsEdit edit;
  std::optional<ui::Placement> window_pos;
  bool open = false;

 private:
  // False when the edits were refused.
  bool save(KeyValueStore* storage, ToastList& toasts);

  std::shared_ptr<AppConfig> settings_;
  std::optional<std::uint64_t> pending_write_;
};

// The window's body; `close` and `save` report the buttons of this frame.
void draw_settings_window(SettingsEdit& edit, bool& close, bool& save);

}  // namespace quorvil
