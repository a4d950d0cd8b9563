/*
 * Copies the proxy and separator settings into plain editable values and back. Reading leaves the
 * defaults for an absent setting; writing creates both and limits the count only in what it
 * stores.
 */
#include "view/settings_edit.h"

#include <algorithm>

namespace quorvil {

std::uint8_t clamp_separator_count(int count) {
  // Clamped as an int before narrowing: 260 gives 10, while narrowing first would turn it into 4.
  return static_cast<std::uint8_t>(std::clamp(count, kMinSeparatorCount, kMaxSeparatorCount));
}

SettingsEdit SettingsEdit::from(const AppConfig& settings) {
  SettingsEdit edit;
  if (settings.proxy_config) {
    edit.proxy_url = settings.proxy_config->proxy_url;
    edit.use_proxy = settings.proxy_config->use_proxy;
  }
  if (settings.column_separator) {
    edit.separator_type = settings.column_separator->separator_type;
    edit.separator_count = settings.column_separator->count;
  }
  return edit;
}

void SettingsEdit::store_into(AppConfig& settings) const {
  settings.proxy_config = ProxyConfig{use_proxy, proxy_url};
  settings.column_separator =
      ColumnSeparatorConfig{separator_type, clamp_separator_count(separator_count)};
}

}  // namespace quorvil
