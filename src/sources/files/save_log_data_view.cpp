/*
 * Writes a log tab to disk in two stages. save runs on the caller's thread: it checks for a
 * stream, creates the replacement file, packs the inputs into a SaveJob and gives it to the pool.
 * There write_saved_log_file copies the line references, builds the header, lets write_saved_log
 * write header and body, and commits the file. The result travels back through a promise whose
 * future the caller holds, and on_done runs after it is set.
 */
#include "sources/files/save_log_data_view.h"

#include <future>
#include <memory>
#include <utility>

#include "core/logging.h"
#include "sources/files/saved_log_line.h"

namespace quorvil {
namespace {

constexpr const char* kLog = "quorvil::save_log_data_view";
// Body text gathers to about this size before each write, so the buffer does not grow with the
// number of lines.
constexpr std::size_t kWriteChunk = 256 * 1024;

}  // namespace

FileFilter logfile_filter() {
  return FileFilter{"Logfile", {"log"}};
}

std::vector<std::uint64_t> bookmark_positions(std::span<const LineRef> lines,
                                              const std::unordered_set<LineId>& line_ids) {
  std::vector<std::uint64_t> out;
  if (line_ids.empty()) return out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (line_ids.contains(lines[i]->line_id())) out.push_back(i);
  }
  return out;
}

Result<void> write_saved_log(ReplacementFile& file, const LogFileMetadata& header,
                             std::span<const LineRef> lines) {
  std::string buf;
  // The extra 4096 bytes take the line that crosses the chunk size, so lines of usual length cause
  // no reallocation.
  buf.reserve(kWriteChunk + 4096);
  buf.append(kMetadataStartLine).push_back('\n');
  if (auto line = metadata_line(header)) {
    // The 1 is for the newline. Going over the limit only warns; the line is still written.
    if (line->size() + 1 > kMaxHeaderBytes) {
      QLOG_WARN(kLog, "The file header takes {} bytes; a reader takes at most {}", line->size(),
                kMaxHeaderBytes);
    }
    buf.append(*line).push_back('\n');
  } else {
    QLOG_ERROR(kLog, "Failed to encode the file header: {}", line.error().message());
  }
  buf.append(kMetadataEndLine).push_back('\n');

  const ColumnSeparatorConfig sep = header.column_separator.value_or(ColumnSeparatorConfig{});
  const std::string separator = separator_text(sep.separator_type, sep.count);
  for (const LineRef& line : lines) {
    append_body_line(buf, *line, header.columns, separator);
    if (buf.size() >= kWriteChunk) {
      auto w = file.write(buf);
      if (!w) return w;
      buf.clear();
    }
  }
  // Writes what is left below a full chunk, which for a short log is the header and the whole
  // body.
  return file.write(buf);
}

Result<std::size_t> write_saved_log_file(SaveJob job) {
  std::vector<LineRef> lines;
  {
    // The braces end the reader's life right after the copy, so its lock is not held during the
    // slow file writing.
    auto reader = job.all_lines->read();
    lines.assign(reader.begin(), reader.end());
  }
  LogFileMetadata header;
  std::vector<std::uint64_t> bookmarks = bookmark_positions(lines, job.bookmarked_line_ids);
  QLOG_INFO(kLog, "Saving {} lines to file {} with {} bookmarks", lines.size(),
            job.file.target().string(), bookmarks.size());
  // Asked before header_columns drops Content, as job.columns is moved away there.
  if (has_default_column(job.columns)) {
    QLOG_INFO(kLog, "Default column exists, Content column will be skipped when saving");
  }
  header.columns = header_columns(std::move(job.columns));
  // With no bookmarks the field stays absent and is encoded as nil, not as an empty list.
  if (!bookmarks.empty()) header.bookmarks = std::move(bookmarks);
  header.column_separator = job.separator;
  if (!job.searches.empty()) {
    for (SavedSearch& s : job.searches) s.is_default = false;
    header.searches = std::move(job.searches);
  }

  auto written = write_saved_log(job.file, header, lines);
  if (!written) {
    QLOG_ERROR(kLog, "Failed to write data: {}", written.error().message());
    return written.error();
  }
  auto committed = job.file.commit();
  if (!committed) {
    QLOG_ERROR(kLog, "Failed to write file: {}", committed.error().message());
    return committed.error();
  }
  QLOG_INFO(kLog, "Done saving to file");
  return lines.size();
}

Result<SaveWorker> save(const std::filesystem::path& path,
                        std::shared_ptr<const AllLinesStore> all_lines,
                        const std::vector<TableColumn>& columns,
                        std::unordered_set<LineId> bookmarked_line_ids,
                        const ColumnSeparatorConfig& separator, std::vector<SavedSearch> searches,
                        const BlockingWork& run, std::function<void()> on_done) {
  QLOG_INFO(kLog, "save() called with {} columns and {} bookmarks", columns.size(),
            bookmarked_line_ids.size());
  for (const TableColumn& c : columns) {
    QLOG_INFO(kLog, "  Column '{}': visible={}, is_facet={}", c.name, c.is_visible, c.is_facet);
  }
  // This comes before the file is created, so a tab without a stream leaves no temporary file
  // behind.
  if (!all_lines) {
    QLOG_WARN(kLog, "Nothing to save to {}: the tab has no log stream", path.string());
    return Error("the tab has no log stream");
  }
  auto file = ReplacementFile::create(path);
  if (!file) {
    QLOG_ERROR(kLog, "Failed to write file: {}", file.error().message());
    return file.error();
  }
  std::vector<SavedColumnMetadata> saved = saved_columns(columns);
  for (const SavedColumnMetadata& c : saved) {
    QLOG_INFO(kLog, "Saving column '{}': visible={}, is_facet={}", c.name, c.is_visible,
              c.is_facet);
  }
  SaveJob job{std::move(file).value(),        std::move(all_lines), std::move(saved),
              std::move(bookmarked_line_ids), std::move(searches),  separator};
  // The pool takes a copyable function: the job and its promise ride in a
  // shared state that the one run consumes.
  struct Pending {
    SaveJob job;
    std::promise<Result<std::size_t>> done;
    std::function<void()> on_done;
  };
  auto pending = std::make_shared<Pending>(
      Pending{std::move(job), std::promise<Result<std::size_t>>(), std::move(on_done)});
  SaveWorker worker;
  worker.path = path;
  // The future must be taken before run gets the job, since the pool may start on it at once.
  worker.outcome = pending->done.get_future();
  // An empty run counts as a refusal.
  const bool taken =
      run && run([pending] {
        // The promise must be set on both ways out, or the holder of the future would get a broken
        // promise instead of a reason.
        try {
          pending->done.set_value(write_saved_log_file(std::move(pending->job)));
        } catch (const std::exception& e) {  // out of memory: the job's file is discarded
          QLOG_ERROR(kLog, "Failed to write data: {}", e.what());
          pending->done.set_value(Error(e.what()));
        }
        if (pending->on_done) pending->on_done();
      });
  if (!taken) {
    // The job goes with `pending`: its temporary file is removed, the chosen
    // file left as it was.
    QLOG_ERROR(kLog, "Failed to start the save: the program is ending");
    return Error("the save could not be started: the program is ending");
  }
  return worker;
}

}  // namespace quorvil
