// The window's own open and save dialog, without its window: a folder's entries
// (folders first), the path field, entering folders, going up, and what Enter
// does with the field (open a folder, choose a file, or ask before a file is
// replaced). Used when the machine has no dialog helper installed.
//
// Index: FolderEntry, list_folder, parent_folder, resolve_path, FileBrowser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvil {

// [SECTION] FolderEntry

struct FolderEntry {
  std::string name;
  bool is_folder = false;
  bool operator==(const FolderEntry&) const = default;
};

// [SECTION] list_folder

// The entries of `folder`, folders first, each group by name without regard to
// case (ties by the exact name). A link counts as what it points at; an entry
// whose kind cannot be read counts as a file. An error when the folder cannot
// be read.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// [SECTION] parent_folder

// The folder above `folder` (a lexically normal absolute path); the root is its
// own parent.
std::filesystem::path parent_folder(const std::filesystem::path& folder);

// [SECTION] resolve_path

// The path the field names: an absolute path as it stands, "~" and "~/..."
// under `home` (when known), anything else inside `folder`; "." and ".." are
// taken out. An empty field names `folder` itself.
std::filesystem::path resolve_path(const std::filesystem::path& folder, const std::string& field,
                                   const std::optional<std::filesystem::path>& home);

// [SECTION] FileBrowser

class FileBrowser {
 public:
  enum class Mode { Open, Save };
  enum class Accept {
    Stay,          // nothing chosen: a folder was entered or error() says why
    Chosen,        // chosen() holds the file
    AskOverwrite,  // save over an existing file: ask, then confirm_overwrite()
  };

  // Lists `start` (a relative folder counts from the current one).
  FileBrowser(Mode mode, const std::filesystem::path& start,
              std::optional<std::filesystem::path> home = std::nullopt);

  Mode mode() const { return mode_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<FolderEntry>& entries() const { return entries_; }
  // Why the last step did nothing (a folder that cannot be read, no such file).
  const std::optional<std::string>& error() const { return error_; }
  const std::filesystem::path& chosen() const { return chosen_; }

  // The path field as the user edits it: a name in the folder, or a path.
  std::string field;

  // Shows `folder` (made absolute and normal); the list and the folder stay as
  // they were when it cannot be read.
  void enter(const std::filesystem::path& folder);
  void up() { enter(parent_folder(folder_)); }
  // A click on an entry: a folder is entered; a file's name goes into the field.
  void pick(const FolderEntry& entry);
  // Enter, or the Open/Save button: a folder named by the field is entered; a
  // file is chosen (opening needs an existing file; saving needs an existing
  // folder and asks before it replaces a file).
  Accept accept();
  // The user agreed to replace the file accept() asked about.
  void confirm_overwrite() { chosen_ = pending_overwrite_; }
  const std::filesystem::path& pending_overwrite() const { return pending_overwrite_; }

 private:
  Mode mode_;
  std::optional<std::filesystem::path> home_;
  std::filesystem::path folder_;
  std::vector<FolderEntry> entries_;
  std::optional<std::string> error_;
  std::filesystem::path chosen_;
  std::filesystem::path pending_overwrite_;
};

}  // namespace quorvil
