// Index: list_folder, parent_folder, resolve_path, FileBrowser.
#include "view/file_browser.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/ascii_text.h"

namespace quorvil {

namespace fs = std::filesystem;

// [SECTION] list_folder

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Error(folder.string() + ": " + ec.message());
  std::vector<FolderEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(folder.string() + ": " + ec.message());
    // Kept apart from `ec`, so one entry of unreadable kind does not fail the whole listing.
    std::error_code kind_error;
    // is_directory() follows links, so a link to a folder is entered as one.
    const bool is_folder = it->is_directory(kind_error);
    out.push_back({it->path().filename().string(), is_folder && !kind_error});
  }
  // A failed increment(ec) yields the end iterator and simply ends the loop; without this check a
  // partly read folder would pass as complete.
  if (ec) return Error(folder.string() + ": " + ec.message());
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    const std::string la = ascii_lower(a.name);
    const std::string lb = ascii_lower(b.name);
    if (la != lb) return la < lb;
    // Names such as "A" and "a" tie above; the exact name keeps their order independent of the
    // directory's.
    return a.name < b.name;
  });
  return out;
}

// [SECTION] parent_folder

fs::path parent_folder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  // "/a/b/" has the empty file name; its parent would be "/a/b".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  // "/" has nothing above it and returns itself, while "/a/b/" has become "/a/b" and gives "/a".
  if (!normal.has_relative_path()) return normal;
  return normal.parent_path();
}

// [SECTION] resolve_path

fs::path resolve_path(const fs::path& folder, const std::string& field,
                      const std::optional<fs::path>& home) {
  fs::path named;
  if (home && (field == "~" || field.starts_with("~/"))) {
    // The slash after "~" must go too: joining an absolute "/x" would replace the home folder. For
    // "~" alone, substr(1) is empty.
    named = *home / field.substr(field.size() > 1 ? 2 : 1);
  } else {
    named = fs::path(field);
  }
  const fs::path whole = named.is_absolute() ? named : folder / named;
  fs::path normal = whole.lexically_normal();
  // An empty field or a trailing slash leaves an empty last name: "/a" with "../b/" normalizes to
  // "/b/", then becomes "/b".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// [SECTION] FileBrowser

FileBrowser::FileBrowser(Mode mode, const fs::path& start, std::optional<fs::path> home)
    : mode_(mode), home_(std::move(home)) {
  std::error_code ec;
  folder_ = fs::absolute(start, ec).lexically_normal();
  if (ec) folder_ = start;
  // enter() leaves folder_ alone on failure, so it is set beforehand: an unreadable start still
  // shows its path, with no entries and an error.
  enter(folder_);
}

void FileBrowser::enter(const fs::path& folder) {
  std::error_code ec;
  fs::path target = fs::absolute(folder, ec);
  if (ec) target = folder;
  target = resolve_path(target, "", std::nullopt);
  // Listed before any member changes, so a failure alters only error_.
  auto listed = list_folder(target);
  if (!listed) {
    error_ = listed.error().message();
    return;
  }
  folder_ = std::move(target);
  entries_ = std::move(listed).value();
  error_.reset();
  // In a save dialog the name typed so far is kept while the user looks for
  // its folder; an open dialog's field follows the folder.
  if (mode_ == Mode::Open) field.clear();
}

void FileBrowser::pick(const FolderEntry& entry) {
  if (entry.is_folder) {
    enter(folder_ / entry.name);
  } else {
    field = entry.name;
    error_.reset();
  }
}

FileBrowser::Accept FileBrowser::accept() {
  const fs::path target = resolve_path(folder_, field, home_);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  // Tested before the mode, so both dialogs enter folders. An empty field resolves to folder_ and
  // lists it again.
  if (fs::is_directory(status)) {
    enter(target);
    // enter() keeps the field when saving, but here it named the folder just entered; left in
    // place, "sub" would next mean "sub/sub".
    if (!error_ && mode_ == Mode::Save) field.clear();
    return Accept::Stay;
  }
  if (mode_ == Mode::Open) {
    if (!fs::exists(status)) {
      error_ = "No such file: " + target.string();
      return Accept::Stay;
    }
    chosen_ = target;
    return Accept::Chosen;
  }
  if (field.empty() || !target.has_filename()) {
    error_ = "Type a file name";
    return Accept::Stay;
  }
  if (!fs::is_directory(fs::status(target.parent_path(), ec))) {
    error_ = "No such folder: " + target.parent_path().string();
    return Accept::Stay;
  }
  if (fs::exists(status)) {
    // chosen_ stays untouched until confirm_overwrite() copies this path into it.
    pending_overwrite_ = target;
    return Accept::AskOverwrite;
  }
  chosen_ = target;
  return Accept::Chosen;
}

}  // namespace quorvil
