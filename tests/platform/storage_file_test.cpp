// Index: Fixture, The file format, Opening and writing, Damaged files, Failed writes and tickets,
// Concurrent use.
#include "platform/storage_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/uuid.h"

namespace quorvil {
namespace storage_file_test {

namespace fs = std::filesystem;

// [SECTION] Fixture

class StorageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quorvil-storage-" + uuid_text(new_uuid_v4()));
    path_ = dir_ / "sub" / "app.storage";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file_bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write_bytes(const std::string& bytes) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(path_.parent_path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<StorageFile> open_ok() {
    auto s = StorageFile::open(path_);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().full_text());
    return s.ok() ? std::move(s).value() : nullptr;
  }

  fs::path dir_;
  fs::path path_;
};

// [SECTION] The file format

// Bitwise CRC-32 (the zlib polynomial), independent of the code under test.
std::uint32_t reference_crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(StorageFormat, RoundTripsAnyBytes) {
  StorageEntries entries{{"config", "(text)\n"},
                         {"", ""},
                         {std::string("k\0\n", 3), std::string("v\0\xff\n\n", 5)},
                         {"END 0 00000000", "END "},
                         {"long", std::string(100'000, 'x')}};
  const std::string bytes = encode_storage(entries);
  EXPECT_EQ(decode_storage(bytes), entries);
  // 1c57fa46: the standard CRC-32 of the header line, as zlib computes it.
  EXPECT_EQ(encode_storage({}), "QUORVIL-STORAGE 1\nEND 0 1c57fa46\n");
  EXPECT_EQ(decode_storage(encode_storage({})), StorageEntries{});
  EXPECT_EQ(encode_storage({{"a", "xyz"}}).substr(18, 12), "1 3\na\nxyz\nEN");
}

TEST(StorageFormat, RejectsDamage) {
  const std::string good = encode_storage({{"config", "(a)"}, {"other", "b"}});
  ASSERT_TRUE(decode_storage(good));
  {
    // The reference checksum agrees with the encoder's, so the forged file below is otherwise
    // intact.
    const std::size_t end = good.find("END ");
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "END 2 %08x\n",
                  reference_crc32(std::string_view(good).substr(0, end)));
    ASSERT_EQ(good.substr(end), trailer);
  }
  std::vector<std::string> damaged = {
      "",
      "garbage",
      good.substr(0, good.size() - 1),  // truncated trailer
      good.substr(0, good.size() / 2),  // truncated in an entry
      good + "x",                       // trailing bytes
      "QUORVIL-STORAGE 2\n" + good.substr(18),
      "QUORVIL-STORAGE 1\n99999999999999999999 1\nk\nv\nEND 1 00000000\n",  // absurd length
      "QUORVIL-STORAGE 1\n18446744073709551615 1\nk\nv\nEND 1 00000000\n",
      "QUORVIL-STORAGE 1\n1 18446744073709551615\nk\nv\nEND 1 00000000\n",
      "QUORVIL-STORAGE 1\n-1 1\nk\nv\nEND 1 00000000\n",
      "QUORVIL-STORAGE 1\n1 1\nk\nvvEND 1 00000000\n",
  };
  // Every single flipped byte is noticed.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x04);
    damaged.push_back(flipped);
  }
  // A repeated key: the bytes of two entries "k" and "l", the second renamed
  // "k" and the checksum computed again, so that only the repetition is wrong.
  {
    std::string two = encode_storage({{"k", "a"}, {"l", "b"}});
    two[two.find("\nl\n") + 1] = 'k';
    const std::size_t end = two.find("END ");
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "END 2 %08x\n",
                  reference_crc32(std::string_view(two).substr(0, end)));
    two = two.substr(0, end) + trailer;
    damaged.push_back(two);
  }
  for (const std::string& d : damaged)
    EXPECT_FALSE(decode_storage(d).has_value()) << d.substr(0, 40);
}

// [SECTION] Opening and writing

TEST_F(StorageFileTest, MissingFileStartsEmptyAndCreatesTheFolder) {
  auto s = open_ok();
  EXPECT_FALSE(s->get_string("config").has_value());
  EXPECT_TRUE(fs::is_directory(path_.parent_path()));
  EXPECT_FALSE(fs::exists(path_)) << "nothing is written before something is stored";
  s.reset();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(StorageFileTest, WritesWithMode0600AndReadsBack) {
  ::umask(0);  // the file's mode must not depend on the umask
  {
    auto s = open_ok();
    s->set_string("config", "(settings)");
    s->set_string("other", "x");
    s->remove("other");
    s->flush();
    s->wait_until_written();
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ::umask(022);
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "(settings)"}}));
  auto again = open_ok();
  EXPECT_EQ(again->get_string("config"), "(settings)");
  EXPECT_FALSE(again->get_string("other"));
  EXPECT_EQ(files(), std::vector<fs::path>{"app.storage"}) << "no temporary file left";
}

TEST_F(StorageFileTest, ExistingLooseModeIsTightened) {
  write_bytes(encode_storage({{"config", "x"}}));
  fs::permissions(path_, fs::perms::all);
  auto s = open_ok();
  s->set_string("config", "y");
  s->flush();
  s->wait_until_written();
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StorageFileTest, DestructorWritesWhatWasNotFlushed) {
  {
    auto s = open_ok();
    s->set_string("config", "last words");
  }
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "last words"}}));
}

TEST_F(StorageFileTest, FlushWithoutChangesWritesNothing) {
  auto s = open_ok();
  s->flush();
  s->wait_until_written();
  EXPECT_FALSE(fs::exists(path_));
  s->set_string("k", "v");
  s->flush();
  s->wait_until_written();
  fs::remove(path_);
  s->set_string("k", "v");  // the same value: no change
  s->flush();
  s->wait_until_written();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(StorageFileTest, EmptyFileIsAnEmptyStorage) {
  write_bytes("");
  auto s = open_ok();
  EXPECT_FALSE(s->damaged_copy().has_value());
  EXPECT_FALSE(s->get_string("config"));
}

// [SECTION] Damaged files

TEST_F(StorageFileTest, DamagedFileIsKeptAsideNotOverwritten) {
  const std::string damaged = encode_storage({{"config", "(precious)"}}).substr(0, 30);
  write_bytes(damaged);
  auto s = open_ok();
  ASSERT_TRUE(s->damaged_copy().has_value());
  EXPECT_FALSE(s->get_string("config"));
  EXPECT_EQ(s->damaged_copy()->parent_path(), path_.parent_path());
  EXPECT_EQ(s->damaged_copy()->filename().string().rfind("app.storage.damaged-", 0), 0u);
  std::ifstream in(*s->damaged_copy(), std::ios::binary);
  std::ostringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), damaged);

  const std::optional<fs::path> s_copy = s->damaged_copy();
  s->set_string("config", "(new)");
  s.reset();
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "(new)"}}));

  // A second damaged file in the same second gets a name of its own.
  write_bytes("more garbage");
  const fs::path first_copy = *s_copy;
  auto second = open_ok();
  ASSERT_TRUE(second->damaged_copy().has_value());
  EXPECT_NE(*second->damaged_copy(), first_copy);
  EXPECT_TRUE(fs::exists(first_copy));
  EXPECT_TRUE(fs::exists(*second->damaged_copy()));
}

// A file over the size limit is kept aside by its size alone, whatever it
// holds: an intact storage file one byte over is refused just as a huge
// sparse file is, which is never read (reading 2 GiB would take seconds and
// as much memory).
TEST_F(StorageFileTest, OversizedFileIsKeptAsideByItsSize) {
  const auto intact_of_size = [](std::size_t size) {
    // The header's decimal counts grow with the value: settle the length.
    std::size_t value = size;
    for (int i = 0; i < 3; ++i)
      value = size - (encode_storage({{"config", std::string(value, 'x')}}).size() - value);
    const std::string bytes = encode_storage({{"config", std::string(value, 'x')}});
    EXPECT_EQ(bytes.size(), size);
    return bytes;
  };
  const struct {
    const char* name;
    std::uintmax_t size;
    bool intact;  // an intact storage file, else a sparse file of zeros
    bool kept_aside;
  } cases[] = {
      {"intact, at the limit", kMaxStorageFileBytes, true, false},
      {"intact, one byte over", kMaxStorageFileBytes + 1, true, true},
      {"2 GiB of nothing", std::uintmax_t{2} << 30, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_.parent_path());
    if (c.intact) {
      write_bytes(intact_of_size(static_cast<std::size_t>(c.size)));
    } else {
      write_bytes("");
      fs::resize_file(path_, c.size);
    }
    auto s = open_ok();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->damaged_copy().has_value(), c.kept_aside);
    EXPECT_EQ(s->get_string("config").has_value(), !c.kept_aside);
    if (c.kept_aside) {
      EXPECT_FALSE(fs::exists(path_));
      EXPECT_EQ(fs::file_size(*s->damaged_copy()), c.size);  // kept whole
    }
  }
}

TEST_F(StorageFileTest, PathThatIsNoFileIsMovedAside) {
  fs::create_directories(path_);
  std::ofstream(path_ / "inside") << "x";
  auto s = open_ok();
  ASSERT_TRUE(s->damaged_copy().has_value());
  EXPECT_TRUE(fs::exists(*s->damaged_copy() / "inside"));
  s->set_string("config", "v");
  s.reset();
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "v"}}));
}

TEST_F(StorageFileTest, UnreadableFileThatCannotBeMovedIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  write_bytes(encode_storage({{"config", "x"}}));
  fs::permissions(path_, fs::perms::none);
  fs::permissions(path_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto s = StorageFile::open(path_);
  fs::permissions(path_.parent_path(), fs::perms::owner_all);
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Failed to open the storage file");
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "x"}})) << "left untouched";
}

// [SECTION] Failed writes and tickets

TEST_F(StorageFileTest, FailedWriteIsCountedAndTheOldFileStays) {
  {
    auto s = open_ok();
    s->set_string("config", "v1");
  }
  auto s = open_ok();
  // Make the destination a folder: the rename over it fails.
  fs::remove(path_);
  fs::create_directories(path_ / "x");
  s->set_string("config", "v2");
  s->flush();
  s->wait_until_written();
  EXPECT_EQ(s->failed_writes(), 1);
  EXPECT_TRUE(fs::is_directory(path_));
  fs::remove_all(path_);
  s->set_string("config", "v3");
  s.reset();
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "v3"}}));
  EXPECT_EQ(files(), std::vector<fs::path>{"app.storage"});
}

TEST_F(StorageFileTest, TicketsTellWhetherTheirEntriesReachedTheDisk) {
  auto s = open_ok();
  // Nothing changed: nothing to write, and nothing missing on the disk.
  EXPECT_EQ(s->write_state(s->flush()), StoreWrite::Written);

  s->set_string("config", "v1");
  const std::uint64_t first = s->flush();
  s->wait_until_written();
  EXPECT_EQ(s->write_state(first), StoreWrite::Written);
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "v1"}}));

  // The rename over a folder fails: the ticket says so, and so does a flush
  // without changes, which tries the same entries again.
  fs::remove(path_);
  fs::create_directories(path_ / "x");
  s->set_string("config", "v2");
  const std::uint64_t failing = s->flush();
  s->wait_until_written();
  EXPECT_EQ(s->write_state(failing), StoreWrite::Failed);
  EXPECT_EQ(s->write_state(first), StoreWrite::Written);
  const std::uint64_t again = s->flush();
  EXPECT_GT(again, failing);
  s->wait_until_written();
  EXPECT_EQ(s->write_state(again), StoreWrite::Failed);
  EXPECT_EQ(s->failed_writes(), 2);

  // Once the way is clear the retry reaches the disk, and answers for the
  // earlier ticket too.
  fs::remove_all(path_);
  const std::uint64_t retry = s->flush();
  s->wait_until_written();
  EXPECT_EQ(s->write_state(retry), StoreWrite::Written);
  EXPECT_EQ(s->write_state(failing), StoreWrite::Written);
  EXPECT_EQ(decode_storage(file_bytes()), (StorageEntries{{"config", "v2"}}));
  // Written entries are not written again.
  EXPECT_EQ(s->flush(), retry);
}

// [SECTION] Concurrent use

TEST_F(StorageFileTest, ConcurrentUseEndsWithTheLastValues) {
  auto s = open_ok();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 200; ++i) {
        s->set_string("key" + std::to_string(t), std::to_string(i));
        if (i % 7 == 0) s->flush();
        (void)s->get_string("key0");
      }
    });
  }
  for (auto& th : threads) th.join();
  s.reset();
  auto written = decode_storage(file_bytes());
  ASSERT_TRUE(written.has_value());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(written->at("key" + std::to_string(t)), "199");
}

}  // namespace storage_file_test
}  // namespace quorvil
