// Index: Format, Opening, Entries, Writer.
#include "platform/storage_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <boost/crc.hpp>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/logging.h"

namespace quorvil {

// [SECTION] Format

namespace {

constexpr const char* kLog = "quorvil::storage_file";
constexpr std::string_view kHeader = "QUORVIL-STORAGE 1\n";
// An entry starts with a digit, so this word cannot be mistaken for one. Its blank is included so
// that the entry count follows directly.
constexpr std::string_view kTrailer = "END ";

std::uint32_t crc32(std::string_view bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

// A decimal count of at most 19 digits followed by `stop`; advances `pos`.
std::optional<std::size_t> read_count(std::string_view bytes, std::size_t& pos, char stop) {
  const std::size_t end = bytes.find(stop, pos);
  // Nineteen digits fit in 64 bits, as the largest such number is below 2^64. An empty number is
  // refused here; signs and blanks are refused by from_chars.
  if (end == std::string_view::npos || end == pos || end - pos > 19) return std::nullopt;
  std::size_t value = 0;
  auto [p, ec] = std::from_chars(bytes.data() + pos, bytes.data() + end, value);
  if (ec != std::errc() || p != bytes.data() + end) return std::nullopt;
  pos = end + 1;
  return value;
}

}  // namespace

// The key "a" with the value "xyz" becomes "1 3", "a" and "xyz", each followed by a newline.
// Because the lengths come first, keys and values may themselves contain newlines or the trailer
// word.
std::string encode_storage(const StorageEntries& entries) {
  std::string out(kHeader);
  for (const auto& [key, value] : entries) {
    out += fmt::format("{} {}\n", key.size(), value.size());
    out += key;
    out += '\n';
    out += value;
    out += '\n';
  }
  // Taken before the trailer is appended; decode_storage sums the same range.
  const std::uint32_t crc = crc32(out);
  out += fmt::format("{}{} {:08x}\n", kTrailer, entries.size(), crc);
  return out;
}

std::optional<StorageEntries> decode_storage(std::string_view bytes) {
  if (bytes.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  StorageEntries entries;
  std::size_t pos = kHeader.size();
  // On a file cut off before its trailer this test keeps failing until read_count finds no number
  // and the decoding ends with nullopt.
  while (bytes.substr(pos, kTrailer.size()) != kTrailer) {
    auto key_len = read_count(bytes, pos, ' ');
    if (!key_len) return std::nullopt;
    auto value_len = read_count(bytes, pos, '\n');
    if (!value_len) return std::nullopt;
    // Lengths are checked against what is left before anything is allocated.
    const std::size_t left = bytes.size() - pos;
    // The order of the tests keeps the unsigned subtractions from wrapping. The 2 stands for the
    // newlines after key and value: lengths 1 and 3 need at least 6 bytes.
    if (*key_len > left || *value_len > left - *key_len || left - *key_len - *value_len < 2)
      return std::nullopt;
    std::string_view key = bytes.substr(pos, *key_len);
    pos += *key_len;
    if (bytes[pos++] != '\n') return std::nullopt;
    std::string_view value = bytes.substr(pos, *value_len);
    pos += *value_len;
    if (bytes[pos++] != '\n') return std::nullopt;
    // The encoder writes from a map, so a repeated key means the file is not one of its own.
    if (!entries.emplace(std::string(key), std::string(value)).second) return std::nullopt;
  }
  const std::uint32_t crc = crc32(bytes.substr(0, pos));
  pos += kTrailer.size();
  auto count = read_count(bytes, pos, ' ');
  if (!count || *count != entries.size()) return std::nullopt;
  // Exactly eight digits and a newline must remain; anything after them makes the file invalid.
  if (bytes.size() - pos != 9 || bytes.back() != '\n') return std::nullopt;
  std::uint32_t stored = 0;
  auto [p, ec] = std::from_chars(bytes.data() + pos, bytes.data() + pos + 8, stored, 16);
  if (ec != std::errc() || p != bytes.data() + pos + 8 || stored != crc) return std::nullopt;
  return entries;
}

// [SECTION] Opening

namespace {

// Missing lets the storage start empty with nothing to move; Failed and TooLarge both have the
// file moved aside.
enum class ReadOutcome { Missing, Read, TooLarge, Failed };

// Reads the file unless it is over kMaxStorageFileBytes: its size decides
// before a byte is read, and the read itself stops past the limit, in case
// the file grew in between.
ReadOutcome read_whole_file(const std::filesystem::path& path, std::string& out) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Tested before ec, because the library may set ec for a missing file too.
  if (status.type() == std::filesystem::file_type::not_found) return ReadOutcome::Missing;
  if (ec || status.type() != std::filesystem::file_type::regular) return ReadOutcome::Failed;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return ReadOutcome::Failed;
  if (size > kMaxStorageFileBytes) return ReadOutcome::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadOutcome::Failed;
  // One byte more than the size: an unchanged file leaves it unfilled, and a filled one shows that
  // the file grew. A short read sets eofbit and failbit but not badbit, hence the test of bad()
  // below.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return ReadOutcome::Failed;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxStorageFileBytes) return ReadOutcome::TooLarge;
  if (bytes.size() > size) {
    // It grew while we looked: read the rest, still within the limit.
    std::string rest(kMaxStorageFileBytes + 1 - bytes.size(), '\0');
    // The room left brings the total to at most one byte over the limit, which is enough to tell
    // that it was passed.
    in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
    if (in.bad()) return ReadOutcome::Failed;
    bytes.append(rest.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxStorageFileBytes) return ReadOutcome::TooLarge;
  }
  out = std::move(bytes);
  return ReadOutcome::Read;
}

// Each open storage writes through a temporary file of its own.
int next_instance() {
  // Atomic, because storages may be opened on several threads at once.
  static std::atomic<int> counter{0};
  return ++counter;
}

// Moves the file to "<name>.damaged-<UTC time>[-n]"; the new path, or nullopt.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  const std::time_t now = std::time(nullptr);
  const std::string base =
      fmt::format("{}.damaged-{:%Y%m%dT%H%M%SZ}", path.string(), fmt::gmtime(now));
  std::filesystem::path target = base;
  std::error_code ec;
  // rename would replace an existing file, so a free name is sought: a second file moved in the
  // same second gets "-2", a third "-3".
  for (int n = 2; std::filesystem::exists(target, ec); ++n) target = fmt::format("{}-{}", base, n);
  std::filesystem::rename(path, target, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace

Result<std::unique_ptr<StorageFile>> StorageFile::open(std::filesystem::path path) {
  std::error_code ec;
  if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    return Error("Failed to open the storage file",
                 Error(fmt::format("cannot create the folder {}: {}", path.parent_path().string(),
                                   ec.message())));
  }
  std::string bytes;
  const ReadOutcome outcome = read_whole_file(path, bytes);
  StorageEntries entries;
  bool unusable = outcome == ReadOutcome::Failed || outcome == ReadOutcome::TooLarge;
  if (outcome == ReadOutcome::TooLarge) {
    QLOG_WARN(kLog, "The storage file {} is larger than {} bytes: no settings text is that long",
              path.string(), kMaxStorageFileBytes);
  }
  // An empty file has no header and would fail to decode; it is treated as a fresh storage instead
  // of a damaged one.
  if (outcome == ReadOutcome::Read && !bytes.empty()) {
    auto decoded = decode_storage(bytes);
    if (decoded) {
      entries = std::move(*decoded);
    } else {
      unusable = true;
    }
  }
  std::optional<std::filesystem::path> damaged;
  if (unusable) {
    // Whatever it holds may still be worth something to the user: keep it.
    damaged = move_aside(path);
    if (!damaged) {
      return Error(
          "Failed to open the storage file",
          Error(fmt::format("{} cannot be read and cannot be moved aside", path.string())));
    }
    QLOG_WARN(kLog,
              "The storage file {} cannot be read; it was moved to {} and the storage starts empty",
              path.string(), damaged->string());
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<StorageFile>(
      new StorageFile(std::move(path), std::move(damaged), std::move(entries)));
}

// temp_path_ is built from path_, which the declaration order initialises first. Process 812
// opening its first storage at /d/app.storage writes through /d/app.storage.tmp-812-1.
StorageFile::StorageFile(std::filesystem::path path, std::optional<std::filesystem::path> damaged,
                         StorageEntries entries)
    : path_(std::move(path)),
      damaged_copy_(std::move(damaged)),
      temp_path_(fmt::format("{}.tmp-{}-{}", path_.string(), ::getpid(), next_instance())),
      entries_(std::move(entries)),
      writer_([this] { run_writer(); }) {}

// The flush must come before stop_ is set: the writer takes a pending snapshot before it heeds the
// stop. stop_ changes under the mutex, so the writer cannot miss it between testing its condition
// and going to sleep. The join keeps the members alive until the thread has ended.
StorageFile::~StorageFile() {
  flush();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

// [SECTION] Entries

std::optional<std::string> StorageFile::get_string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// Changes the memory alone; the disk follows after a flush. Setting the value a key already has
// leaves dirty_ as it was and so causes no write.
void StorageFile::set_string(std::string_view key, std::string value) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second == value) return;
  entries_.insert_or_assign(std::string(key), std::move(value));
  dirty_ = true;
}

void StorageFile::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  entries_.erase(it);
  dirty_ = true;
}

std::uint64_t StorageFile::flush() {
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    // Unchanged entries whose last write failed are tried again: the disk
    // does not hold them.
    const bool unwritten = attempted_ >= handed_ && written_ < handed_;
    if (!dirty_ && !unwritten) return handed_;
    // A full copy, so that entries_ can change while the writer works on the snapshot. It
    // overwrites a snapshot not yet taken, which leaves at most one waiting.
    pending_ = entries_;
    pending_ticket_ = ++handed_;
    dirty_ = false;
    ticket = handed_;
  }
  // Called after the lock is released, so the woken writer does not run straight into a held
  // mutex.
  wake_.notify_all();
  return ticket;
}

// If ticket 2 failed and ticket 3 succeeded, written_ is 3 and both count as Written. If 2
// succeeded and 3 failed, 2 stays Written and 3 is Failed. Ticket 0, from a flush with nothing to
// write, is Written from the start.
StoreWrite StorageFile::write_state(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  if (written_ >= ticket) return StoreWrite::Written;
  if (attempted_ >= ticket) return StoreWrite::Failed;
  return StoreWrite::Pending;
}

void StorageFile::wait_until_written() {
  std::unique_lock lock(mutex_);
  // Both conditions are needed: during a write pending_ is already empty and only writing_ shows
  // the work. A failed attempt ends the wait too, so the outcome has to be asked for separately.
  idle_.wait(lock, [&] { return !pending_ && !writing_; });
}

int StorageFile::failed_writes() const {
  std::lock_guard lock(mutex_);
  return failed_writes_;
}

// [SECTION] Writer

void StorageFile::run_writer() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The condition is tested before sleeping, so a snapshot handed over before the thread got
    // here is not missed.
    wake_.wait(lock, [&] { return pending_.has_value() || stop_; });
    if (pending_) {
      StorageEntries snapshot = std::move(*pending_);
      const std::uint64_t ticket = pending_ticket_;
      // A moved-from optional still holds a value; without the reset the loop would go on to write
      // a moved-from map.
      pending_.reset();
      writing_ = true;
      // The disk work runs without the mutex, so reads, changes and flushes go on meanwhile.
      // writing_ is set before the lock is released.
      lock.unlock();
      const bool ok = write_file(snapshot);
      lock.lock();
      writing_ = false;
      // Uses the ticket copied earlier, because a flush during the write may have advanced
      // pending_ticket_.
      attempted_ = ticket;
      if (ok) {
        written_ = ticket;
      } else {
        ++failed_writes_;
      }
      idle_.notify_all();
      // Goes back to look for a newer snapshot even when stop_ is set, so the one handed over by
      // the destructor is still written.
      continue;
    }
    break;  // stop_ with nothing pending
  }
}

namespace {

// write may take fewer bytes than asked, so the loop goes on with the rest. On false, errno still
// holds the reason for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

// Runs on the writer thread without the mutex; it uses its argument and the two constant paths,
// none of which other threads change.
bool StorageFile::write_file(const StorageEntries& entries) {
  const std::string bytes = encode_storage(entries);
  const std::string& tmp = temp_path_;
  // O_TRUNC drops what an interrupted run left under this name; O_NOFOLLOW makes the open fail
  // when the name is a symbolic link.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    QLOG_ERROR(kLog, "Failed to write the storage file {}: {}", tmp, errno_text());
    return false;
  }
  // The mode of a file left by an earlier run is not trusted: set it again.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
  // The chain above stops at its first failure, so errno belongs to that step; it is read before
  // close can change it.
  std::string failure = ok ? "" : errno_text();
  // close comes first in the condition so that it runs after a failure as well; its own error
  // counts only when nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno_text();
  }
  // Reached with ok only after the content was flushed and closed, so an incomplete file does not
  // replace the old one.
  if (ok && std::rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    failure = errno_text();
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    QLOG_ERROR(kLog, "Failed to write the storage file {}: {}", path_.string(), failure);
    return false;
  }
  // The rename itself reaches the disk only with the folder.
  const int dir = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed does not change the result, since the new file is
  // already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace quorvil
