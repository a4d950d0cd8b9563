// Saving a log tab to a saved log file.
//
// The lines are taken as they stand at one moment: references to them are
// copied under the all-lines store's read lock, which is then released, so a
// live tab keeps taking lines while the file is written, and the bookmark
// positions are counted in the very list that is written. The file replaces
// the chosen one only when it is complete (see ReplacementFile): a failed save
// leaves the old file as it was and reports no success.
//
// Log records carry the target quorvil::save_log_data_view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/blocking_work.h"
#include "core/result.h"
#include "model/config.h"
#include "model/line_store.h"
#include "model/table_column.h"
#include "platform/dialogs.h"
#include "platform/replacement_file.h"
#include "sources/files/saved_log_format.h"

namespace quorvil {

// The save dialog's one file type: "Logfile", extension "log".
FileFilter logfile_filter();

// Positions (counted from 0, ascending) of the lines of `lines` whose line id
// is in `line_ids`; ids of lines not in the list are left out.
std::vector<std::uint64_t> bookmark_positions(std::span<const LineRef> lines,
                                              const std::unordered_set<LineId>& line_ids);

// Writes the three header lines and one body line per line (the header's
// columns, joined by the header's separator, Space x 4 when it names none).
// Stops at the first failed write and returns its error; the file is not
// committed here. A header record that cannot be encoded is logged and its
// line left out, as the body is still worth keeping.
Result<void> write_saved_log(ReplacementFile& file, const LogFileMetadata& header,
                             std::span<const LineRef> lines);

// Everything the worker thread needs; the UI keeps nothing of it.
struct SaveJob {
  ReplacementFile file;
  std::shared_ptr<const AllLinesStore> all_lines;
  std::vector<SavedColumnMetadata> columns;  // saved_columns() of the tab, in its order
  std::unordered_set<LineId> bookmarked_line_ids;
  std::vector<SavedSearch> searches;  // the tab's active searches, converted
  ColumnSeparatorConfig separator;
};

// The worker: takes the lines, writes the file and commits it. Logs "Saving {}
// lines to file {} with {} bookmarks", "Default column exists, Content column
// will be skipped when saving" where that applies, "Failed to write data: {}"
// or "Failed to write file: {}" on the first failure (and stops there), and
// "Done saving to file" only when the file is in place. The number of lines
// written on success.
Result<std::size_t> write_saved_log_file(SaveJob job);

// A running save and its outcome (the number of lines written, or why nothing
// was saved), set as the writer's last step on the file: once it is ready the
// file is complete and in place, or the old one untouched. The writer runs on
// a pool whose owner waits for it at its end, so no file is left half written
// because the program ended.
struct SaveWorker {
  std::filesystem::path path;
  std::future<Result<std::size_t>> outcome;
};

// The save button, once the user chose `path` in the save dialog: creates the
// file and hands its writing to `run` (the log source's pool for blocking
// calls), returning at once. `all_lines` is
// null for a tab without a stream: nothing is written then, and a file the
// user picked stays as it was. `bookmarked_line_ids` are the line ids of the
// bookmarked lines; `searches` are the tab's active searches as SavedSearch
// records (fresh ids; they are saved with `default` false). `on_done` is
// called on the pool once the outcome is set (it wakes the window). An error,
// and no worker, when the file cannot be created, there is no stream, or the
// pool refuses the work.
Result<SaveWorker> save(const std::filesystem::path& path,
                        std::shared_ptr<const AllLinesStore> all_lines,
                        const std::vector<TableColumn>& columns,
                        std::unordered_set<LineId> bookmarked_line_ids,
                        const ColumnSeparatorConfig& separator, std::vector<SavedSearch> searches,
                        const BlockingWork& run, std::function<void()> on_done = nullptr);

}  // namespace quorvil
