// Index: listing a folder, parent folders and typed paths, opening, saving.
#include "view/file_browser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvil {
namespace file_browser_test {

namespace fs = std::filesystem;

// Gives each test its own small folder tree on the real file system: folders Bin and logs, with
// logs/old inside, three files at the top and logs/app.log.
class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's folders.
    root_ = fs::temp_directory_path() /
            ("quorvil-browser-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run skips TearDown, and a later process can get the same id, so leftovers are
    // removed first.
    fs::remove_all(root_);
    // Folders must exist before the files are written: an ofstream does not create them, and write
    // does not report a failed open.
    fs::create_directories(root_ / "logs" / "old");
    fs::create_directories(root_ / "Bin");
    write("zeta.log");
    write("Alpha.log");
    write("beta.txt");
    write("logs/app.log");
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& text = "x\n") {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // test looks at it.
    std::ofstream(root_ / name) << text;
  }
  // The trailing slash marks folders, so one comparison checks order and kind together.
  static std::vector<std::string> names(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const FolderEntry& e : entries) out.push_back(e.is_folder ? e.name + "/" : e.name);
    return out;
  }

  fs::path root_;
};

// [SECTION] listing a folder

TEST_F(FileBrowserTest, ListsFoldersFirstEachByNameWithoutCase) {
  // The link is expected among the folders, so the entry's kind has to come from the link's
  // target.
  fs::create_directory_symlink(root_ / "logs", root_ / "link-to-logs");
  auto listed = list_folder(root_);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"Bin/", "link-to-logs/", "logs/", "Alpha.log",
                                                      "beta.txt", "zeta.log"}));

  auto missing = list_folder(root_ / "nowhere");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("nowhere"), std::string::npos);
}

// [SECTION] parent folders and typed paths

TEST(FileBrowserPaths, ParentFolderAndResolvedPaths) {
  EXPECT_EQ(parent_folder("/a/b"), fs::path("/a"));
  // The standard parent_path of "/a/b/" is "/a/b", so the trailing slash needs separate handling.
  // The root is its own parent, which lets going up stop there.
  EXPECT_EQ(parent_folder("/a/b/"), fs::path("/a"));
  EXPECT_EQ(parent_folder("/a"), fs::path("/"));
  EXPECT_EQ(parent_folder("/"), fs::path("/"));

  const fs::path home = "/home/me";
  struct Case {
    std::string field;
    fs::path want;
  };
  // Relative fields are joined to the folder and then normalised: /var/log/../tmp/x.log becomes
  // /var/tmp/x.log. Only "~" alone or before a slash means home; "~other" is an ordinary name.
  const std::vector<Case> cases{
      {"app.log", "/var/log/app.log"}, {"", "/var/log"},
      {"/etc/hosts", "/etc/hosts"},    {"../tmp/x.log", "/var/tmp/x.log"},
      {"./sub/", "/var/log/sub"},      {"~", "/home/me"},
      {"~/a.log", "/home/me/a.log"},   {"~other", "/var/log/~other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_path("/var/log", c.field, home), c.want) << c.field;
  }
  // Without a home folder, "~" is taken as a plain folder name.
  EXPECT_EQ(resolve_path("/var/log", "~/a.log", std::nullopt), fs::path("/var/log/~/a.log"));
}

// [SECTION] opening

TEST_F(FileBrowserTest, OpeningEntersFoldersAndChoosesAnExistingFile) {
  FileBrowser b(FileBrowser::Mode::Open, root_);
  EXPECT_EQ(b.folder(), root_);
  // Five entries: two folders and three files; the contents of logs are not counted.
  ASSERT_EQ(b.entries().size(), 5u);

  // Picking a folder enters it at once, while picking a file only fills the field and leaves the
  // choice to accept.
  b.pick({"logs", true});
  EXPECT_EQ(b.folder(), root_ / "logs");
  EXPECT_EQ(names(b.entries()), (std::vector<std::string>{"old/", "app.log"}));
  b.pick({"app.log", false});
  EXPECT_EQ(b.field, "app.log");
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Chosen);
  EXPECT_EQ(b.chosen(), root_ / "logs" / "app.log");

  b.up();
  EXPECT_EQ(b.folder(), root_);
  b.field = "logs/old";  // a typed folder is entered, not chosen
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Stay);
  EXPECT_EQ(b.folder(), root_ / "logs" / "old");
  EXPECT_EQ(b.field, "");

  b.field = "missing.log";
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Stay);
  ASSERT_TRUE(b.error());
  EXPECT_EQ(*b.error(), "No such file: " + (root_ / "logs" / "old" / "missing.log").string());

  b.field = (root_ / "zeta.log").string();  // an absolute path stands as typed
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Chosen);
  EXPECT_EQ(b.chosen(), root_ / "zeta.log");
}

TEST_F(FileBrowserTest, AFolderThatCannotBeReadLeavesTheListAsItWas) {
  FileBrowser b(FileBrowser::Mode::Open, root_);
  // A regular file serves as the unreadable folder because listing it fails for any user, unlike a
  // folder with its permissions removed, which a superuser can still read.
  b.enter(root_ / "zeta.log");
  EXPECT_EQ(b.folder(), root_);
  EXPECT_EQ(b.entries().size(), 5u);
  EXPECT_TRUE(b.error());
}

// [SECTION] saving

TEST_F(FileBrowserTest, SavingKeepsTheNameAndAsksBeforeReplacingAFile) {
  FileBrowser b(FileBrowser::Mode::Save, root_);
  b.field = "new.log";
  // When saving, a file that does not exist yet is a valid choice; opening treats it as an error.
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Chosen);
  EXPECT_EQ(b.chosen(), root_ / "new.log");

  // Going to another folder keeps the typed name.
  b.pick({"logs", true});
  EXPECT_EQ(b.field, "new.log");
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Chosen);
  EXPECT_EQ(b.chosen(), root_ / "logs" / "new.log");

  b.pick({"app.log", false});
  // An existing file is not chosen straight away: accept keeps its path as pending, and
  // confirm_overwrite makes that path the chosen one.
  EXPECT_EQ(b.accept(), FileBrowser::Accept::AskOverwrite);
  EXPECT_EQ(b.pending_overwrite(), root_ / "logs" / "app.log");
  b.confirm_overwrite();
  EXPECT_EQ(b.chosen(), root_ / "logs" / "app.log");

  // The error names the folder, not the file, because only the parent has to exist for a save.
  b.field = "missing/x.log";
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Stay);
  ASSERT_TRUE(b.error());
  EXPECT_EQ(*b.error(), "No such folder: " + (root_ / "logs" / "missing").string());

  b.field = "";
  EXPECT_EQ(b.accept(), FileBrowser::Accept::Stay) << "an empty name saves nothing";
  EXPECT_EQ(b.folder(), root_ / "logs");
}

}  // namespace file_browser_test
}  // namespace quorvil
