// Index: Stores and files, Bookmark positions, Writing a tab, Failed writes, The save button, Saves
// racing a live tab and each other.
#include "sources/files/save_log_data_view.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/file_size_limit.h"

#include <atomic>
#include <thread>

#include "core/base64.h"
#include "core/runtime.h"
#include "saved_log_test_util.h"
#include "sources/files/saved_log_reader.h"

namespace quorvil {
namespace save_log_data_view_test {

using testing::at;
using testing::fields_from_json;
using testing::line;
using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// [SECTION] Stores and files

std::shared_ptr<AllLinesStore> store_of(std::vector<LineRef> lines) {
  auto store = AllLinesStore::make();
  // Lines are placed by time as they go in, so callers may pass them in any order; a line without
  // a time goes to the end.
  for (LineRef& l : lines) insert_line(*store, std::move(l));
  return store;
}

// The three lines of the tab used below, in time order; ids 11, 12, 13.
std::shared_ptr<AllLinesStore> sample_store() {
  // Passed as 12, 11, 13 on purpose, so a save that followed insertion order instead of time would
  // put the wrong line first.
  return store_of({
      line("second", at("2024-03-05T14:07:10Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app"})"), 12),
      line("first \x1b[1mbold\x1b[0m", at("2024-03-05T14:07:09.120Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app"})"), 11),
      line("third", at("2024-03-05T14:07:11.000001Z"),
           fields_from_json(R"({"Pod":"db-0","Container":"pg"})"), 13),
  });
}

SavedSearch errors_search() {
  SavedSearch s = default_saved_searches().front();  // "Errors", marked default
  return s;
}

// Takes the text between the first and second newline, which is the base64 line under the opening
// marker. The file must have that line: when the header was left out, the end marker stands in its
// place.
LogFileMetadata header_of_file(const std::string& text) {
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  auto bytes = base64_decode(text.substr(first + 1, second - first - 1));
  EXPECT_TRUE(bytes.ok());
  auto m = decode_log_file_metadata(*bytes);
  EXPECT_TRUE(m.ok()) << m.error().message();
  return *m;
}

std::string body_of_file(const std::string& text) {
  const std::size_t end = text.find("# END_METADATA\n");
  // 15 is the length of the end marker with its newline, so the body starts at the first saved
  // line.
  return text.substr(end + 15);
}

// [SECTION] Bookmark positions

TEST(BookmarkPositions, FollowTheLinesNotTheirOldIndexes) {
  auto store = sample_store();
  std::vector<LineRef> lines;
  {
    // The lines are copied out so that the test can insert into its own list without touching the
    // store.
    auto r = store->read();
    lines.assign(r.begin(), r.end());
  }
  // Ids 12 and 13 stand at indexes 1 and 2. Id 99 matches no line and is skipped, not reported.
  EXPECT_EQ(bookmark_positions(lines, {LineId(12), LineId(13), LineId(99)}),
            (std::vector<std::uint64_t>{1, 2}));
  // A line that sorts in before them moves their positions with it.
  lines.insert(lines.begin(), line("earlier", at("2024-01-01T00:00:00Z"), {}, 14));
  // The new first line pushes both bookmarks up by one, to 2 and 3. Positions are therefore worked
  // out from the very list of lines that is written.
  EXPECT_EQ(bookmark_positions(lines, {LineId(12), LineId(13)}),
            (std::vector<std::uint64_t>{2, 3}));
  EXPECT_TRUE(bookmark_positions(lines, {}).empty());
}

// [SECTION] Writing a tab

class SaveTest : public ::testing::Test {
 protected:
  SaveJob job(std::shared_ptr<AllLinesStore> store, std::vector<TableColumn> columns,
              std::unordered_set<LineId> bookmarks = {}, std::vector<SavedSearch> searches = {},
              ColumnSeparatorConfig sep = {}) {
    // The replacement is opened for path_, but whatever is at path_ stays until the write has
    // succeeded; the failed-write test depends on that.
    auto file = ReplacementFile::create(path_);
    EXPECT_TRUE(file.ok());
    return SaveJob{std::move(file).value(), std::move(store),    saved_columns(columns),
                   std::move(bookmarks),    std::move(searches), sep};
  }
  static RuntimeOptions pool_options() {
    RuntimeOptions o;
    o.worker_threads = 1;
    // Four blocking threads let the four saves of the racing test run at the same time.
    o.blocking_threads = 4;
    return o;
  }
  // The order of these members matters. path_ is built from dir_, and on_pool_ from runtime_.
  // Destruction runs backwards, so the runtime goes while the folder its saves write to still
  // exists.
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "tab.log";
  // The saves' pool, as the log source's runtime gives it.
  std::unique_ptr<Runtime> runtime_ = std::make_unique<Runtime>(pool_options());
  // Holds a plain pointer to the runtime, so it must not be called once runtime_ has been reset.
  BlockingWork on_pool_ = [r = runtime_.get()](std::function<void()> work) {
    return r->post_blocking(std::move(work));
  };
};

TEST_F(SaveTest, WritesTheWholeTab) {
  LogCapture log;
  auto result = write_saved_log_file(job(sample_store(), default_table_columns(true),
                                         {LineId(11), LineId(13)}, {errors_search()},
                                         {SeparatorType::Space, 4}));
  ASSERT_TRUE(result.ok()) << result.error().message();
  const std::string text = read_file(path_);
  EXPECT_TRUE(text.starts_with("# QUORVIL_METADATA_V1\n"));
  // Fields are joined by four spaces, as the separator asks. The fraction of a second is printed
  // with none, three or six digits as the time needs, and the escape codes in the text are kept.
  EXPECT_EQ(body_of_file(text),
            "2024-03-05 14:07:09.120 UTC    web-1    app    first \x1b[1mbold\x1b[0m\n"
            "2024-03-05 14:07:10 UTC    web-1    app    second\n"
            "2024-03-05 14:07:11.000001 UTC    db-0    pg    third\n");

  const LogFileMetadata m = header_of_file(text);
  // Four of the seven default columns are saved; Line and Actions are among those left out.
  ASSERT_EQ(m.columns.size(), 4u);
  EXPECT_EQ(m.columns[0],
            (SavedColumnMetadata{"Timestamp", LogColumn::timestamp(), false, false, false}));
  EXPECT_EQ(m.columns[1].ty, LogColumn::custom("Pod"));
  EXPECT_EQ(m.columns[2].ty, LogColumn::custom("Container"));
  EXPECT_EQ(m.columns[3].ty, LogColumn::content());
  // Bookmarks are stored as positions in the file, not as ids: 11 is the first line and 13 the
  // third, giving 0 and 2.
  EXPECT_EQ(m.bookmarks, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(m.column_separator, (ColumnSeparatorConfig{SeparatorType::Space, 4}));
  ASSERT_TRUE(m.searches);
  ASSERT_EQ(m.searches->size(), 1u);
  EXPECT_EQ(m.searches->front().name, "Errors");
  EXPECT_FALSE(m.searches->front().is_default) << "saved searches are never default";

  EXPECT_TRUE(log.has("INFO [quorvil::save_log_data_view]"));
  EXPECT_TRUE(log.has("Saving 3 lines to file " + path_.string() + " with 2 bookmarks"));
  EXPECT_TRUE(log.has("Done saving to file"));
  EXPECT_FALSE(log.has("Default column exists"));
  // A single name in the folder shows that the temporary file took the place of the target.
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"tab.log"});
}

TEST_F(SaveTest, ADefaultColumnCarriesTheTextInsteadOfContent) {
  // Message is the default column, so Content is dropped and the saved order is Message, then
  // Timestamp.
  std::vector<TableColumn> columns = {
      TableColumn::create("Message", LogColumn::custom("msg"), {}, true, true, false),
      TableColumn::content(true),
      TableColumn::timestamp(true),
  };
  // The first line has a msg field, which is written in place of its raw text. The second has
  // neither field nor time, so its raw text fills the default column and the time stays empty.
  auto store =
      store_of({line("raw one", at("2024-03-05T00:00:00Z"), fields_from_json(R"({"msg":"hello"})")),
                line("raw two", std::nullopt, {})});
  LogCapture log;
  ASSERT_TRUE(write_saved_log_file(job(store, columns, {}, {}, {SeparatorType::Pipe, 1})).ok());
  const std::string text = read_file(path_);
  // The line without a time (appended last) has an empty last field.
  EXPECT_EQ(body_of_file(text), "hello|2024-03-05 00:00:00 UTC\nraw two|\n");
  const LogFileMetadata m = header_of_file(text);
  ASSERT_EQ(m.columns.size(), 2u);
  EXPECT_EQ(m.columns[0].name, "Message");
  EXPECT_EQ(m.columns[1].name, "Timestamp");
  EXPECT_TRUE(log.has("Default column exists, Content column will be skipped when saving"));
}

TEST_F(SaveTest, NoBookmarksAndNoSearchesAreNil) {
  // Empty bookmarks and searches are stored as absent, not as empty lists, which the last two
  // checks read back.
  ASSERT_TRUE(write_saved_log_file(job(store_of({}), {TableColumn::content(true)})).ok());
  const std::string text = read_file(path_);
  EXPECT_EQ(body_of_file(text), "") << "a tab without lines gives the header alone";
  // Compared byte for byte, so a change of the encoding shows here even if the encoder and decoder
  // still agree with each other.
  EXPECT_EQ(text,
            "# QUORVIL_METADATA_V1\nlJGVp0NvbnRlbnSnQ29udGVudMLCw8CSpVNwYWNlBMA=\n# END_METADATA\n")
      << "the header of one Content column, Space x 4, nothing else";
  const LogFileMetadata m = header_of_file(text);
  EXPECT_FALSE(m.bookmarks);
  EXPECT_FALSE(m.searches);
}

TEST_F(SaveTest, AHeaderThatCannotBeEncodedLeavesItsLineOutButKeepsTheLines) {
  std::vector<TableColumn> columns = {TableColumn::content(true)};
  // The byte 0xff never occurs in valid UTF-8, so encoding the header has to fail on this name.
  columns[0].name = "bad \xff name";
  LogCapture log;
  ASSERT_TRUE(write_saved_log_file(job(store_of({line("kept")}), columns)).ok());
  // Both marker lines stay, so the body can still be found. Losing the header costs the column
  // details but not the log lines, and the save counts as a success.
  EXPECT_EQ(read_file(path_), "# QUORVIL_METADATA_V1\n# END_METADATA\nkept\n");
  EXPECT_TRUE(log.has("Failed to encode the file header: column name is not valid UTF-8"));
}

using testing::FileSizeLimit;

// [SECTION] Failed writes

TEST_F(SaveTest, AFailedWriteKeepsTheOldFileAndClaimsNothing) {
  write_file(path_, "precious old content\n");
  std::vector<LineRef> many;
  // These lines come to 208890 bytes, about three times the 64 KiB limit set below, so the write
  // is cut off partway.
  for (int i = 0; i < 20'000; ++i)
    many.push_back(line("line " + std::to_string(i), std::nullopt, {}, i));
  auto store = store_of(std::move(many));
  // Built before the limit applies, so the failure comes from writing the lines and not from
  // creating the file.
  SaveJob j = job(store, {TableColumn::content(true)});
  LogCapture log;
  // Starts as a success, so the check for failure passes only if the write really reported one.
  Result<std::size_t> result = std::size_t{0};
  {
    // The limit lasts for this block alone; the checks after it run under the normal limit.
    FileSizeLimit limit(64 * 1024);
    result = write_saved_log_file(std::move(j));
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), std::system_category().message(EFBIG));
  EXPECT_EQ(read_file(path_), "precious old content\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"tab.log"}) << "no temporary file is left";
  // Logged once for the whole save, not once for each line that could not be written.
  EXPECT_EQ(log.count("Failed to write data: " + std::system_category().message(EFBIG)), 1u);
  EXPECT_TRUE(log.has("ERROR [quorvil::save_log_data_view]"));
  EXPECT_FALSE(log.has("Done saving to file"));
}

// [SECTION] The save button

TEST_F(SaveTest, SaveButtonWritesOnAWorkerThread) {
  write_file(path_, "replaced\n");
  LogCapture log;
  // Atomic because the wake callback runs on a pool thread while the test reads the counter.
  std::atomic<int> woken{0};
  auto worker = save(path_, sample_store(), default_table_columns(true), {LineId(12)},
                     ColumnSeparatorConfig{SeparatorType::Tab, 1}, {errors_search()}, on_pool_,
                     [&] { ++woken; });
  ASSERT_TRUE(worker.ok()) << worker.error().message();
  EXPECT_EQ(worker->path, path_);
  // Blocks until the pool thread has delivered the outcome.
  Result<std::size_t> outcome = worker->outcome.get();
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(*outcome, 3u) << "the number of lines written is the outcome";
  // The outcome is set before the callback runs, so get() can return while woken is still 0.
  // Shutting down waits for the work to end, which makes the count final.
  runtime_->shutdown();  // the pool has finished its work
  EXPECT_EQ(woken.load(), 1) << "the window is woken once the outcome is in place";

  const std::string text = read_file(path_);
  EXPECT_EQ(body_of_file(text),
            "2024-03-05 14:07:09.120 UTC\tweb-1\tapp\tfirst \x1b[1mbold\x1b[0m\n"
            "2024-03-05 14:07:10 UTC\tweb-1\tapp\tsecond\n"
            "2024-03-05 14:07:11.000001 UTC\tdb-0\tpg\tthird\n");
  // Id 12 is the second line by time, so its position is 1.
  EXPECT_EQ(header_of_file(text).bookmarks, std::vector<std::uint64_t>{1});

  EXPECT_TRUE(log.has("save() called with 7 columns and 1 bookmarks"));
  EXPECT_TRUE(log.has("  Column 'Actions': visible=true, is_facet=false"));
  // Timestamp and Pod are saved although they are not visible: being hidden does not keep a column
  // out of the file.
  EXPECT_TRUE(log.has("Saving column 'Timestamp': visible=false, is_facet=false"));
  EXPECT_TRUE(log.has("Saving column 'Pod': visible=false, is_facet=true"));
  EXPECT_FALSE(log.has("Saving column 'Line'"));
  EXPECT_TRUE(log.has("Done saving to file"));
}

// The failures that start no worker come back as errors, for the window to show.
TEST_F(SaveTest, SaveButtonWithoutAFileOrStreamWritesNothing) {
  write_file(path_, "untouched\n");
  {
    LogCapture log;
    // A missing store is refused before the target is touched, which the unchanged content at the
    // end confirms.
    auto no_stream = save(path_, nullptr, default_table_columns(true), {}, {}, {}, on_pool_);
    ASSERT_FALSE(no_stream.ok());
    EXPECT_EQ(no_stream.error().message(), "the tab has no log stream");
    EXPECT_TRUE(log.has("the tab has no log stream"));
  }
  {
    LogCapture log;
    // The parent folder does not exist, so the file cannot be created. That happens within the
    // call, and the error comes back from save() itself, not through an outcome.
    auto unwritable = save(dir_ / "missing folder" / "x.log", sample_store(),
                           default_table_columns(true), {}, {}, {}, on_pool_);
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error().message(), std::system_category().message(ENOENT));
    EXPECT_TRUE(log.has("ERROR [quorvil::save_log_data_view]"));
    EXPECT_TRUE(log.has("Failed to write file: " + std::system_category().message(ENOENT)));
  }
  EXPECT_EQ(read_file(path_), "untouched\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"tab.log"});
}

// [SECTION] Saves racing a live tab and each other

// A live tab keeps taking lines while saves run; every save gives a complete
// file that a reader takes back line for line, and concurrent saves to one
// path leave one of them whole.
TEST_F(SaveTest, SavesRaceALiveTabAndEachOther) {
  auto store = AllLinesStore::make();
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    for (uint64_t i = 0; !stop.load(); ++i) {
      // Lines without a time are appended, so line i has id i and also stands at position i. The
      // checks on text and bookmarks below rely on this.
      insert_line(*store, line("live " + std::to_string(i), std::nullopt, {}, i));
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  while (line_count(store) < 2000) std::this_thread::yield();

  std::vector<SaveWorker> saves;
  for (int i = 0; i < 4; ++i) {
    auto started =
        save(path_, store, {TableColumn::content(true)}, {LineId(5), LineId(6)}, {}, {}, on_pool_);
    ASSERT_TRUE(started.ok());
    saves.push_back(std::move(started).value());
  }
  // All outcomes are awaited before the producer is stopped, so the tab stays live for as long as
  // a save is running.
  for (auto& s : saves) EXPECT_TRUE(s.outcome.get().ok());
  stop = true;
  producer.join();

  auto reader = FileLineReader::open(path_);
  ASSERT_TRUE(reader.ok());
  // Reads past the header, so the loop below begins at the first log line.
  SavedLogStart start = read_saved_log_start(*reader);
  ASSERT_TRUE(start.metadata);
  EXPECT_EQ(start.metadata->bookmarks, (std::vector<std::uint64_t>{5, 6}));
  std::size_t n = 0;
  for (LineRead l = reader->next_line_now(); l.kind == LineRead::Kind::Line;
       l = reader->next_line_now()) {
    // Comparing with the running number catches a gap, a repeat, a swap or a mix of two saves.
    EXPECT_EQ(l.text, "live " + std::to_string(n));
    ++n;
  }
  // The exact count depends on when the winning save took its lines; 2000 were there before the
  // first one started.
  EXPECT_GE(n, 2000u);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"tab.log"});
}

// A save handed over just before the log source goes is finished, its whole
// file in place, by the time the source's end returns. The writer is held back
// until that end has begun.
TEST_F(SaveTest, TheSourcesEndWaitsForASaveToWriteItsWholeFile) {
  std::vector<LineRef> lines;
  for (std::uint64_t i = 0; i < 20000; ++i) {
    lines.push_back(line("line " + std::to_string(i), std::nullopt, {}, i));
  }
  // reset() empties runtime_ before it destroys the object, so the releasing thread needs its own
  // pointer to ask whether the runtime is stopping.
  Runtime* r = runtime_.get();
  std::promise<void> release;
  // Shared because the work is stored in a std::function, which must be copyable; a plain future
  // is not.
  std::shared_future<void> released = release.get_future().share();
  const BlockingWork held_back = [&](std::function<void()> work) {
    // The gate is copied and the work moved into the posted function, so it holds both itself
    // while it waits on the pool.
    return on_pool_([released, work = std::move(work)] {
      released.wait();
      work();
    });
  };
  auto worker =
      save(path_, store_of(std::move(lines)), {TableColumn::content(true)}, {}, {}, {}, held_back);
  ASSERT_TRUE(worker.ok()) << worker.error().message();
  // The gate has to be opened from another thread, since this one is blocked in reset() until the
  // held-back save has finished.
  std::thread releaser([&] {
    EXPECT_TRUE(testing::eventually([&] { return r->stopping(); }));
    release.set_value();
  });
  // Returns once the save is done. The file is read straight afterwards, without asking for the
  // outcome first, so an early return would show as missing lines.
  runtime_.reset();

  auto reader = FileLineReader::open(path_);
  ASSERT_TRUE(reader.ok());
  SavedLogStart start = read_saved_log_start(*reader);
  ASSERT_TRUE(start.metadata);
  std::size_t n = 0;
  for (LineRead l = reader->next_line_now(); l.kind == LineRead::Kind::Line;
       l = reader->next_line_now()) {
    EXPECT_EQ(l.text, "line " + std::to_string(n));
    ++n;
  }
  EXPECT_EQ(n, 20000u);
  releaser.join();
  // A wait of zero seconds tests that the outcome is already there rather than still to come.
  ASSERT_EQ(worker->outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(worker->outcome.get().value(), 20000u);
}

// Once the source is going its pool takes no save: the user is told, and the
// chosen file stays as it was.
TEST_F(SaveTest, ASaveRefusedByAPoolThatIsGoingIsReportedAndWritesNothing) {
  write_file(path_, "precious old content\n");
  // With the pool shut down, posting work is refused, and save() has to turn that refusal into an
  // error the user can see.
  runtime_->shutdown();
  LogCapture log;
  auto refused = save(path_, sample_store(), default_table_columns(true), {}, {}, {}, on_pool_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the save could not be started: the program is ending");
  EXPECT_TRUE(log.has("Failed to start the save: the program is ending"));
  EXPECT_EQ(read_file(path_), "precious old content\n");
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"tab.log"}) << "no temporary file is left";
}

}  // namespace save_log_data_view_test
}  // namespace quorvil
