/*
 * Shows a file dialog by running zenity, or kdialog when zenity is not found, and turns the
 * child's result into an optional path. Both public calls go through show(), which finds the tool,
 * builds its arguments, blocks in the runner and reads the output. Cancel, stop and failure all
 * give no path, and only problems are logged. The stop source links cancel() on another thread to
 * the child being waited for.
 */
#include "platform/dialogs.h"

#include <cstdlib>

#include "core/logging.h"

namespace quorvil {
namespace {

constexpr const char* kLog = "quorvil::dialogs";

// "*.log *.txt"
std::string patterns(const FileFilter& f) {
  std::string out;
  for (const std::string& ext : f.extensions) {
    if (!out.empty()) out += ' ';
    out += "*." + ext;
  }
  // No extensions means no restriction, so the filter matches every file.
  return out.empty() ? "*" : out;
}

}  // namespace

std::vector<std::string> dialog_arguments(DialogTool tool, const std::filesystem::path& program,
                                          DialogKind kind, const std::vector<FileFilter>& filters) {
  std::vector<std::string> args{program.string()};
  if (tool == DialogTool::Zenity) {
    args.push_back("--file-selection");
    if (kind == DialogKind::Save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    // One argument per filter, such as "--file-filter=Logfile | *.log *.txt".
    for (const FileFilter& f : filters)
      args.push_back("--file-filter=" + f.name + " | " + patterns(f));
    return args;
  }
  args.push_back(kind == DialogKind::Save ? "--getsavefilename" : "--getopenfilename");
  if (!filters.empty()) {
    // kdialog takes the filter after a starting folder; an empty one leaves
    // the choice of folder to the dialog.
    args.push_back("");
    // Here all filters share one argument, a line each with the patterns first: "*.log|Logfile".
    std::string filter;
    for (const FileFilter& f : filters) {
      if (!filter.empty()) filter += '\n';
      filter += patterns(f) + "|" + f.name;
    }
    args.push_back(filter);
  }
  return args;
}

DialogOutcome parse_dialog_output(const ProcessOutput& output) {
  DialogOutcome outcome;
  // The signal is tested as well because a killed child has no exit status of its own; its
  // exit_code stays -1.
  if (output.signal != 0 || (output.exit_code != 0 && output.exit_code != 1)) {
    outcome.failed = true;
    return outcome;
  }
  if (output.exit_code == 1) return outcome;
  std::string text = output.out;
  // Just one line feed goes, since a file name may itself end in one. Status 0 with no text left
  // gives no path, the same as a cancel.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty()) outcome.path = std::filesystem::path(text);
  return outcome;
}

NativeFileDialogs::NativeFileDialogs(std::optional<std::string> search_path, Runner runner)
    : runner_(std::move(runner)) {
  // No time-out: the dialog waits for the user. Only the program's end stops it.
  if (!runner_) {
    // The lambda holds `this` to reach the stop source, so the object must stay at its address;
    // the deleted copy operations ensure that. The token also makes run_process put the child in
    // its own group, which is killed whole on a stop.
    runner_ = [this](const std::vector<std::string>& argv) {
      ProcessOptions options;
      options.stop = stop_.get_token();
      return run_process(argv, options);
    };
  }
  // A given search path is used as it is, even when empty. With neither it nor PATH set, the path
  // stays empty and no tool is found.
  if (search_path) {
    search_path_ = std::move(*search_path);
  } else if (const char* env = std::getenv("PATH")) {
    search_path_ = env;
  }
}

std::optional<std::filesystem::path> NativeFileDialogs::open_file(
    const std::vector<FileFilter>& filters) {
  return show(DialogKind::Open, filters);
}

std::optional<std::filesystem::path> NativeFileDialogs::save_file(
    const std::vector<FileFilter>& filters) {
  return show(DialogKind::Save, filters);
}

bool NativeFileDialogs::available() const {
  return find_program("zenity", search_path_) || find_program("kdialog", search_path_);
}

std::optional<std::filesystem::path> NativeFileDialogs::show(
    DialogKind kind, const std::vector<FileFilter>& filters) {
  // A stop request cannot be withdrawn, so after cancel() no further dialog starts.
  if (stop_.stop_requested()) return std::nullopt;
  DialogTool tool = DialogTool::Zenity;
  auto program = find_program("zenity", search_path_);
  if (!program) {
    tool = DialogTool::Kdialog;
    program = find_program("kdialog", search_path_);
  }
  if (!program) {
    QLOG_WARN(kLog, "No file dialog can be shown: neither zenity nor kdialog is installed");
    return std::nullopt;
  }
  auto output = runner_(dialog_arguments(tool, *program, kind, filters));
  if (!output) {
    QLOG_WARN(kLog, "The file dialog could not be shown: {}", output.error().full_text());
    return std::nullopt;
  }
  // Must come before the parsing: a stopped child was killed by a signal and would be logged as a
  // failure.
  if (output->stopped) return std::nullopt;
  DialogOutcome outcome = parse_dialog_output(*output);
  if (outcome.failed) {
    QLOG_WARN(kLog, "The file dialog {} ended with {} {}", program->string(),
              output->signal != 0 ? "signal" : "status",
              output->signal != 0 ? output->signal : output->exit_code);
    if (!output->err.empty()) QLOG_DEBUG(kLog, "File dialog: {}", output->err);
  }
  return outcome.path;
}

}  // namespace quorvil
