/*
 * Gives a test a folder of its own under the system's temporary path and removes it with its
 * contents at the end. Files are written by relative path and returned as full paths.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quorvil::testing {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
  // holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvil-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads taking an error code keep a failed cleanup from throwing out of the destructor.
  std::error_code ignored;
  // A test may have taken the write right away to provoke failures.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    out.push_back(e.path().filename().string());
  }
  // Directory iteration has no set order, so sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string TempDir::write_executable(const std::string& relative,
                                      const std::string& content) const {
  const std::string full = write(relative, content);
  // Replaces the mode, leaving group and others no rights.
  std::filesystem::permissions(full, std::filesystem::perms::owner_all);
  return full;
}

}  // namespace quorvil::testing
