// Reading a log file for a tab: a line reader that follows a growing file, the
// start of the file (header or not), and the bookkeeping of the line loop.
//
// Everything here blocks on the disk and holds no lock: the reading task runs
// each call on the runtime's blocking pool (Runtime::run_blocking) and does
// its waiting (500 ms at the end of the file) and sending on its own strand.
//
// End of file is never latched: a read after the end reads what was appended
// since. A last line without its line feed is held at the first end of file
// and delivered by the next read that finds the file has not grown (the loop
// polls every 500 ms), so a writer that completes its line in between keeps it
// whole; at the start of a file (first line, header) it is taken at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/config.h"
#include "sources/files/saved_log_format.h"
#include "sources/files/saved_log_line.h"

#include "model/processor_message.h"

namespace quorvil {

// A longer line is delivered in pieces of at most this many bytes (cut
// between characters), so a file without line feeds cannot exhaust memory.
inline constexpr std::size_t kMaxLineBytes = 16u << 20;

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); `replaced` tells whether anything was.
std::string utf8_lossy(std::string_view text, bool* replaced = nullptr);

struct LineRead {
  enum class Kind { Line, EndOfFile, Error };
  Kind kind = Kind::EndOfFile;
  std::string text;       // Line: without "\n" and the one "\r" before it; valid UTF-8
  bool repaired = false;  // Line: bytes that were not UTF-8 became U+FFFD
  Error error;            // Error: the system's error text
  std::size_t size = 0;   // Line: the text's length (also when it went to a block)

  static LineRead line(std::string text, bool repaired = false) {
    const std::size_t size = text.size();
    return LineRead{Kind::Line, std::move(text), repaired, {}, size};
  }
  static LineRead end_of_file() { return LineRead{}; }
  static LineRead failure(Error e) { return LineRead{Kind::Error, {}, false, std::move(e), 0}; }
};

class FileLineReader {
 public:
  static Result<FileLineReader> open(const std::filesystem::path& path,
                                     std::size_t max_line_bytes = kMaxLineBytes);
  // Takes over an open descriptor, which it closes.
  explicit FileLineReader(int fd, std::size_t max_line_bytes = kMaxLineBytes);
  FileLineReader(FileLineReader&& other) noexcept;
  FileLineReader& operator=(FileLineReader&& other) noexcept;
  FileLineReader(const FileLineReader&) = delete;
  FileLineReader& operator=(const FileLineReader&) = delete;
  ~FileLineReader();

  // The next line, the end of the file (for now), or a read error (after
  // which reading may be tried again).
  LineRead next_line();
  // As next_line, but a line's text is appended to `block` instead: `text` stays
  // empty and `size` tells how many bytes were appended. Lines read together then
  // share one allocation.
  LineRead next_line_into(std::string& block);
  // As next_line, but a held last line is delivered at once.
  LineRead next_line_now();
  // Up to `max_lines` lines in one call; an end of file or error ends the
  // batch early as its last entry.
  std::vector<LineRead> next_lines(std::size_t max_lines);

  bool holds_partial_line() const { return start_ < buf_.size(); }

 private:
  LineRead read_line(std::string* block);
  LineRead take_line(std::size_t end, std::size_t next_start, std::string* block);
  LineRead take_piece(std::string* block);
  void compact();

  int fd_ = -1;
  std::size_t max_line_bytes_;
  std::string buf_;
  std::size_t start_ = 0;     // first byte not yet delivered
  std::size_t scanned_ = 0;   // bytes from start_ up to here hold no "\n"
  bool held_at_end_ = false;  // the last read ended the file with a partial line held
};

// What the start of a file gave.
struct SavedLogStart {
  // The decoded header; none for a plain file or a header that does not decode.
  std::optional<LogFileMetadata> metadata;
  // Lines to show as they are, before the body: the first line of a plain
  // file, or every line of a header that has no end line.
  std::vector<std::string> plain_lines;
};

// Reads the first line and, when it starts with the header's first line, the
// header up to its end line, and decodes it. Never fails: an empty file, a
// read error and a header that does not decode all give no metadata. Logs
// (target quorvil::kube_svc) "Failed to decode base64 metadata" and "Failed to
// deserialize header metadata" as warnings, and a warning when a header has no
// end line within `max_header_bytes` or before the end of the file.
SavedLogStart read_saved_log_start(FileLineReader& reader,
                                   std::size_t max_header_bytes = kMaxHeaderBytes);

// What the opener restores into the tab; all absent without a decoded header.
struct RestoredMetadata {
  std::optional<std::vector<SavedColumnMetadata>> columns;
  std::optional<std::vector<std::uint64_t>> bookmarks;
  std::optional<std::vector<SavedSearch>> searches;
};

RestoredMetadata restored_metadata(const SavedLogStart& start);

// The parser of the body lines: the header's columns and, when the header
// names one, its separator; the caller's separator otherwise.
BodyLineParser body_parser(const SavedLogStart& start, SeparatorType separator_type,
                           std::uint8_t separator_count);

// The custom field names of the header's facet columns.
FacetColumns facet_columns(const std::vector<SavedColumnMetadata>& columns);

// What the reading task does with one read.
enum class LineLoopStep {
  Send,   // convert the line and send it
  Drop,   // nothing to send; read on
  Pause,  // wait 500 ms (or until stopped), then read again
};

// The line loop's bookkeeping apart from waiting and sending. At the first
// end of file it logs "EOF after {} ms" (since the file was opened) and sets
// its end-of-file mark; an empty line read while the mark is set clears it and
// is dropped, so the next end of file is logged again. A read error is logged
// as "Failed to read file: {}". The first line with bytes that were not UTF-8
// is logged as a warning once per file.
class SavedLogLineLoop {
 public:
  static constexpr std::chrono::milliseconds kEndOfFilePause{500};

  explicit SavedLogLineLoop(std::chrono::steady_clock::time_point opened) : opened_(opened) {}

  // `now` is read from the clock when not given (only an end of file needs it).
  LineLoopStep on_read(const LineRead& read,
                       std::optional<std::chrono::steady_clock::time_point> now = std::nullopt);
  bool at_end_of_file() const { return eof_mark_; }

 private:
  std::chrono::steady_clock::time_point opened_;
  bool eof_mark_ = false;
  bool repair_logged_ = false;
};

}  // namespace quorvil
