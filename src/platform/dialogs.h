// The native open and save dialogs.
//
// On Linux the dialogs are shown by zenity, else kdialog, run as a child
// process with an argument vector. When neither is installed available() says
// so (the window then shows its own dialog) and a call counts as cancelled. A
// call blocks until the dialog closes, so the window makes it on a thread of
// its own; cancel() closes a dialog still open when the program ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/child_process.h"

namespace quorvil {

// A file type of a dialog: its label and extensions without the dot.
struct FileFilter {
  std::string name;                     // "Logfile"
  std::vector<std::string> extensions;  // {"log"}
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file, or none when the user cancelled.
  virtual std::optional<std::filesystem::path> open_file(
      const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> save_file(
      const std::vector<FileFilter>& filters) = 0;
  // Whether a dialog can be shown at all on this machine.
  virtual bool available() const { return true; }
  // Any thread: closes a dialog that is open (its call returns none) and every
  // later one. For the program's end, which must not wait for the user.
  virtual void cancel() {}
};

enum class DialogTool { Zenity, Kdialog };
enum class DialogKind { Open, Save };

// The argument vector for `program` (the tool's path, argv[0]). No title,
// starting folder or file name is preset; zenity's save dialog asks before it
// replaces a file (kdialog's always does).
std::vector<std::string> dialog_arguments(DialogTool tool, const std::filesystem::path& program,
                                          DialogKind kind, const std::vector<FileFilter>& filters);

// The chosen path from a tool's output: exit status 0 and a path on standard
// output (its one final line feed removed). Exit status 1 is a cancel; any
// other outcome is a failure, which the caller logs, and also counts as none.
struct DialogOutcome {
  std::optional<std::filesystem::path> path;
  bool failed = false;
};
DialogOutcome parse_dialog_output(const ProcessOutput& output);

class NativeFileDialogs final : public FileDialogs {
 public:
  using Runner = std::function<Result<ProcessOutput>(const std::vector<std::string>&)>;

  // Looks the tools up in `search_path` (the PATH variable by default) and
  // runs them through `runner` (run_process by default).
  explicit NativeFileDialogs(std::optional<std::string> search_path = std::nullopt,
                             Runner runner = nullptr);
  NativeFileDialogs(const NativeFileDialogs&) = delete;
  NativeFileDialogs& operator=(const NativeFileDialogs&) = delete;

  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>& filters) override;
  // zenity or kdialog is installed.
  bool available() const override;
  void cancel() override { stop_.request_stop(); }

 private:
  std::optional<std::filesystem::path> show(DialogKind kind,
                                            const std::vector<FileFilter>& filters);

  std::string search_path_;
  Runner runner_;
  std::stop_source stop_;
};

}  // namespace quorvil
