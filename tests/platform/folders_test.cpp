/*
 * Checks how project_dirs() derives the program's folders from environment variables and the user
 * database. The table tests pass in a FolderEnvironment built by fake(), so their results do not
 * depend on the machine, while the last test reads the real environment. A usable HOME wins over
 * the database, and each XDG variable replaces only its own base folder below that home.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvil {
namespace folders_test {

// A name absent from the map reads as unset, while an empty string reads as set but empty; the
// cases need both.
FolderEnvironment fake(std::map<std::string, std::string> vars,
                       std::optional<std::string> user_home = std::nullopt) {
  FolderEnvironment env;
  // The map is captured by copy, because the returned environment outlives the arguments of this
  // function.
  env.variable = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.user_home = [user_home] { return user_home; };
  return env;
}

TEST(ProjectDirs, XdgVariablesWithHomeFallback) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> user_home;
    const char* home;
    const char* config;
    const char* data;
    const char* cache;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ann"}},
       std::nullopt,
       "/home/ann",
       "/home/ann/.config/quorvil",
       "/home/ann/.local/share/quorvil",
       "/home/ann/.cache/quorvil"},
      {{{"HOME", "/home/ann"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CACHE_HOME", "/k"}},
       std::nullopt,
       "/home/ann",
       "/c/quorvil",
       "/d/quorvil",
       "/k/quorvil"},
      // Empty and relative XDG values do not count.
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}},
       std::nullopt,
       "/h",
       "/h/.config/quorvil",
       "/h/.local/share/quorvil",
       "/h/.cache/quorvil"},
      // Without HOME the user database answers.
      {{},
       "/var/lib/u",
       "/var/lib/u",
       "/var/lib/u/.config/quorvil",
       "/var/lib/u/.local/share/quorvil",
       "/var/lib/u/.cache/quorvil"},
      {{{"HOME", "relative"}},
       "/db/home",
       "/db/home",
       "/db/home/.config/quorvil",
       "/db/home/.local/share/quorvil",
       "/db/home/.cache/quorvil"},
  };
  for (const Case& c : cases) {
    auto dirs = project_dirs(fake(c.vars, c.user_home));
    ASSERT_TRUE(dirs.ok()) << c.home;
    EXPECT_EQ(dirs->home, c.home);
    EXPECT_EQ(dirs->roaming_config, c.config);
    EXPECT_EQ(dirs->roaming_data, c.data);
    // Roaming and local data share one folder here, so both are compared with the same expected
    // path.
    EXPECT_EQ(dirs->local_data, c.data);
    EXPECT_EQ(dirs->local_cache, c.cache);
    EXPECT_EQ(dirs->logs_dir(), std::filesystem::path(c.data) / "logs");
    EXPECT_EQ(dirs->storage_file(), std::filesystem::path(c.data) / "app.storage");
  }
}

TEST(ProjectDirs, NoHomeIsAnError) {
  // None of these yields an absolute home: nothing is set, both sources are empty, or the database
  // gives a relative path. The last one also shows that an absolute XDG_CONFIG_HOME does not make
  // up for a missing home.
  for (auto env :
       {fake({}), fake({{"HOME", ""}}, ""), fake({{"XDG_CONFIG_HOME", "/c"}}, "relative")}) {
    auto dirs = project_dirs(env);
    ASSERT_FALSE(dirs.ok());
    EXPECT_EQ(dirs.error().message(), "Failed to get project dirs");
  }
}

TEST(ProjectDirs, TheProcessEnvironmentResolves) {
  // Whatever this machine's environment: a home is found one way or another.
  EXPECT_TRUE(project_dirs().ok());
}

}  // namespace folders_test
}  // namespace quorvil
