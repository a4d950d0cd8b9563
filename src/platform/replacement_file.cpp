/*
 * Writes new content to a temporary file and renames it over the target at the end. The calls run
 * in the order create, write as often as needed, commit; an object dropped before that cleans up
 * after itself. The done_ flag says whether a temporary file is still owned, and error_ keeps the
 * first failure for later calls. Failures in write and commit go through fail, which records the
 * error and discards the file.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/uuid.h"

namespace quorvil {
namespace {

Error system_error(int code) {
  return Error(std::system_category().message(code));
}

}  // namespace

Result<ReplacementFile> ReplacementFile::create(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::path real = target;
  // rename replaces a link itself, not the file behind it, so the link is resolved first.
  if (std::filesystem::is_symlink(target, ec)) {
    real = std::filesystem::weakly_canonical(target, ec);
    if (ec) return Error(ec.message());
  }
  struct stat existing {};
  const bool exists = ::stat(real.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return system_error(EISDIR);

  // A name of our own in the same folder; O_EXCL makes sure it is new, and the
  // kernel applies the umask to the mode we ask for.
  const std::string base = real.filename().string();
  int fd = -1;
  std::filesystem::path temp;
  // Only a name already taken leads to another attempt with a new random part; an interrupted open
  // repeats the same name, and other errors end the search.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = real.parent_path() / ("." + base + "." + uuid_text(new_uuid_v4()).substr(0, 8) + ".tmp");
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return system_error(errno);
  }
  if (fd < 0) return system_error(EEXIST);
  // fchmod ignores the umask, so the target's bits arrive unchanged. The mask 07777 strips the
  // file type from st_mode.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    // Saved now because close and unlink may change errno.
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return system_error(code);
  }
  return ReplacementFile(std::move(real), std::move(temp), fd);
}

// The source is left done and without a descriptor; otherwise its destructor would unlink the
// temporary file that now belongs here.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      done_(std::exchange(other.done_, true)),
      error_(std::move(other.error_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = std::exchange(other.fd_, -1);
    done_ = std::exchange(other.done_, true);
    error_ = std::move(other.error_);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() {
  discard();
}

Result<void> ReplacementFile::fail(int code) {
  error_ = system_error(code);
  discard();
  return *error_;
}

Result<void> ReplacementFile::write(std::string_view bytes) {
  // Tested before done_, because a failure sets both and the caller should get the original error.
  if (error_) return *error_;
  if (done_) return Error("the file is already closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> ReplacementFile::commit() {
  if (error_) return *error_;
  if (done_) return Error("the file is already closed");
  if (::fsync(fd_) != 0) return fail(errno);
  // The descriptor is given up before close, so that discard, reached through fail, does not close
  // it a second time; its number may belong to another file by then.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return fail(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  done_ = true;
  // Make the rename itself durable; the file is in place either way.
  const int dir = ::open(target_.parent_path().empty() ? "." : target_.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Setting done_ first makes repeated calls harmless. After commit has closed the file, fd_ is -1
// and just the unlink remains.
void ReplacementFile::discard() {
  if (done_) return;
  done_ = true;
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
}

}  // namespace quorvil
