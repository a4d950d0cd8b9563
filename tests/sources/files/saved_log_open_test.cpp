// Index: The reading task on its own, Opening a tab.
#include "sources/files/saved_log_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/eventually.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "saved_log_test_util.h"
#include "sources/files/save_log_data_view.h"
#include "sources/files/saved_log_read_task.h"

namespace quorvil {
namespace saved_log_open_test {

using namespace std::chrono_literals;
using testing::at;
using testing::eventually;
using testing::fields_from_json;
using testing::line;
using testing::LogCapture;
using testing::TempDir;
using testing::write_file;

// The log target the helpers below ask LogCapture for. One test compares the whole list of
// messages under it, so an extra message logged to this target by the reader makes that test fail.
constexpr const char* kTarget = "quorvil::kube_svc";

// Gives each search a fresh id, so two calls with the same arguments are equal in name, query and
// look but not in id.
SavedSearch search(const std::string& name, const std::string& pattern, Rgba color = {},
                   char32_t icon = U'\u23FA', bool is_default = false) {
  SavedSearch s;
  s.id = new_uuid_v4();
  s.name = name;
  // The compile result is dereferenced unchecked, so the pattern must be a valid regular
  // expression.
  s.query = *Regex::compile(pattern);
  s.color = color;
  s.icon = icon;
  s.is_default = is_default;
  return s;
}

// The order counts: tests that fall back to these take searches[0] as the error search and
// searches[1] as the warning search.
std::vector<SavedSearch> defaults() {
  return {search("Errors", "error", {200, 0, 0, 255}, U'\u23FA', true),
          search("Warnings", "warn", {200, 200, 0, 255}, U'\u23FA', true)};
}

// Builds a complete header that ends in a line feed, so a test appends its first log line
// directly. The opening marker stands on a line of its own, which the late-header test relies on
// when it cuts the text in two.
std::string header_text(const LogFileMetadata& m) {
  return "# QUORVIL_METADATA_V1\n" + *metadata_line(m) + "\n# END_METADATA\n";
}

// Copies each text into a string of its own, so the result can be compared after the store has
// gone on growing.
std::vector<std::string> texts_of(const std::shared_ptr<AllLinesStore>& store) {
  std::vector<std::string> out;
  auto r = store->read();
  for (const LineRef& l : r) out.emplace_back(l->raw());
  return out;
}

std::vector<std::string> search_names(const SearchSvc& svc) {
  std::vector<std::string> out;
  auto r = svc.read();
  for (const auto& s : r->searches) out.push_back(s->name());
  return out;
}

// Needs the whole message to be equal. For messages with a changing tail, such as "EOF after ",
// the tests use has() or count() on the capture with the fixed part.
bool logged(const LogCapture& logs, const std::string& message) {
  const auto m = logs.messages(kTarget);
  return std::find(m.begin(), m.end(), message) != m.end();
}

std::size_t logged_count(const LogCapture& logs, const std::string& message) {
  const auto m = logs.messages(kTarget);
  return static_cast<std::size_t>(std::count(m.begin(), m.end(), message));
}

// [SECTION] The reading task on its own
// With its own channel, stop signal and one-shot.

class ReadTaskTest : public ::testing::Test {
 protected:
  // Channel and stop signal live in the fixture so that a test can swap them. A test that wants a
  // smaller channel must assign both ends before it calls start, because the task is built from
  // the members at that moment.
  ReadTaskTest() {
    auto [tx, rx] = make_processor_channel();
    line_tx_ = std::move(tx);
    line_rx_ = std::move(rx);
    // The signal starts as false, meaning "keep reading". A test ends the reader by sending true
    // or by giving up the sender.
    auto [stx, srx] = make_watch<bool>(false);
    stop_tx_ = std::move(stx);
    stop_rx_ = std::move(srx);
  }

  // Starts the task on the file; the caller keeps the one-shot ends it wants.
  Promise<Result<void>> start(OneshotSender<RestoredMetadata> metadata_tx,
                              OneshotReceiver<bool> restore_done = {},
                              std::chrono::milliseconds poll = SavedLogLineLoop::kEndOfFilePause) {
    // Both one-shot ends move into the task, so the test's receiver can tell a reader that ended
    // without handing over metadata from one that is still at work. The separator of four spaces
    // matches the bodies the tests write under headers that name none.
    SavedLogReadTask task{path_,
                          line_tx_,
                          stop_rx_,
                          std::move(metadata_tx),
                          std::move(restore_done),
                          SeparatorType::Space,
                          4,
                          poll};
    // The promise becomes ready when the reader has ended, and it carries the reader's own result,
    // so a test can check both that it stopped and why.
    return rt_.spawn(read_saved_log_task(rt_, std::move(task)));
  }

  // Every message queued now, as a short text each.
  std::vector<std::string> drain() {
    std::vector<ProcessorMessage> got;
    // Takes messages out of the channel, so a second call returns just what came since the first.
    // Tests that wait for several lines must therefore collect across calls.
    line_rx_.try_recv_many(got, 1'000'000);
    std::vector<std::string> out;
    for (auto& m : got) {
      // A line with the text "two" becomes "line two", and facets for the one column level become
      // "facets level", so a test can compare kinds, contents and order as plain strings.
      if (auto* n = std::get_if<ProcessorMessage::NewLine>(&m.value)) {
        out.push_back("line " + std::string(n->line.view()));
      } else if (auto* f = std::get_if<ProcessorMessage::InitializeFacets>(&m.value)) {
        std::string names;
        for (const auto& name : f->facet_columns) names += " " + name;
        out.push_back("facets" + names);
      } else {
        // An unexpected kind still leaves an entry, so an exact comparison fails instead of
        // passing over it.
        out.push_back("other");
      }
    }
    return out;
  }

  // The order of these members matters. path_ is built from dir_, so dir_ comes first. Destruction
  // runs backwards: stop_tx_ goes before rt_, and losing that sender ends a reader that is still
  // polling, while the folder goes last.
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "read.log";
  Runtime rt_;
  ProcessorSender line_tx_;
  ProcessorReceiver line_rx_;
  WatchSender<bool> stop_tx_;
  WatchReceiver<bool> stop_rx_;
};

TEST_F(ReadTaskTest, HandsTheHeaderOverBeforeAnyLineAndHoldsLinesUntilTheRestore) {
  LogFileMetadata m;
  // Two columns read the same field, so the facets message must name level once, not twice. In the
  // body, "info    info    alpha one" splits into Level, Again and Content, which leaves "alpha
  // one" as the line's text.
  m.columns = {{"Level", LogColumn::custom("level"), false, true, true},
               {"Again", LogColumn::custom("level"), false, true, true},
               {"Content", LogColumn::content(), false, false, true}};
  m.searches = std::vector<SavedSearch>{search("Alpha", "alpha")};
  write_file(path_, header_text(m) + "info    info    alpha one\nwarn    warn    two\n");
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  auto [done_tx, done_rx] = make_oneshot<bool>();
  auto ended = start(std::move(metadata_tx), std::move(done_rx));

  ASSERT_EQ(metadata_rx.wait_for(5s), OneshotStatus::Ready);
  auto restored = metadata_rx.try_take();
  ASSERT_TRUE(restored && restored->columns && restored->searches);
  EXPECT_EQ(*restored->columns, m.columns);
  // The header was written without bookmarks, and that must arrive as "none given", not as an
  // empty list.
  EXPECT_FALSE(restored->bookmarks);
  EXPECT_EQ(restored->searches->front().name, "Alpha");
  // The facets go first; the reader then waits for the opener's restore
  // without a line.
  ASSERT_TRUE(eventually([&] { return done_tx.receiver_waiting(); }));
  EXPECT_EQ(drain(), std::vector<std::string>{"facets level"});
  EXPECT_TRUE(logged(logs, "Initializing facets for columns: {\"level\"}"));

  done_tx.send(true);
  std::vector<std::string> lines;
  // Each poll empties the channel, and the two lines may arrive in different polls, so they are
  // added up here.
  ASSERT_TRUE(eventually([&] {
    for (auto& l : drain()) lines.push_back(l);
    return lines.size() == 2;
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"line alpha one", "line two"}));
  // The stop is sent after the end of the file was reached, so it meets a reader that has
  // delivered both lines and is polling for more.
  EXPECT_TRUE(eventually([&] { return logs.count("EOF after ") == 1; }));
  ASSERT_TRUE(stop_tx_.send(true).ok());
  ASSERT_EQ(ended.wait_for(5s), OneshotStatus::Ready);
  EXPECT_TRUE(ended.try_take()->ok());
  EXPECT_TRUE(logged(logs, "Closing file stream"));
}

TEST_F(ReadTaskTest, AnOpenerThatStoppedWaitingHoldsNothingBack) {
  LogFileMetadata m;
  m.columns = {{"Content", LogColumn::content(), false, false, true}};
  m.searches = std::vector<SavedSearch>{search("Alpha", "alpha")};
  write_file(path_, header_text(m) + "a    b\n");
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  // done_tx stays alive and is never used. A reader that waited for the restore although nobody
  // took its metadata would hang here, and the line would not arrive.
  auto [done_tx, done_rx] = make_oneshot<bool>();
  { auto gone = std::move(metadata_rx); }
  auto ended = start(std::move(metadata_tx), std::move(done_rx));
  std::vector<std::string> lines;
  ASSERT_TRUE(eventually([&] {
    for (auto& l : drain()) lines.push_back(l);
    return !lines.empty();
  }));
  // The exact list also shows that no facets message came first: the header has no custom column
  // to make one for.
  EXPECT_EQ(lines, std::vector<std::string>{"line a    b"}) << "one Content column: whole lines";
}

TEST_F(ReadTaskTest, AStopEndsASendThatWaitsForRoom) {
  auto [tx, rx] = make_processor_channel(4);
  line_tx_ = std::move(tx);
  line_rx_ = std::move(rx);
  std::string body;
  for (int i = 0; i < 100; ++i) body += "line " + std::to_string(i) + "\n";
  write_file(path_, body);
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  auto ended = start(std::move(metadata_tx));
  // A waiting sender is the proof that the channel is full and the reader is blocked; stopping
  // earlier could end it between two sends and test nothing.
  ASSERT_TRUE(eventually([&] { return line_rx_.waiting_senders() == 1; }));
  EXPECT_EQ(line_rx_.queued(), 4u);
  ASSERT_TRUE(stop_tx_.send(true).ok());
  ASSERT_EQ(ended.wait_for(5s), OneshotStatus::Ready) << "the waiting send was not raced";
  EXPECT_EQ(drain().size(), 4u) << "the send that lost the race never entered the channel";
  EXPECT_TRUE(logged(logs, "Closing file stream"));
  // Being stopped during a send is a normal end, so it must not be logged like the closed channel
  // in AProcessorThatIsGoneEndsTheTaskAfterOneRecord.
  EXPECT_FALSE(logs.has("Could not send data"));
}

TEST_F(ReadTaskTest, AFullChannelHoldsTheReaderBackAndLosesNothing) {
  auto [tx, rx] = make_processor_channel(256);
  line_tx_ = std::move(tx);
  line_rx_ = std::move(rx);
  constexpr int kLines = 50'000;
  std::string body;
  for (int i = 0; i < kLines; ++i) body += "line " + std::to_string(i) + "\n";
  write_file(path_, body);
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  auto ended = start(std::move(metadata_tx));
  // A slow processor: a small batch now and then.
  std::vector<std::string> got;
  // Stays true once set. The waiting sender is sampled at the start of a poll, and by the last
  // poll the reader has nothing left to send, so a single look at the end would miss it.
  bool held_back = false;
  ASSERT_TRUE(eventually(
      [&] {
        held_back = held_back || line_rx_.waiting_senders() > 0;
        std::vector<ProcessorMessage> batch;
        // At most 200 messages a poll, less than the channel's 256, so 50,000 lines take at least
        // 250 polls and the reader has to be woken again and again.
        line_rx_.try_recv_many(batch, 200);
        for (auto& m : batch)
          got.emplace_back(std::get<ProcessorMessage::NewLine>(m.value).line.view());
        return got.size() >= kLines;
      },
      30'000ms))
      << got.size();
  EXPECT_TRUE(held_back) << "the channel never filled";
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kLines));
  // Compares position by position, which finds lost, doubled and swapped lines alike. It stops at
  // the first difference, because one lost line would shift all that follow and bury the cause.
  for (int i = 0; i < kLines; ++i) {
    if (got[i] != "line " + std::to_string(i)) {
      ADD_FAILURE() << "line " << i << " is " << got[i];
      break;
    }
  }
  EXPECT_FALSE(logs.has("Could not send data"));
}

TEST_F(ReadTaskTest, AStopEndsThePollAtTheEndOfTheFile) {
  write_file(path_, "one\n");
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  // The pause is far longer than the five seconds allowed below, so the task can be ready in time
  // just by being woken, not by the pause running out.
  auto ended = start(std::move(metadata_tx), {}, std::chrono::minutes(10));
  ASSERT_TRUE(eventually([&] { return logs.has("EOF after "); }));
  stop_tx_.reset();  // the tab's handle is gone without a word
  ASSERT_EQ(ended.wait_for(5s), OneshotStatus::Ready) << "the ten-minute poll was not cut short";
  EXPECT_TRUE(logged(logs, "Closing file stream"));
}

TEST_F(ReadTaskTest, AProcessorThatIsGoneEndsTheTaskAfterOneRecord) {
  std::string body;
  for (int i = 0; i < 1000; ++i) body += "line " + std::to_string(i) + "\n";
  write_file(path_, body);
  // Replacing the receiver closes the channel before the task starts, while the stop signal stays
  // at false, so the failed send is the reader's sole reason to end.
  line_rx_ = {};  // the processor ended, nobody stopped the reader
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  auto ended = start(std::move(metadata_tx));
  ASSERT_EQ(ended.wait_for(5s), OneshotStatus::Ready);
  // One message for 1000 lines: the first failed send ends the loop instead of being repeated for
  // each line.
  EXPECT_EQ(logs.count("Could not send data: sending on a closed channel"), 1u);
  EXPECT_TRUE(logged(logs, "Closing file stream"));
}

TEST_F(ReadTaskTest, AFileThatCannotBeOpenedEndsTheTaskWithItsError) {
  path_ = dir_ / "missing.log";
  LogCapture logs;
  auto [metadata_tx, metadata_rx] = make_oneshot<RestoredMetadata>();
  auto ended = start(std::move(metadata_tx));
  ASSERT_EQ(ended.wait_for(5s), OneshotStatus::Ready);
  auto result = ended.try_take();
  ASSERT_FALSE(result->ok());
  // The returned error names the path alone; the system's reason is added in the log message
  // checked below.
  EXPECT_EQ(result->error().message(), "Could not open " + path_.string());
  // Dropped rather than still pending: an opener that waits for the header learns at once that
  // none will come, without sitting out its time limit.
  EXPECT_EQ(metadata_rx.status(), OneshotStatus::Dropped);
  // The whole list is compared, so this also shows that "Closing file stream" is not logged for a
  // file that was never opened.
  EXPECT_EQ(logs.messages(kTarget),
            (std::vector<std::string>{"Starting file stream",
                                      "Failed to open file: Could not open " + path_.string() +
                                          ": No such file or directory"}));
  EXPECT_TRUE(drain().empty());
}

// [SECTION] Opening a tab

class OpenTest : public ::testing::Test {
 protected:
  // Tests that rely on a header being restored open through here. The late-header test calls
  // open_saved_log itself, because it needs the usual, shorter wait to run out.
  Result<LogStream> open(SeparatorType type = SeparatorType::Space, std::uint8_t count = 4) {
    // The header's wait is generous here, so a busy machine cannot make it
    // miss; it ends as soon as the header arrives.
    return open_saved_log(
        rt_, defaults_, [] {}, path_, type, count, 10s);
  }

  // rt_ is declared last and so destroyed first, while the log capture, the path and the folder
  // that its tasks may still use exist.
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "tab.log";
  std::vector<SavedSearch> defaults_ = defaults();
  LogCapture logs_;
  Runtime rt_;
};

std::shared_ptr<AllLinesStore> store_of(std::vector<LineRef> lines) {
  auto store = AllLinesStore::make();
  for (LineRef& l : lines) insert_line(*store, std::move(l));
  return store;
}

// Saves a tab with the real writer and opens it again, then checks columns, bookmarks, searches,
// line contents, match lists and facet counts against what was saved.
TEST_F(OpenTest, ASavedTabComesBackWhole) {
  auto saved_lines = store_of({
      line("first \x1b[1malpha\x1b[0m", at("2024-03-05T14:07:09.120Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app","level":"info"})"), 11),
      line("second beta", at("2024-03-05T14:07:10Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app","level":"warn"})"), 12),
      line("third alpha and beta", at("2024-03-05T14:07:11.000001Z"),
           fields_from_json(R"({"Pod":"db-0","Container":"pg","level":"info"})"), 13),
  });
  std::vector<TableColumn> columns = default_table_columns(true);
  // Adds a custom column in front of the last default one, so a field beyond Pod and Container has
  // to make the round trip too.
  columns.insert(columns.end() - 1,
                 TableColumn::create("Level", LogColumn::custom("level"), {}, true, false, true));
  const std::vector<SavedSearch> file_searches = {
      search("Alpha", "alpha", {1, 2, 3, 255}, U'\u26ED'), search("Beta", "beta", {4, 5, 6, 7})};
  // The job gets a copy, so that file_searches is still there to compare the restored searches
  // with.
  std::vector<SavedSearch> written_searches;
  for (const auto& s : file_searches) written_searches.push_back(s);
  auto file = ReplacementFile::create(path_);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(write_saved_log_file(SaveJob{std::move(file).value(),
                                           saved_lines,
                                           saved_columns(columns),
                                           {LineId(11), LineId(13)},
                                           written_searches,
                                           ColumnSeparatorConfig{SeparatorType::Tab, 2}})
                  .ok());

  // The caller's separator differs: the file's own must win.
  auto opened = open(SeparatorType::Pipe, 1);
  ASSERT_TRUE(opened.ok());
  LogStream& stream = *opened;
  EXPECT_EQ(stream.restored_columns, header_columns(saved_columns(columns)));
  // Bookmarks are saved by line id and come back as positions: ids 11 and 13 belong to the first
  // and third line, hence 0 and 2.
  EXPECT_EQ(stream.restored_bookmarks, (std::vector<AllPos>{AllPos(0), AllPos(2)}));
  const SearchSvc& svc = *stream.search_svc();
  EXPECT_TRUE(eventually([&] {
    return search_names(svc) == std::vector<std::string>{"Alpha", "Beta"};
  })) << "the file's searches replace the defaults, in the file's order";

  ASSERT_TRUE(eventually([&] { return line_count(stream.all_lines()) == 3; }));
  {
    std::vector<LineRef> expected, got;
    for (const LineRef& l : saved_lines->read()) expected.push_back(l);
    for (const LineRef& l : stream.all_lines()->read()) got.push_back(l);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const LineRef& g = got[i];
      const LineRef& e = expected[i];
      // The raw text is compared with its escape sequences, so the bold marks around "alpha" in
      // the first line must survive saving and reading.
      EXPECT_EQ(g->raw(), e->raw());
      EXPECT_EQ(g->timestamp(), e->timestamp());
      for (const char* name : {"Pod", "Container", "level"}) {
        const auto value = g->custom_fields().find(name);
        ASSERT_TRUE(value.has_value()) << name;
        EXPECT_EQ(value->text(), e->custom_fields().find(name)->text()) << name;
      }
    }
  }

  // The expected counts follow from the three lines: alpha is in the first and third, beta in the
  // second and third, and level is info in the first and third. Matching goes on after the lines
  // have arrived, so the counts are waited for.
  ASSERT_TRUE(eventually([&] {
    auto r = svc.read();
    // Checked first, because the two index accesses below need both searches to be there.
    if (r->searches.size() != 2) return false;
    const auto alpha = r->matches.find(r->searches[0]->id);
    const auto beta = r->matches.find(r->searches[1]->id);
    const auto facets = r.facets();
    const auto level = facets->find("level");
    return alpha != r->matches.end() && alpha->second.size() == 2 && beta != r->matches.end() &&
           beta->second.size() == 2 && level != facets->end() && level->second.at("info") == 2;
  }));
  {
    auto r = svc.read();
    EXPECT_EQ(r->matches.size(), 2u) << "no match list of a dropped default search";
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& s = *r->searches[i];
      EXPECT_NE(s.id, file_searches[i].id) << "fresh ids";
      EXPECT_EQ(s.regex.pattern(), file_searches[i].query.pattern());
      EXPECT_EQ(s.color(), file_searches[i].color);
      EXPECT_EQ(s.icon(), file_searches[i].icon);
    }
    const auto facets = r.facets();
    // The one warn is the second line's, and web-1 is the pod of the first two lines.
    EXPECT_EQ(facets->at("level").at("warn"), 1u);
    EXPECT_EQ(facets->at("Pod").at("web-1"), 2u);
  }
  // Every line was matched against the file's searches only.
  for (const LineRef& l : stream.all_lines()->read()) {
    // A line holds weak references to the searches it matched. One that no longer locks would
    // point to a default search that was dropped after the line had been matched against it.
    for (const auto& ref : l->searches()) EXPECT_NE(ref.lock(), nullptr) << l->raw();
  }
  EXPECT_TRUE(logged(logs_, "Restoring 2 searches from saved log file"));
  EXPECT_TRUE(
      logged(logs_, "Initializing facets for columns: {\"Container\", \"Pod\", \"level\"}"));
  EXPECT_FALSE(logs_.has("Could not upgrade search reference"));
}

// A written time looks like "2024-03-05 14:07:09.120 UTC". Cutting at each single space would make
// three fields of it and push the pod and container into the wrong columns, so the reader has to
// take the time as one piece.
TEST_F(OpenTest, ATabSavedWithOneSpaceBetweenFieldsComesBack) {
  // The written timestamp holds spaces: a single space separator occurs in it.
  auto saved_lines = store_of({
      line("GET /index.html 200", at("2024-03-05T14:07:09.120Z"),
           fields_from_json(R"({"Pod":"web-1","Container":"app"})"), 1),
      line("no pod, no time", std::nullopt, {}, 2),
  });
  auto file = ReplacementFile::create(path_);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(write_saved_log_file(SaveJob{std::move(file).value(),
                                           saved_lines,
                                           saved_columns(default_table_columns(true)),
                                           {},
                                           {},
                                           ColumnSeparatorConfig{SeparatorType::Space, 1}})
                  .ok());
  auto opened = open(SeparatorType::Pipe, 1);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 2; }));
  std::vector<LineRef> got;
  for (const LineRef& l : opened->all_lines()->read()) got.push_back(l);
  // Looks a line up by its text, so the checks do not depend on the order in the store. An empty
  // reference means not found, which the assertions after each call catch.
  const auto by_raw = [&](std::string_view raw) {
    for (const LineRef& l : got) {
      if (l->raw() == raw) return l;
    }
    return LineRef();
  };
  const LineRef first = by_raw("GET /index.html 200");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->timestamp(), at("2024-03-05T14:07:09.120Z"));
  EXPECT_EQ(first->custom_fields().text("Pod"), "web-1");
  EXPECT_EQ(first->custom_fields().text("Container"), "app");
  const LineRef second = by_raw("no pod, no time");
  ASSERT_TRUE(second);
  // A time or pod the line never had must come back as absent, not as an empty value.
  EXPECT_FALSE(second->timestamp());
  EXPECT_FALSE(second->custom_fields().find("Pod"));
  EXPECT_FALSE(logs_.has("Failed to parse timestamp"));
}

TEST_F(OpenTest, APlainFileOpensLineByLine) {
  // Five lines go in and four come out: the empty first line is dropped, while the empty one after
  // text stays. Carriage returns are cut off, the invalid byte becomes U+FFFD (EF BF BD in UTF-8),
  // and the last line counts although no line feed ends it.
  write_file(path_, "\r\nfirst error\r\n\r\nbad \xFF byte\nlast warn without line feed");
  auto opened = open();
  ASSERT_TRUE(opened.ok());
  EXPECT_FALSE(opened->restored_columns);
  EXPECT_FALSE(opened->restored_bookmarks);
  EXPECT_EQ(search_names(*opened->search_svc()), (std::vector<std::string>{"Errors", "Warnings"}));
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 4; }));
  EXPECT_EQ(texts_of(opened->all_lines()),
            (std::vector<std::string>{"first error", "", "bad \xEF\xBF\xBD byte",
                                      "last warn without line feed"}));
  EXPECT_TRUE(eventually([&] {
    auto r = opened->search_svc()->read();
    return r->matches.at(r->searches[0]->id).size() == 1 &&
           r->matches.at(r->searches[1]->id).size() == 1;
  }));
  EXPECT_FALSE(logs_.has("Restoring"));
  // The reader goes on polling at the end of the file but reports that end once, until it reads
  // more.
  EXPECT_EQ(logs_.count("EOF after "), 1u);
}

TEST_F(OpenTest, LinesAppendedLaterAreFollowed) {
  write_file(path_, "one\ntwo\n");
  auto opened = open();
  ASSERT_TRUE(opened.ok());
  // The append must come after the reader has seen the end, because what is tested is how it
  // treats an empty line after that.
  ASSERT_TRUE(eventually([&] { return logs_.has("EOF after "); }));
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 2; }));
  write_file(path_, "three\n\nfour\n", true);
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 4; }));
  EXPECT_EQ(texts_of(opened->all_lines()),
            (std::vector<std::string>{"one", "two", "three", "four"}))
      << "the first empty line after an end of file is dropped";
  // The empty line is dropped even though "three" comes before it, as the mark from the first end
  // is still set. Dropping it clears the mark, so the next end is logged again, which makes two.
  EXPECT_EQ(logs_.count("EOF after "), 2u) << "the dropped empty line cleared the mark";
}

TEST_F(OpenTest, AHeaderWithoutSearchesKeepsTheDefaults) {
  // A missing list and an empty list must behave alike: neither may leave the tab without
  // searches.
  const std::optional<std::vector<SavedSearch>> cases[] = {std::nullopt,
                                                           std::vector<SavedSearch>{}};
  for (const auto& searches : cases) {
    LogFileMetadata m;
    m.columns = {{"Content", LogColumn::content(), false, false, true}};
    // Bookmarks differ from searches here: an empty list in the header is restored as an empty
    // list, not as nothing.
    m.bookmarks = std::vector<std::uint64_t>{};
    m.searches = searches;
    write_file(path_, header_text(m) + "an error\n");
    auto opened = open();
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->restored_columns, m.columns);
    EXPECT_EQ(opened->restored_bookmarks, std::vector<AllPos>{});
    EXPECT_EQ(search_names(*opened->search_svc()),
              (std::vector<std::string>{"Errors", "Warnings"}));
    ASSERT_TRUE(eventually([&] {
      auto r = opened->search_svc()->read();
      return r->matches.at(r->searches[0]->id).size() == 1;
    }));
  }
  EXPECT_FALSE(logs_.has("Restoring"));
}

TEST_F(OpenTest, TheHeadersSeparatorWinsOverTheCallers) {
  struct Case {
    const char* what;
    std::optional<ColumnSeparatorConfig> in_header;
    std::string body;
  };
  // Both bodies must give the same line. Content is the last column and takes the rest unsplit, so
  // "a    b|c" keeps its four spaces and its pipe whichever of them is the separator.
  const Case cases[] = {
      {"header names Pipe x 1", ColumnSeparatorConfig{SeparatorType::Pipe, 1},
       "2024-03-05 14:07:09.120 UTC|warn|a    b|c\n"},
      {"header names none: the caller's Space x 4", std::nullopt,
       "2024-03-05 14:07:09.120 UTC    warn    a    b|c\n"},
  };
  for (const Case& c : cases) {
    LogFileMetadata m;
    m.columns = {{"Timestamp", LogColumn::timestamp(), false, false, true},
                 {"Level", LogColumn::custom("level"), false, false, true},
                 {"Content", LogColumn::content(), false, false, true}};
    m.column_separator = c.in_header;
    write_file(path_, header_text(m) + c.body);
    auto opened = open(SeparatorType::Space, 4);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 1; })) << c.what;
    auto r = opened->all_lines()->read();
    // Taking the first element is valid because the line count was asserted to be 1.
    const LineRef& l = *r.begin();
    EXPECT_EQ(l->raw(), "a    b|c") << c.what;
    EXPECT_EQ(l->timestamp(), at("2024-03-05T14:07:09.120Z")) << c.what;
    ASSERT_TRUE(l->custom_fields().find("level").has_value()) << c.what;
    EXPECT_EQ(l->custom_fields().find("level")->text(), "warn") << c.what;
  }
}

TEST_F(OpenTest, AHeaderThatComesLateCostsOnlyTheRestore) {
  // A named pipe lets the test decide when the bytes arrive. Opening it for writing blocks until
  // someone opens it for reading, so the writer needs a thread of its own.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  LogFileMetadata m;
  m.columns = {{"Level", LogColumn::custom("level"), false, false, true},
               {"Content", LogColumn::content(), false, false, true}};
  m.column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 1};
  m.searches = std::vector<SavedSearch>{search("Alpha", "alpha")};
  const std::string header = header_text(m);
  const std::string first_line = "# QUORVIL_METADATA_V1\n";
  std::promise<void> rest_of_header;
  // The writer holds the header back until the opener has given up on it.
  std::thread writer([&, rest = rest_of_header.get_future()]() mutable {
    const int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, first_line.data(), first_line.size()),
              static_cast<ssize_t>(first_line.size()));
    rest.wait();
    const std::string tail = header.substr(first_line.size()) + "warn|a    b\n";
    EXPECT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  });
  // Called without a time limit, so the default wait runs out while the writer still holds back
  // everything after the first header line.
  auto opened = open_saved_log(
      rt_, defaults_, [] {}, path_, SeparatorType::Space, 4);
  // Released after the opener has returned; sooner, the header could arrive in time and be
  // restored.
  rest_of_header.set_value();
  // Joined before the first assertion, because a failed ASSERT leaves the function, and destroying
  // a thread that is still joinable terminates the program.
  writer.join();
  ASSERT_TRUE(opened.ok());
  EXPECT_FALSE(opened->restored_columns);
  EXPECT_FALSE(opened->restored_bookmarks);
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 1; }));
  {
    auto r = opened->all_lines()->read();
    const LineRef& l = *r.begin();
    // Split by the header's pipe, "warn|a    b" gives level warn and this text. The caller's four
    // spaces would have cut it between a and b instead.
    EXPECT_EQ(l->raw(), "a    b") << "the reader still splits by the header";
    ASSERT_TRUE(l->custom_fields().find("level").has_value());
    EXPECT_EQ(l->custom_fields().find("level")->text(), "warn");
  }
  // The header names Alpha, but searches are applied by the opener, which had stopped waiting, so
  // the defaults stay.
  EXPECT_EQ(search_names(*opened->search_svc()), (std::vector<std::string>{"Errors", "Warnings"}));
  EXPECT_FALSE(logs_.has("Restoring"));
}

TEST_F(OpenTest, AFileThatCannotBeOpenedGivesAnEmptyTab) {
  path_ = dir_ / "no" / "such.log";
  auto opened = open();
  // Opening succeeds even though the path cannot be read: the tab is usable but empty, and the
  // failure is reported separately.
  ASSERT_TRUE(opened.ok());
  EXPECT_FALSE(opened->restored_columns);
  EXPECT_FALSE(opened->restored_bookmarks);
  EXPECT_EQ(search_names(*opened->search_svc()), (std::vector<std::string>{"Errors", "Warnings"}));
  ASSERT_TRUE(eventually([&] { return logs_.has("Failed to open file: "); }));
  EXPECT_TRUE(logs_.has("WARN [quorvil::kube_svc]"));
  EXPECT_EQ(line_count(opened->all_lines()), 0u);
  EXPECT_TRUE(eventually([&] { return rt_.task_count() == 1; })) << "only the processor runs";
  EXPECT_FALSE(logged(logs_, "Closing file stream"));
}

TEST_F(OpenTest, AFileThatCannotBeReadIsToldToTheTabOnceWithItsPathAndReason) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* reason;
  };
  std::filesystem::create_directories(dir_ / "folder");
  write_file(dir_ / "locked.log", "secret\n");
  std::filesystem::permissions(dir_ / "locked.log", std::filesystem::perms::none);
  // On Linux a folder can be opened for reading and fails at the first read. The tab must still
  // get the same wording as for a file that could not be opened.
  std::vector<Case> cases{{"missing", dir_ / "nope.log", "No such file or directory"},
                          {"a folder", dir_ / "folder", "Is a directory"}};
  // Root reads every file whatever its mode.
  if (::geteuid() != 0)
    cases.push_back({"no permission", dir_ / "locked.log", "Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture for each case, so that the counts below do not include messages from the cases
    // before it.
    LogCapture logs;
    path_ = c.path;
    // The stream is destroyed at the end of each round and its tasks end with it, so the task
    // count of 1 awaited below is this case's processor alone.
    auto opened = open();
    ASSERT_TRUE(opened.ok());
    ASSERT_NE(opened->source_status, nullptr);
    const SourceStatus& status = *opened->source_status;
    ASSERT_TRUE(eventually([&] { return status.failure().has_value(); }));
    EXPECT_EQ(*status.failure(), "Could not open " + c.path.string() + ": " + c.reason);
    // This is how a tab tells a file it could not read from one that is merely empty, which
    // reaches its end without a failure.
    EXPECT_FALSE(status.reached_end());
    // The reader has ended: nothing is retried, and it said so once.
    ASSERT_TRUE(eventually([&] { return rt_.task_count() == 1; })) << "only the processor runs";
    EXPECT_EQ(logs.count("Failed to open file: "), 1u);
    EXPECT_EQ(logs.count("ERROR"), 0u) << logs.text();
    EXPECT_EQ(line_count(opened->all_lines()), 0u);
  }
}

TEST_F(OpenTest, AnEmptyFileReachesItsEndAndFillsWhenItGrows) {
  write_file(path_, "");
  auto opened = open();
  ASSERT_TRUE(opened.ok());
  ASSERT_NE(opened->source_status, nullptr);
  const SourceStatus& status = *opened->source_status;
  // With no line to wait for, the status is the sign that the reader has been through the file, so
  // the zero count below is a result and not just an early look.
  ASSERT_TRUE(eventually([&] { return status.reached_end(); }));
  EXPECT_FALSE(status.failure().has_value());
  EXPECT_EQ(line_count(opened->all_lines()), 0u);
  write_file(path_, "first\nsecond\n", true);
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == 2; }));
  EXPECT_EQ(texts_of(opened->all_lines()), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(status.failure().has_value());
}

// That the stop cuts the poll's wait short is ReadTaskTest.AStopEndsThePollAtTheEndOfTheFile's.
TEST_F(OpenTest, ClosingTheTabEndsTheReaderAndTheProcessor) {
  write_file(path_, "one\n");
  auto opened = open();
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(eventually([&] { return logs_.has("EOF after "); }));
  { LogStream closed = std::move(opened).value(); }
  // Zero tasks, not one as in the tests with an unreadable file: there the tab is still open and
  // keeps its processor.
  ASSERT_TRUE(eventually([&] { return rt_.task_count() == 0; }))
      << "reader and processor still run";
  EXPECT_EQ(logged_count(logs_, "Closing file stream"), 1u);
}

TEST_F(OpenTest, ALargeFileArrivesWholeAndInOrder) {
  constexpr int kLines = 200'000;
  std::string body;
  body.reserve(kLines * 12);
  for (int i = 0; i < kLines; ++i) body += "line " + std::to_string(i) + "\n";
  write_file(path_, body);
  auto opened = open();
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(eventually([&] { return line_count(opened->all_lines()) == kLines; }, 60'000ms))
      << line_count(opened->all_lines());
  auto r = opened->all_lines()->read();
  // The count is already known to be right, so comparing each line with its running number proves
  // the order and rules out a lost line made up for by a doubled one.
  int i = 0;
  for (const LineRef& l : r) {
    if (l->raw() != "line " + std::to_string(i)) {
      ADD_FAILURE() << "line " << i << " is " << l->raw();
      break;
    }
    ++i;
  }
  EXPECT_FALSE(logs_.has("Could not send data"));
}

}  // namespace saved_log_open_test
}  // namespace quorvil
