// Index: Line reader, Start of a file, Facet columns, Line loop.
#include "sources/files/saved_log_reader.h"

#include "model/utf8_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/logging.h"

namespace quorvil {
namespace {

// Turns the bytes of an open descriptor into repaired UTF-8 lines and interprets the start of a
// saved log. A FileLineReader gathers chunks in one buffer and hands out lines from its front,
// keeping its position between calls. Because of that position, read_saved_log_start has to run
// first on a fresh reader: it consumes the header, and later reads begin at the body. Its result
// feeds the helpers that build the line parser, the facet names and the restored metadata.
// SavedLogLineLoop then judges each body read, deciding whether the caller sends, drops or pauses.
constexpr const char* kLog = "quorvil::kube_svc";
constexpr std::size_t kReadChunk = 64 * 1024;

Error system_error(int code) {
  return Error(std::system_category().message(code));
}

}  // namespace

std::string utf8_lossy(std::string_view text, bool* replaced) {
  std::string out(text);
  const bool changed = repair_utf8(out);
  if (replaced != nullptr) *replaced = changed;
  return out;
}

// [SECTION] Line reader

Result<FileLineReader> FileLineReader::open(const std::filesystem::path& path,
                                            std::size_t max_line_bytes) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved before the message is formatted, as later library calls may overwrite errno.
    const int code = errno;
    return Error(fmt::format("Could not open {}", path.string()), system_error(code));
  }
  // A folder opens, but every read of it fails: refuse it here, once.
  struct stat info {};
  // A failing fstat is no refusal: the descriptor is then kept, and a real problem shows up at the
  // first read.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return Error(fmt::format("Could not open {}", path.string()), system_error(EISDIR));
  }
  return FileLineReader(fd, max_line_bytes);
}

// Four bytes is the longest UTF-8 character. With that minimum, take_piece can step back three
// bytes and still deliver at least one, so each piece moves the reader forward.
FileLineReader::FileLineReader(int fd, std::size_t max_line_bytes)
    : fd_(fd), max_line_bytes_(max_line_bytes < 4 ? 4 : max_line_bytes) {}

// The source gives up its descriptor (-1), so only one destructor closes it. Its buffer is cleared
// because a moved-from string has unspecified content, which would not match offsets reset to 0.
FileLineReader::FileLineReader(FileLineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      max_line_bytes_(other.max_line_bytes_),
      buf_(std::move(other.buf_)),
      start_(std::exchange(other.start_, 0)),
      scanned_(std::exchange(other.scanned_, 0)),
      held_at_end_(std::exchange(other.held_at_end_, false)) {
  other.buf_.clear();
}

FileLineReader& FileLineReader::operator=(FileLineReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    max_line_bytes_ = other.max_line_bytes_;
    buf_ = std::move(other.buf_);
    other.buf_.clear();
    start_ = std::exchange(other.start_, 0);
    scanned_ = std::exchange(other.scanned_, 0);
    held_at_end_ = std::exchange(other.held_at_end_, false);
  }
  return *this;
}

FileLineReader::~FileLineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Delivers buf_[start_, end) and moves on to next_start, which skips the line ending. Moving
// start_ leaves the buffer itself alone, so the view stays valid until a later read compacts or
// grows it.
LineRead FileLineReader::take_line(std::size_t end, std::size_t next_start, std::string* block) {
  const std::string_view bytes = std::string_view(buf_).substr(start_, end - start_);
  start_ = next_start;
  bool repaired = false;
  if (block == nullptr) {
    std::string text = utf8_lossy(bytes, &repaired);
    return LineRead::line(std::move(text), repaired);
  }
  const std::size_t before = block->size();
  if (!first_invalid_utf8_offset(bytes)) {
    block->append(bytes);
  } else {
    block->append(utf8_lossy(bytes, &repaired));
  }
  LineRead read = LineRead::line({}, repaired);
  // Measured on the block, not on the source bytes, since a repair can lengthen the text: "a",
  // 0xFF, "b" is 3 bytes but becomes 5, as U+FFFD takes three.
  read.size = block->size() - before;
  return read;
}

// Erasing moves the unread tail to the front, so it waits until 64 KiB have been delivered or
// nothing is unread. Both offsets shift together: start_ 70000 and scanned_ 70500 become 0 and
// 500.
void FileLineReader::compact() {
  if (start_ == 0) return;
  if (start_ < buf_.size() && start_ < kReadChunk) return;  // not worth the move yet
  buf_.erase(0, start_);
  scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
  start_ = 0;
}

// Needs more than max_line_bytes_ unread bytes, because it looks at the byte just after the cut.
// With a limit of 4 and "abcé", the cut at 4 falls inside "é", so it steps back to 3 and "é" opens
// the next piece.
LineRead FileLineReader::take_piece(std::string* block) {
  // Cut before a character that the limit would split.
  std::size_t cut = start_ + max_line_bytes_;
  for (int back = 0;
       back < 3 && cut > start_ + 1 && (static_cast<unsigned char>(buf_[cut]) & 0xC0) == 0x80;
       ++back) {
    --cut;
  }
  return take_line(cut, cut, block);
}

LineRead FileLineReader::next_line() {
  return read_line(nullptr);
}

LineRead FileLineReader::next_line_into(std::string& block) {
  return read_line(&block);
}

LineRead FileLineReader::read_line(std::string* block) {
  for (;;) {
    // Resumes where the last search stopped, so a long line arriving in many chunks is not
    // searched from its beginning each time.
    const std::size_t from = std::max(scanned_, start_);
    if (from < buf_.size()) {
      const void* nl = std::memchr(buf_.data() + from, '\n', buf_.size() - from);
      if (nl != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
        // The test against start_ keeps the look back inside this line, and inside the buffer when
        // the line feed is its first byte.
        const std::size_t end = at > start_ && buf_[at - 1] == '\r' ? at - 1 : at;
        // A chunk can bring a line feed that lies beyond the limit: with a limit of 4, "abcdefgh"
        // comes out as "abcd", then "efgh".
        if (end - start_ > max_line_bytes_) return take_piece(block);
        return take_line(end, at + 1, block);
      }
    }
    scanned_ = buf_.size();
    // More than a line's worth and no line feed: deliver a piece. (Exactly a
    // line's worth waits: its line feed may come next.)
    if (buf_.size() - start_ > max_line_bytes_) return take_piece(block);
    compact();
    const std::size_t old_size = buf_.size();
    buf_.resize(old_size + kReadChunk);
    const ssize_t n = ::read(fd_, buf_.data() + old_size, kReadChunk);
    // Shrinks back to the bytes really read, also after an error or at the end, so no filler from
    // the resize is taken for file content.
    buf_.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      return LineRead::failure(system_error(code));
    }
    if (n > 0) {
      // The file has grown, so a held partial line gets a fresh wait: "abc" held, then "def" and a
      // line feed appended, gives "abcdef" as one line.
      held_at_end_ = false;
      continue;
    }
    if (!holds_partial_line()) {
      held_at_end_ = false;
      return LineRead::end_of_file();
    }
    if (held_at_end_) {
      held_at_end_ = false;
      return take_line(buf_.size(), buf_.size(), block);
    }
    held_at_end_ = true;
    return LineRead::end_of_file();
  }
}

LineRead FileLineReader::next_line_now() {
  LineRead r = next_line();
  // The first call only marks the partial line as held; the second finds the mark and delivers it
  // if nothing was appended meanwhile.
  if (r.kind == LineRead::Kind::EndOfFile && holds_partial_line()) r = next_line();
  return r;
}

std::vector<LineRead> FileLineReader::next_lines(std::size_t max_lines) {
  std::vector<LineRead> out;
  while (out.size() < max_lines) {
    out.push_back(next_line());
    // Reading past an end of file would deliver a held partial line at once, without giving its
    // writer time to finish it.
    if (out.back().kind != LineRead::Kind::Line) break;
  }
  return out;
}

// [SECTION] Start of a file

namespace {

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = s.find_first_not_of(kBlanks);
  // A text of blanks alone ends here; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::optional<LogFileMetadata> decode_header(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  auto bytes = base64_decode(trim_blanks(joined));
  if (!bytes) {
    QLOG_WARN(kLog, "Failed to decode base64 metadata");
    return std::nullopt;
  }
  auto metadata = decode_log_file_metadata(*bytes);
  if (!metadata) {
    QLOG_WARN(kLog, "Failed to deserialize header metadata");
    QLOG_DEBUG(kLog, "Header metadata: {}", metadata.error().message());
    return std::nullopt;
  }
  return std::move(metadata).value();
}

}  // namespace

SavedLogStart read_saved_log_start(FileLineReader& reader, std::size_t max_header_bytes) {
  SavedLogStart start;
  LineRead first = reader.next_line_now();
  // An empty first line, like an end of file or an error, gives neither metadata nor plain lines.
  if (first.kind != LineRead::Kind::Line || first.text.empty()) return start;
  if (!first.text.starts_with(kMetadataStartLine)) {
    start.plain_lines.push_back(std::move(first.text));
    return start;
  }
  std::vector<std::string> block;
  std::size_t bytes = first.text.size() + 1;
  for (;;) {
    LineRead r = reader.next_line_now();
    if (r.kind == LineRead::Kind::Error) break;  // decode what came so far
    if (r.kind == LineRead::Kind::Line && r.text.starts_with(kMetadataEndLine)) break;
    if (r.kind == LineRead::Kind::Line) {
      bytes += r.text.size() + 1;
      block.push_back(std::move(r.text));
      // The line that crosses the bound is already in the block, so the plain-text fallback below
      // still shows it.
      if (bytes <= max_header_bytes) continue;
    }
    // No end line before the end of the file or within the bound: this is
    // no header, and every line read so far is shown as it is.
    QLOG_WARN(kLog, "Metadata header has no end line {}; reading the file as plain text",
              r.kind == LineRead::Kind::EndOfFile
                  ? std::string("before the end of the file")
                  : fmt::format("within {} bytes", max_header_bytes));
    start.plain_lines.reserve(block.size() + 1);
    start.plain_lines.push_back(std::move(first.text));
    for (std::string& l : block) start.plain_lines.push_back(std::move(l));
    return start;
  }
  start.metadata = decode_header(block);
  return start;
}

RestoredMetadata restored_metadata(const SavedLogStart& start) {
  RestoredMetadata out;
  if (!start.metadata) return out;
  out.columns = start.metadata->columns;
  out.bookmarks = start.metadata->bookmarks;
  out.searches = start.metadata->searches;
  return out;
}

BodyLineParser body_parser(const SavedLogStart& start, SeparatorType separator_type,
                           std::uint8_t separator_count) {
  if (!start.metadata)
    return BodyLineParser(std::nullopt, separator_text(separator_type, separator_count));
  const auto& m = *start.metadata;
  // The header's separator type and count replace the caller's as a pair; they are never mixed.
  const ColumnSeparatorConfig sep =
      m.column_separator.value_or(ColumnSeparatorConfig{separator_type, separator_count});
  return BodyLineParser(m.columns, separator_text(sep.separator_type, sep.count));
}

// [SECTION] Facet columns

FacetColumns facet_columns(const std::vector<SavedColumnMetadata>& columns) {
  FacetColumns out;
  for (const auto& c : columns) {
    // A facet column that is not a custom field is passed over. When none remains,
    // initialize_facets sends no message.
    if (c.is_facet && c.ty.is_custom()) out.insert(c.ty.key());
  }
  return out;
}

// [SECTION] Line loop

LineLoopStep SavedLogLineLoop::on_read(const LineRead& read,
                                       std::optional<std::chrono::steady_clock::time_point> now) {
  switch (read.kind) {
    case LineRead::Kind::Error:
      QLOG_ERROR(kLog, "Failed to read file: {}", read.error.message());
      return LineLoopStep::Pause;
    case LineRead::Kind::EndOfFile:
      // The mark outlasts this call, so repeated polls at the same end log nothing more.
      if (!eof_mark_) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            now.value_or(std::chrono::steady_clock::now()) - opened_);
        QLOG_INFO(kLog, "EOF after {} ms", ms.count());
        eof_mark_ = true;
      }
      return LineLoopStep::Pause;
    case LineRead::Kind::Line:
      break;
  }
  // Tests size, as text is empty for every line read into a block. Example: "abc" without a line
  // feed is delivered after the end of file; when its line feed arrives later it reads as an empty
  // line and is dropped here.
  if (eof_mark_ && read.size == 0) {
    eof_mark_ = false;
    return LineLoopStep::Drop;
  }
  if (read.repaired && !repair_logged_) {
    repair_logged_ = true;
    QLOG_WARN(kLog, "The file holds bytes that are not UTF-8; they are shown as U+FFFD");
  }
  return LineLoopStep::Send;
}

}  // namespace quorvil
