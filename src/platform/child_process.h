// Running a helper program: found on the search path, started with
// posix_spawn and an argument vector (never through a shell, so no argument
// is ever interpreted), its output collected until it ends. The one way the
// program starts other programs: file dialogs, credential plugins.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvil {

// The first executable regular file called `name` in the folders of
// `search_path` (separated by ":"; empty entries are skipped, not taken as the
// current folder). A name holding "/" is never searched.
std::optional<std::filesystem::path> find_program(std::string_view name,
                                                  std::string_view search_path);

struct ProcessOptions {
  // "NAME=value" entries added to the program's own environment; a name given
  // here replaces the inherited variable of that name.
  std::vector<std::string> extra_env;
  // Written to the child's standard input, which is then closed; without it
  // standard input is /dev/null.
  std::optional<std::string> input;
  // After this long the child and everything it started are killed.
  std::optional<std::chrono::milliseconds> timeout;
  // A stop asked for here kills the child and everything it started, as the
  // time-out does: a helper waiting for the user (a file dialog) must not keep
  // the program from ending.
  std::stop_token stop;
  // Standard output beyond this many bytes is read and dropped.
  std::size_t max_out = std::numeric_limits<std::size_t>::max();
  // Only the last this many bytes of standard error are kept.
  std::size_t max_err = std::numeric_limits<std::size_t>::max();
};

struct ProcessOutput {
  int exit_code = -1;      // the program's exit status; -1 when a signal ended it
  int signal = 0;          // the signal that ended it, else 0
  std::string out;         // standard output (up to max_out bytes)
  std::string err;         // standard error (its last max_err bytes)
  bool out_cut = false;    // standard output was longer than max_out
  bool timed_out = false;  // killed at the time-out
  bool stopped = false;    // killed because a stop was asked for
};

// Starts `argv` and waits for it to end. argv[0] is a path when it holds "/",
// else it is looked up on this process's PATH. The child gets the program's
// environment plus `extra_env`, and the default disposition and an empty mask
// for every signal. An error only when it cannot be started or waited for.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

}  // namespace quorvil
