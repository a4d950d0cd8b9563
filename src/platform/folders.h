// The per-user folders of the program.
//
// On Linux the roaming application-data folder maps to the XDG folders:
// $XDG_CONFIG_HOME/quorvil for config, $XDG_DATA_HOME/quorvil for data (its
// "logs" folder and the storage file); the local one to $XDG_CACHE_HOME/quorvil
// and $XDG_DATA_HOME/quorvil. An unset, empty or relative XDG variable falls
// back to ~/.config, ~/.local/share and ~/.cache.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvil {

inline constexpr const char* kAppWord = "quorvil";
inline constexpr const char* kStorageFileName = "app.storage";

// Where the folders come from; tests pass their own.
struct FolderEnvironment {
  std::function<std::optional<std::string>(const char* name)> variable;
  // The home folder from the user database, when HOME is unset.
  std::function<std::optional<std::string>()> user_home;

  static FolderEnvironment process();
};

struct ProjectDirs {
  std::filesystem::path home;            // the user's profile folder (~/.kube lives here)
  std::filesystem::path roaming_config;  // roaming "config"
  std::filesystem::path roaming_data;    // roaming "data"
  std::filesystem::path local_cache;     // local "cache"
  std::filesystem::path local_data;      // local "data"

  std::filesystem::path logs_dir() const { return roaming_data / "logs"; }
  std::filesystem::path storage_file() const { return roaming_data / kStorageFileName; }
};

// Resolves the folders without creating them. Fails with "Failed to get
// project dirs" when the home folder cannot be found.
Result<ProjectDirs> project_dirs(const FolderEnvironment& env = FolderEnvironment::process());

}  // namespace quorvil
