// A private folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvil::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the entries directly inside, sorted.
  std::vector<std::string> names() const;
  // Writes `content` to `relative` (parents made as needed); returns the full path.
  std::string write(const std::string& relative, const std::string& content) const;
  // Same, and makes the file executable.
  std::string write_executable(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvil::testing
