// Running a helper program: found on the search path, started with
// posix_spawn and an argument vector (never through a shell, so no argument
// is ever interpreted), its output collected until it ends.
//
// Index: find_program, ProcessOutput, run_process.
#pragma once

#include <filesystem>
#include <optional>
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

struct ProcessOutput {
  int exit_code = -1;  // the program's exit status; -1 when a signal ended it
  int signal = 0;      // the signal that ended it, else 0
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
};

// Starts argv[0] (a path; no search) with `argv`, the program's environment
// and standard input from /dev/null, and waits for it to end. An error only
// when it cannot be started or waited for.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv);

}  // namespace quorvil
