// The user's settings: one record, AppConfig, with its member records, the
// defaults, the upgrade of settings stored by older versions, the separator
// helpers, and the stored text form (encode, decode, load, save).
//
// Index: Records, Defaults and migration, Separators and column sets, Stored text form.
//
// The record lives on the UI thread; other threads get copies of its members.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_value_store.h"
#include "core/regex.h"
#include "core/result.h"
#include "core/uuid.h"
#include "model/extract_custom_columns.h"
#include "model/rgba.h"

namespace quorvil {

// [SECTION] Records

// The numbering is part of stored forms: never reorder.
enum class SeparatorType : std::uint8_t { Tab = 0, Space = 1, Comma = 2, Pipe = 3, Semicolon = 4 };
inline constexpr SeparatorType kAllSeparatorTypes[] = {SeparatorType::Tab, SeparatorType::Space,
                                                       SeparatorType::Comma, SeparatorType::Pipe,
                                                       SeparatorType::Semicolon};

enum class QuorvilTheme : std::uint8_t { Dark = 0, Light = 1 };

// The separator between the columns of a saved log file.
struct ColumnSeparatorConfig {
  SeparatorType separator_type = SeparatorType::Space;
  std::uint8_t count = 4;  // the settings window offers 1 to 10

  friend bool operator==(const ColumnSeparatorConfig&, const ColumnSeparatorConfig&) = default;
};

struct ProxyConfig {
  bool use_proxy = false;  // takes effect only with a non-empty URL
  std::string proxy_url;   // may carry credentials: never log it

  friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

struct SavedSearch {
  Uuid id{};
  std::string name;  // also how the upgrade recognises the built-in searches
  Regex query;       // always compiled; copies share the compiled program
  Rgba color;
  char32_t icon = U'\u23FA';
  bool is_default = false;  // applied to every newly opened log tab (stored as `default`)

  // Queries compare by their pattern text.
  friend bool operator==(const SavedSearch& a, const SavedSearch& b) {
    return a.id == b.id && a.name == b.name && a.query.pattern() == b.query.pattern() &&
           a.color == b.color && a.icon == b.icon && a.is_default == b.is_default;
  }
};

struct AppConfig {
  std::optional<std::int32_t> version;  // 4 after loading
  std::vector<SavedSearch> saved_searches;
  std::optional<std::string> context;  // the Kubernetes context selected last
  std::optional<std::set<std::string>> suppress_version_check;  // versions whose notice is skipped
  QuorvilTheme theme = QuorvilTheme::Light;
  // Column sets by set key (a UUID text given when a set is first stored).
  std::optional<std::map<std::string, CustomColumnConfig>> custom_column_config;
  std::optional<ProxyConfig> proxy_config;
  std::optional<Uuid> device_id;                          // installation id for the update check
  std::optional<ColumnSeparatorConfig> column_separator;  // absent: Space x 4
  std::optional<float> zoom_factor;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

inline constexpr std::int32_t kCurrentConfigVersion = 4;
inline constexpr std::string_view kConfigKey = "config";

// [SECTION] Defaults and migration

// "Errors" (a default search) and "Warnings", each with a new id from `ids`.
std::vector<SavedSearch> default_saved_searches(const UuidSource& ids = new_uuid_v4);

// The settings when nothing usable is stored: version 4, the built-in searches,
// theme Light, separator Space x 4, everything else absent.
AppConfig default_app_config(const UuidSource& ids = new_uuid_v4);

// Upgrades decoded settings in place to version 4: from before version 1 the
// searches named like a built-in one take its colour; from before version 4
// they take its pattern. No search is added or removed.
void migrate_app_config(AppConfig& config, const UuidSource& ids = new_uuid_v4);

// Fills an absent installation id with a new one (the first start).
void ensure_device_id(AppConfig& config, const UuidSource& ids = new_uuid_v4);

// [SECTION] Separators and column sets

// "Tab", "Space", "Comma", "Pipe", "Semicolon".
const char* separator_label(SeparatorType type);

// The separator's character repeated `count` times.
std::string separator_text(SeparatorType type, std::uint8_t count);

// Stores a column set as the dialog's "Apply" does: under `key` when the set
// was opened from an entry (replacing that entry), else under a new UUID text
// from `ids`. Returns the key used.
std::string store_column_set(AppConfig& config, const std::optional<std::string>& key,
                             CustomColumnConfig set, const UuidSource& ids = new_uuid_v4);

// [SECTION] Stored text form

// The compact text of the settings; an error only when a name cannot be
// written as an identifier.
Result<std::string> serialize_app_config(const AppConfig& config);

// The settings from their text; the error's message starts with the line and
// column where reading stopped ("line 3, column 7: missing field `theme`") and
// never quotes the text itself.
Result<AppConfig> deserialize_app_config(std::string_view text);

// Loads the settings for this run from the storage (null: none available).
// No stored text gives the defaults. A stored text that cannot be read gives
// the defaults too, but is first kept under a key of its own
// ("config.unreadable-<UTC time>", returned in `kept_under`) so that the next
// save does not destroy the user's searches and column sets; the failure is
// logged as a warning without the text. Decoded settings are upgraded.
struct LoadedAppConfig {
  AppConfig config;
  std::optional<std::string> kept_under;  // set when the stored text was unreadable
};
LoadedAppConfig load_app_config(
    KeyValueStore* storage, const UuidSource& ids = new_uuid_v4,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Stores the settings' text under "config". When encoding fails the stored
// text stays as it was and the failure is logged as an error.
bool save_app_config(KeyValueStore& storage, const AppConfig& config);

}  // namespace quorvil
