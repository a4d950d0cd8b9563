// A file that replaces another only once it is completely written.
//
// The new content goes to a temporary file in the target's folder (so that
// the final rename stays on one file system and is atomic); commit() flushes
// it to the disk, renames it over the target and flushes the folder. Until
// then the target is untouched, and a failure or an abandoned file removes the
// temporary file: a failed save never costs the user the file it meant to
// replace.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace quorvil {

class ReplacementFile {
 public:
  // Creates the temporary file beside `target`. A symbolic link as target is
  // followed, so the file it names is replaced and the link stays. The new
  // file gets the target's permission bits when the target exists, else the
  // usual ones for a new file (0666 less the umask). Errors carry the
  // system's text.
  static Result<ReplacementFile> create(const std::filesystem::path& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Discards the file unless it was committed.
  ~ReplacementFile();

  // Writes every byte. After a failure the file is unusable: later writes and
  // commit() return the first error again.
  Result<void> write(std::string_view bytes);

  // Flushes, closes and renames the file over the target. On failure the
  // temporary file is removed and the target is as it was.
  Result<void> commit();

  // Removes the temporary file now; the target is untouched.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  Result<void> fail(int code);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool done_ = false;  // committed or discarded
  std::optional<Error> error_;
};

}  // namespace quorvil
