/*
 * Works out the per-user folders from environment variables and the user database, without
 * touching those folders on the disk. The home folder is settled first, because each fallback path
 * hangs off it; the XDG variables are then resolved one by one against it. The lookups are passed
 * in as callables, with one set that asks the running process.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quorvil {

FolderEnvironment FolderEnvironment::process() {
  FolderEnvironment env;
  env.variable = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  env.user_home = []() -> std::optional<std::string> {
    // sysconf gives -1 when the system states no limit; the buffer is then 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives a zero return with found left null, so both are tested. The
    // strings of pw point into buf and must be copied before it goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  };
  return env;
}

namespace {

// An absolute path from the variable, or nullopt. Relative values are ignored,
// as the XDG rules ask: they would depend on the working folder.
std::optional<std::filesystem::path> absolute_from(const FolderEnvironment& env, const char* name) {
  if (!env.variable) return std::nullopt;
  auto v = env.variable(name);
  if (!v || v->empty()) return std::nullopt;
  std::filesystem::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Result<ProjectDirs> project_dirs(const FolderEnvironment& env) {
  std::optional<std::filesystem::path> home = absolute_from(env, "HOME");
  if (!home && env.user_home) {
    if (auto h = env.user_home(); h && !h->empty() && std::filesystem::path(*h).is_absolute())
      home = *h;
  }
  if (!home) return Error("Failed to get project dirs", Error("the home folder is unknown"));

  auto xdg = [&](const char* name, const char* fallback) {
    // With home /home/u, an unset XDG_CONFIG_HOME gives /home/u/.config/quorvil; set to /srv/c, it
    // gives /srv/c/quorvil.
    return absolute_from(env, name).value_or(*home / fallback) / kAppWord;
  };
  ProjectDirs d;
  d.home = *home;
  d.roaming_config = xdg("XDG_CONFIG_HOME", ".config");
  d.roaming_data = xdg("XDG_DATA_HOME", ".local/share");
  d.local_cache = xdg("XDG_CACHE_HOME", ".cache");
  d.local_data = d.roaming_data;
  return d;
}

}  // namespace quorvil
