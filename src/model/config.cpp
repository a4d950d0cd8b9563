// Index: Defaults, Migration, Separators, Column sets, Load and save.
// The text form itself is in config_text.cpp.
#include "model/config.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

#include "core/logging.h"

namespace quorvil {

namespace {
constexpr const char* kLog = "quorvil::config";
}

// [SECTION] Defaults

std::vector<SavedSearch> default_saved_searches(const UuidSource& ids) {
  auto make = [&](std::string name, std::string_view pattern, Rgba color, bool is_default) {
    auto query = Regex::compile(pattern);
    // Both patterns are fixed and valid; a failure here is a broken build.
    if (!query) std::abort();
    SavedSearch s{ids(), std::move(name), std::move(query).value(), color, U'\u23FA', is_default};
    return s;
  };
  std::vector<SavedSearch> out;
  out.push_back(make("Errors", R"(.*(\s|^)((?i)error|fatal|failed(?-i))(\s|$).*)",
                     Rgba{233, 64, 64, 255}, true));
  out.push_back(
      make("Warnings", R"(.*(\s|^)((?i)warn(?-i))(\s|$).*)", Rgba{255, 136, 68, 255}, false));
  return out;
}

AppConfig default_app_config(const UuidSource& ids) {
  AppConfig c;
  c.version = kCurrentConfigVersion;
  c.saved_searches = default_saved_searches(ids);
  c.theme = QuorvilTheme::Light;
  c.column_separator = ColumnSeparatorConfig{SeparatorType::Space, 4};
  return c;
}

void ensure_device_id(AppConfig& config, const UuidSource& ids) {
  if (!config.device_id) config.device_id = ids();
}

// [SECTION] Migration

namespace {

// Every search named like a built-in one takes `take` of the built-in search.
template <typename Take>
void update_builtin_searches(AppConfig& config, const UuidSource& ids, Take take) {
  std::unordered_map<std::string, SavedSearch> builtin;
  for (SavedSearch& s : default_saved_searches(ids)) builtin.insert_or_assign(s.name, std::move(s));
  for (SavedSearch& s : config.saved_searches) {
    auto it = builtin.find(s.name);
    if (it != builtin.end()) take(s, it->second);
  }
}

}  // namespace

void migrate_app_config(AppConfig& config, const UuidSource& ids) {
  // A negative version runs no step of its own: it upgrades like an absent one.
  for (std::int32_t v = std::max(config.version.value_or(0), 0); v <= 3; ++v) {
    if (v == 0) {
      QLOG_INFO(kLog, "Updating default searches");
      update_builtin_searches(config, ids,
                              [](SavedSearch& s, const SavedSearch& b) { s.color = b.color; });
    } else if (v == 3) {
      QLOG_INFO(kLog, "Updating default regex");
      update_builtin_searches(config, ids,
                              [](SavedSearch& s, const SavedSearch& b) { s.query = b.query; });
    }
    // Versions 1 and 2 changed nothing that needs upgrading.
  }
  config.version = kCurrentConfigVersion;
}

// [SECTION] Separators

const char* separator_label(SeparatorType type) {
  switch (type) {
    case SeparatorType::Tab:
      return "Tab";
    case SeparatorType::Space:
      return "Space";
    case SeparatorType::Comma:
      return "Comma";
    case SeparatorType::Pipe:
      return "Pipe";
    case SeparatorType::Semicolon:
      return "Semicolon";
  }
  return "Space";
}

namespace {

char separator_char(SeparatorType type) {
  switch (type) {
    case SeparatorType::Tab:
      return '\t';
    case SeparatorType::Space:
      return ' ';
    case SeparatorType::Comma:
      return ',';
    case SeparatorType::Pipe:
      return '|';
    case SeparatorType::Semicolon:
      return ';';
  }
  return ' ';
}

}  // namespace

std::string separator_text(SeparatorType type, std::uint8_t count) {
  return std::string(count, separator_char(type));
}

// [SECTION] Column sets

std::string store_column_set(AppConfig& config, const std::optional<std::string>& key,
                             CustomColumnConfig set, const UuidSource& ids) {
  std::string k = key ? *key : uuid_text(ids());
  if (!config.custom_column_config) config.custom_column_config.emplace();
  config.custom_column_config->insert_or_assign(k, std::move(set));
  return k;
}

// [SECTION] Load and save

namespace {

std::string unreadable_key(const KeyValueStore& storage,
                           std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const std::string base =
      fmt::format("{}.unreadable-{:%Y-%m-%dT%H-%M-%SZ}", kConfigKey, fmt::gmtime(t));
  std::string key = base;
  for (int n = 2; storage.get_string(key).has_value(); ++n) key = fmt::format("{}-{}", base, n);
  return key;
}

}  // namespace

LoadedAppConfig load_app_config(KeyValueStore* storage, const UuidSource& ids,
                                std::chrono::system_clock::time_point now) {
  LoadedAppConfig out;
  std::optional<std::string> text;
  if (storage != nullptr) text = storage->get_string(kConfigKey);
  if (!text) {
    out.config = default_app_config(ids);
    return out;
  }
  auto decoded = deserialize_app_config(*text);
  if (!decoded) {
    // The next save would overwrite the text: keep it where the user (or a
    // later version) can still find it. The text itself is never logged, as
    // it may hold a proxy address with credentials.
    const std::string key = unreadable_key(*storage, now);
    storage->set_string(key, std::move(*text));
    QLOG_WARN(kLog,
              "Failed to read the stored settings ({}); using the defaults, the stored text is "
              "kept under \"{}\"",
              decoded.error().message(), key);
    out.config = default_app_config(ids);
    out.kept_under = key;
    return out;
  }
  out.config = std::move(decoded).value();
  migrate_app_config(out.config, ids);
  return out;
}

bool save_app_config(KeyValueStore& storage, const AppConfig& config) {
  auto text = serialize_app_config(config);
  if (!text) {
    QLOG_ERROR(kLog, "Failed to save the settings: {}", text.error().message());
    return false;
  }
  storage.set_string(kConfigKey, std::move(text).value());
  return true;
}

}  // namespace quorvil
