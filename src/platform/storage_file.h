// The application's key-value storage file: a map from key to text kept in
// memory and written to one file by a background thread, so that the UI never
// waits on the disk.
//
// File format, version 1 (binary-safe: keys and values are byte strings):
//
//   QUORVIL-STORAGE 1\n
//   per entry, keys in ascending byte order:
//     <key length> <value length>\n   (decimal byte counts)
//     <key bytes>\n
//     <value bytes>\n
//   END <entry count> <CRC-32 of every byte before "END", 8 lower-case hex digits>\n
//
// Each write goes to a temporary file in the same folder (mode 0600: the
// settings may hold a proxy address with credentials), is flushed to the disk
// and then renamed over the old file, so a crash leaves either the old or the
// new file, never a mix. A file that does not decode is never overwritten: it
// is moved aside as "<name>.damaged-<UTC time>" and the storage starts empty.
// So is a file over kMaxStorageFileBytes, judged by its size alone: it is
// never read, so that whatever was put at the path cannot hold up the start
// or fill the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/key_value_store.h"
#include "core/result.h"

namespace quorvil {

// Far above any settings text (a few hundred KiB with many saved searches and
// column sets), far below what would make the start slow.
inline constexpr std::size_t kMaxStorageFileBytes = std::size_t{16} << 20;

using StorageEntries = std::map<std::string, std::string, std::less<>>;

std::string encode_storage(const StorageEntries& entries);
// nullopt when the bytes are not a complete, intact storage file.
std::optional<StorageEntries> decode_storage(std::string_view bytes);

class StorageFile final : public KeyValueStore {
 public:
  // Reads the file (creating its folder when missing). A missing or empty
  // file gives an empty storage; a damaged one is moved aside first. Fails
  // only when the folder cannot be created, or a file that cannot be read
  // cannot be moved aside either (writing would destroy it).
  static Result<std::unique_ptr<StorageFile>> open(std::filesystem::path path);

  StorageFile(const StorageFile&) = delete;
  StorageFile& operator=(const StorageFile&) = delete;
  // Writes what was not flushed yet and waits for the last write.
  ~StorageFile() override;

  std::optional<std::string> get_string(std::string_view key) const override;
  void set_string(std::string_view key, std::string value) override;
  void remove(std::string_view key) override;

  // Hands the entries to the writer when they changed since the last flush,
  // or when the last write failed. Returns at once with the ticket of the
  // entries as they are now; a write still pending is replaced by the newer
  // entries, whose outcome then answers for both.
  std::uint64_t flush() override;
  // Written once a write of these entries or of later ones succeeded; Failed
  // when the last attempt that covered them failed.
  StoreWrite write_state(std::uint64_t ticket) const override;

  // Blocks until the writer has written everything handed to it.
  void wait_until_written();

  const std::filesystem::path& path() const { return path_; }
  // Where a damaged file was moved when the storage was opened.
  const std::optional<std::filesystem::path>& damaged_copy() const { return damaged_copy_; }
  // The number of writes that failed (each is logged as an error).
  int failed_writes() const;

 private:
  StorageFile(std::filesystem::path path, std::optional<std::filesystem::path> damaged,
              StorageEntries entries);
  void run_writer();
  bool write_file(const StorageEntries& entries);

  const std::filesystem::path path_;
  const std::optional<std::filesystem::path> damaged_copy_;
  const std::string temp_path_;  // in the same folder, so that the rename is atomic

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  StorageEntries entries_;
  bool dirty_ = false;
  std::optional<StorageEntries> pending_;  // the newest snapshot not yet written
  bool writing_ = false;
  bool stop_ = false;
  int failed_writes_ = 0;
  std::uint64_t handed_ = 0;  // the ticket of the newest entries handed to the writer
  std::uint64_t pending_ticket_ = 0;
  std::uint64_t attempted_ = 0;  // the newest ticket a write was tried for
  std::uint64_t written_ = 0;    // the newest ticket written successfully
  std::thread writer_;           // last: starts after everything above exists
};

}  // namespace quorvil
