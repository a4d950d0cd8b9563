#include "view/settings_edit.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace settings_edit_test {

TEST(SettingsEdit, ReadsStoredValuesOrTheDefaults) {
  AppConfig empty;
  empty.proxy_config.reset();
  empty.column_separator.reset();
  EXPECT_EQ(SettingsEdit::from(empty), (SettingsEdit{"", false, SeparatorType::Space, 4}));

  AppConfig stored;
  stored.proxy_config = ProxyConfig{true, "http://user:secret@proxy:3128"};
  stored.column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 12};
  // The count is shown as stored; Save brings it into range.
  EXPECT_EQ(SettingsEdit::from(stored),
            (SettingsEdit{"http://user:secret@proxy:3128", true, SeparatorType::Pipe, 12}));
}

TEST(SettingsEdit, SaveStoresPresentValuesWithTheCountInRange) {
  struct Case {
    std::uint8_t count;
    std::uint8_t stored;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {4, 4}, {10, 10}, {11, 10}, {255, 10}};
  for (const Case& c : cases) {
    AppConfig settings;
    settings.proxy_config = ProxyConfig{true, "http://old:1"};
    SettingsEdit{"", true, SeparatorType::Tab, c.count}.store_into(settings);
    // An empty address with the switch on is stored as it is.
    EXPECT_EQ(settings.proxy_config, (ProxyConfig{true, ""}));
    EXPECT_EQ(settings.column_separator, (ColumnSeparatorConfig{SeparatorType::Tab, c.stored}))
        << int(c.count);
  }
}

TEST(SettingsEdit, ClampTable) {
  const std::pair<int, int> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {7, 7}, {10, 10}, {300, 10}};
  for (const auto& [in, out] : cases) EXPECT_EQ(clamp_separator_count(in), out) << in;
}

}  // namespace settings_edit_test
}  // namespace quorvil
