/*
 * Checks that ReplacementFile gathers writes in a temporary file next to the target and changes
 * the target only when commit() succeeds. The order is create, any number of writes, then one
 * commit; dropping the object earlier abandons the new content. Each test has its own folder, and
 * listing that folder reveals temporary files left behind.
 */
#include "platform/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_size_limit.h"

#include <fstream>
#include <sstream>

#include "core/uuid.h"

namespace quorvil {
namespace replacement_file_test {

namespace fs = std::filesystem;

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvil-replace-" + uuid_text(new_uuid_v4()));
    fs::create_directories(dir_);
    target_ = dir_ / "saved.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Sorted, because a directory is listed in no particular order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  }

  fs::path dir_;
  fs::path target_;
};

TEST_F(ReplacementFileTest, ReplacesOnlyOnCommit) {
  write(target_, "old content");
  ::chmod(target_.c_str(), 0640);
  auto f = ReplacementFile::create(target_);
  ASSERT_TRUE(f.ok()) << f.error().message();
  // Sharing the target's folder keeps both files on one file system, which a rename needs.
  EXPECT_EQ(f->temp_path().parent_path(), dir_);
  ASSERT_TRUE(f->write("new ").ok());
  ASSERT_TRUE(f->write("content").ok());
  EXPECT_EQ(read(target_), "old content") << "untouched until the commit";
  ASSERT_TRUE(f->commit().ok());
  EXPECT_EQ(read(target_), "new content");
  EXPECT_EQ(mode_of(target_), 0640u) << "the replaced file's permissions stay";
  EXPECT_EQ(names(), std::vector<std::string>{"saved.log"});
  EXPECT_FALSE(f->write("late").ok());
}

TEST_F(ReplacementFileTest, ANewFileGetsTheUsualPermissions) {
  // A file created with 0666 shows what the current umask leaves of it, so the comparison holds
  // under whatever umask the tests run with.
  const fs::path reference = dir_ / "reference";
  const int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto f = ReplacementFile::create(target_);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->commit().ok());
  // A commit without any write still creates the target, as an empty file.
  EXPECT_EQ(read(target_), "");
  EXPECT_EQ(mode_of(target_), mode_of(reference));
}

TEST_F(ReplacementFileTest, AnAbandonedFileLeavesTheTargetAndNoTrace) {
  write(target_, "keep me");
  {
    auto f = ReplacementFile::create(target_);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write("partial").ok());
    // The target and the temporary file; the latter has to be gone once this scope ends without a
    // commit.
    EXPECT_EQ(names().size(), 2u);
  }
  EXPECT_EQ(read(target_), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"saved.log"});
}

using testing::FileSizeLimit;

TEST_F(ReplacementFileTest, AFailedWriteKeepsTheTarget) {
  write(target_, "keep me");
  auto f = ReplacementFile::create(target_);
  ASSERT_TRUE(f.ok());
  {
    // The limit ends with this block. The later write and commit would therefore have room again,
    // and they fail only because the first error is remembered.
    FileSizeLimit limit(1000);
    auto w = f->write(std::string(4000, 'x'));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), std::system_category().message(EFBIG));
  }
  EXPECT_FALSE(f->write("more").ok()) << "the first error sticks";
  EXPECT_FALSE(f->commit().ok());
  EXPECT_EQ(read(target_), "keep me");
  // The object is still alive here, so the temporary file was removed by the failure handling and
  // not by the destructor.
  EXPECT_EQ(names(), std::vector<std::string>{"saved.log"});
}

TEST_F(ReplacementFileTest, CreationFailures) {
  auto missing = ReplacementFile::create(dir_ / "no such folder" / "x.log");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), std::system_category().message(ENOENT));

  fs::create_directories(dir_ / "folder.log");
  // A folder as target is refused at creation, before a caller has written any data.
  auto folder = ReplacementFile::create(dir_ / "folder.log");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), std::system_category().message(EISDIR));
}

TEST_F(ReplacementFileTest, ASymbolicLinkKeepsPointingAtTheNewContent) {
  fs::create_directories(dir_ / "real");
  write(dir_ / "real" / "file.log", "old");
  fs::create_symlink(dir_ / "real" / "file.log", target_);
  auto f = ReplacementFile::create(target_);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->write("new").ok());
  ASSERT_TRUE(f->commit().ok());
  // Renaming over the link itself would have turned it into a plain file and left the old content
  // in "real"; the replacement has to go to the file the link points at.
  EXPECT_TRUE(fs::is_symlink(target_));
  EXPECT_EQ(read(dir_ / "real" / "file.log"), "new");
}

}  // namespace replacement_file_test
}  // namespace quorvil
