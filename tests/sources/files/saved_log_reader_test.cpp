// Index: UTF-8 repair, The line reader, Start of a file, Restored state and facets, Line loop,
// A whole read of a saved file.
#include "sources/files/saved_log_reader.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "model/log_processor.h"

#include "core/base64.h"
#include "saved_log_test_util.h"

namespace quorvil {
namespace saved_log_reader_test {

using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Kind = LineRead::Kind;

// The replacement character U+FFFD as UTF-8. It is three bytes long, so a repair can change the
// byte length of a line.
const std::string kFffd = "\xEF\xBF\xBD";

// [SECTION] UTF-8 repair

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  // Each pair is an input and its repaired text. One mark stands for the longest run of bytes that
  // could still have begun a character, so a cut-off sequence gives one mark, while bytes that can
  // never fit together give one each. The literal before "a" is split because "a" is a hex digit
  // and would otherwise join the \x82 escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", kFffd},
      {"a\xE2\x82", "a" + kFffd},  // truncated at the end: one
      {"\xE2\x82"
       "a",
       kFffd + "a"},                                        // truncated before ASCII: one
      {"\xF0\x9F\x98x", kFffd + "x"},                       // three of four: one
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate: each byte
      {"\xC0\xAF", kFffd + kFffd},                          // an overlong form
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"ok\x80ok", "ok" + kFffd + "ok"},
  };
  for (const auto& [in, expected] : cases) {
    bool replaced = false;
    EXPECT_EQ(utf8_lossy(in, &replaced), expected) << in;
    // The flag must be false for the two well-formed inputs as well; comparing input with output
    // covers both directions without a third column.
    EXPECT_EQ(replaced, in != expected) << in;
  }
}

// [SECTION] The line reader

class FileLineReaderTest : public ::testing::Test {
 protected:
  // The file must exist before this is called, because the expectation does not stop the test
  // before the value is taken.
  FileLineReader open(std::size_t max_line = kMaxLineBytes) {
    auto r = FileLineReader::open(path_, max_line);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
  // Reads with next_line_now, which hands over an unfinished last line at once instead of
  // reporting the end of the file first. The loop also stops on an error, which then shows up as
  // missing lines in the comparison.
  std::vector<std::string> lines_until_end(FileLineReader& r) {
    std::vector<std::string> out;
    for (LineRead l = r.next_line_now(); l.kind == Kind::Line; l = r.next_line_now()) {
      out.push_back(l.text);
    }
    return out;
  }
  // Must stay declared before path_, whose initializer uses it; members are built in declaration
  // order.
  TempDir dir_;
  std::filesystem::path path_ = dir_ / "app.log";
};

TEST_F(FileLineReaderTest, LineEnds) {
  // Only the line feed and one carriage return right before it are removed. "two cr\r\r\n"
  // therefore keeps one of its two returns, and a return in mid-line is text. The bare "\n" and
  // "\r\n" each give an empty line.
  write_file(path_, "lf\ncrlf\r\nmid\rdle\ntwo cr\r\r\n\n\r\nlast");
  FileLineReader r = open();
  EXPECT_EQ(lines_until_end(r),
            (std::vector<std::string>{"lf", "crlf", "mid\rdle", "two cr\r", "", "", "last"}));
}

TEST_F(FileLineReaderTest, InvalidUtf8IsKeptAndRepaired) {
  write_file(path_, "good\nbad \xFF byte\nafter\n");
  FileLineReader r = open();
  EXPECT_EQ(r.next_line().text, "good");
  LineRead bad = r.next_line();
  EXPECT_EQ(bad.kind, Kind::Line);
  EXPECT_EQ(bad.text, "bad " + kFffd + " byte");
  // The flag travels with the line, so the caller can warn about bytes that the repaired text no
  // longer shows.
  EXPECT_TRUE(bad.repaired);
  EXPECT_EQ(r.next_line().text, "after");
}

TEST_F(FileLineReaderTest, FollowsAGrowingFile) {
  write_file(path_, "");
  FileLineReader r = open();
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);
  // A second read at the end delivers held bytes, and here none are held, so it must report the
  // end again and not an empty line.
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile) << "nothing is delivered from an empty file";

  write_file(path_, "one\n", true);
  EXPECT_EQ(r.next_line().text, "one");
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);

  // A line written in two pieces arrives whole.
  write_file(path_, "two\nthr", true);
  EXPECT_EQ(r.next_line().text, "two");
  // "thr" has no line feed yet, so it stays inside the reader and the caller sees only the end of
  // the file.
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);
  EXPECT_TRUE(r.holds_partial_line());
  write_file(path_, "ee\n", true);
  EXPECT_EQ(r.next_line().text, "three");
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);

  // A last line that stays unfinished is delivered by the read after the
  // one that found the end.
  write_file(path_, "four", true);
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);
  LineRead four = r.next_line();
  EXPECT_EQ(four.kind, Kind::Line);
  EXPECT_EQ(four.text, "four");
  EXPECT_FALSE(r.holds_partial_line());
  // Its line feed then ends an empty line (the line loop drops it).
  write_file(path_, "\nfive\n", true);
  // "four" was already handed over, so nothing is held and the late line feed has no text before
  // it.
  EXPECT_EQ(r.next_line().text, "");
  EXPECT_EQ(r.next_line().text, "five");
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);
}

// An unfinished line is given up only after a read that finds no new bytes. Here "ti" arrives
// between the two reads, so the wait starts again; without that reset the second read would
// deliver "parti" and split the line.
TEST_F(FileLineReaderTest, GrowthResetsTheHoldOfAPartialLine) {
  write_file(path_, "par");
  FileLineReader r = open();
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile);
  write_file(path_, "ti", true);
  EXPECT_EQ(r.next_line().kind, Kind::EndOfFile) << "the file grew: keep waiting";
  write_file(path_, "al\n", true);
  EXPECT_EQ(r.next_line().text, "partial");
}

TEST_F(FileLineReaderTest, LongLinesComeInPiecesCutBetweenCharacters) {
  // "€" is three bytes; a cut after byte 8 would split it.
  write_file(path_,
             "abcdefghij\naaaaaaa\xE2\x82\xAC"
             "b\n");
  // With a limit of 8, "abcdefghij" splits into 8 and 2 bytes. In the next line seven letters and
  // the three-byte character make 10, so the cut moves back to byte 7 and the character starts the
  // next piece whole.
  FileLineReader r = open(8);
  EXPECT_EQ(lines_until_end(r), (std::vector<std::string>{"abcdefgh", "ij", "aaaaaaa",
                                                          "\xE2\x82\xAC"
                                                          "b"}));

  // A line of exactly the limit waits for its line feed: no empty piece.
  write_file(path_, "12345678");
  FileLineReader exact = open(8);
  EXPECT_EQ(exact.next_line().kind, Kind::EndOfFile);
  write_file(path_, "\nz\n", true);
  EXPECT_EQ(lines_until_end(exact), (std::vector<std::string>{"12345678", "z"}));

  // A large line well beyond one read chunk keeps every byte.
  std::string big(300'000, 'x');
  // The marks give the line a pattern, so a chunk put in the wrong place can change the text,
  // which 300,000 equal bytes would hide.
  for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = 'y';
  write_file(path_, big + "\nnext\n");
  FileLineReader whole = open();
  EXPECT_EQ(lines_until_end(whole), (std::vector<std::string>{big, "next"}));
  // The line is exactly three times the limit, so it must give three pieces and no empty fourth
  // one before "next".
  FileLineReader cut = open(100'000);
  EXPECT_EQ(lines_until_end(cut),
            (std::vector<std::string>{big.substr(0, 100'000), big.substr(100'000, 100'000),
                                      big.substr(200'000), "next"}));
}

TEST_F(FileLineReaderTest, LinesReadIntoABlockAreTheLinesReadOneByOne) {
  // Line ends, repairs, pieces of a long line and an unfinished last line, read both
  // ways over the same file: each line appended to the block is the line alone.
  std::string big(20'000, 'x');
  // The bad byte is placed at the last index below the 10,000-byte limit, so a repair and a cut
  // meet at the same spot.
  big[9'999] = '\xFF';
  write_file(path_, "lf\ncrlf\r\n\nbad \xE2\x82 x\n" + big + "\naaaaaaa\xE2\x82\xAC" + "b\nlast");
  FileLineReader alone = open(10'000);
  FileLineReader into = open(10'000);
  // Text already in the block shows that next_line_into appends and leaves earlier contents alone.
  std::string block = "kept";
  for (;;) {
    const LineRead a = alone.next_line_now();
    const std::size_t at = block.size();
    LineRead b = into.next_line_into(block);
    // next_line_into reports the end once before it gives up an unfinished line, while
    // next_line_now does not. The second call brings both readers level for "last"; at the true
    // end nothing is held and the call is skipped.
    if (b.kind == Kind::EndOfFile && into.holds_partial_line()) b = into.next_line_into(block);
    ASSERT_EQ(a.kind, b.kind);
    if (a.kind != Kind::Line) break;
    // The line's bytes are only in the block, from the size taken before the read up to its end;
    // the result carries their count in size and leaves text empty.
    EXPECT_TRUE(b.text.empty());
    EXPECT_EQ(b.size, a.text.size());
    EXPECT_EQ(block.substr(at), a.text);
    EXPECT_EQ(b.repaired, a.repaired) << a.text.substr(0, 20);
  }
  EXPECT_TRUE(block.starts_with("kept"));
  EXPECT_TRUE(block.ends_with("last"));
}

TEST_F(FileLineReaderTest, BatchesEndAtTheEndOfTheFile) {
  write_file(path_, "1\n2\n3\n4\n5\n");
  FileLineReader r = open();
  auto first = r.next_lines(3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].text, "3");
  // A batch may be shorter than asked. The end of the file closes it and takes the last place, so
  // asking for 10 gives "4", "5" and the end mark.
  auto rest = r.next_lines(10);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[1].text, "5");
  EXPECT_EQ(rest[2].kind, Kind::EndOfFile);
}

TEST_F(FileLineReaderTest, ErrorsAreValues) {
  EXPECT_FALSE(FileLineReader::open(dir_ / "missing.log").ok());
  // A folder opens at the system's level but can never be read: refused at once.
  auto refused = FileLineReader::open(dir_.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full_text(),
            "Could not open " + dir_.path().string() + ": Is a directory");
  // A descriptor that fails every read gives an error for each, never a line.
  const int fd = ::open(dir_.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileLineReader dir(fd);
  LineRead r = dir.next_line();
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_FALSE(r.error.message().empty());
  EXPECT_EQ(dir.next_line().kind, Kind::Error) << "reading may be tried again";
}

// [SECTION] Start of a file

std::string header_of(const LogFileMetadata& m) {
  // A header is a marker line, one line of encoded metadata and an end line. The metadata must be
  // encodable, since the result is dereferenced unchecked.
  return "# QUORVIL_METADATA_V1\n" + *metadata_line(m) + "\n# END_METADATA\n";
}

// Searches are left unset on purpose for the tests that tell an absent list from a present one.
// Pipe with a count of 2 makes the separator "||", and Pod is the only column that facet_columns
// picks out.
LogFileMetadata sample_header() {
  LogFileMetadata m;
  m.columns = {{"Timestamp", LogColumn::timestamp(), false, false, true},
               {"Pod", LogColumn::custom("Pod"), false, true, false},
               {"Content", LogColumn::content(), false, false, true}};
  m.bookmarks = std::vector<std::uint64_t>{1};
  m.column_separator = ColumnSeparatorConfig{SeparatorType::Pipe, 2};
  return m;
}

class SavedLogStartTest : public FileLineReaderTest {
 protected:
  // Replaces the file and the reader, so one test can run many cases. The reader stays in the
  // fixture because read_saved_log_start leaves it just past what it consumed, and next() goes on
  // from there.
  SavedLogStart start_of(const std::string& bytes, std::size_t bound = kMaxHeaderBytes) {
    write_file(path_, bytes);
    reader_.emplace(open());
    return read_saved_log_start(*reader_, bound);
  }
  // Gives an empty string at the end of the file too, so an expected "" does not tell an empty
  // line from the end.
  std::string next() { return reader_->next_line_now().text; }
  std::optional<FileLineReader> reader_;
};

TEST_F(SavedLogStartTest, PlainFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> plain;
    std::string next;
  };
  // The marker counts only at the very first byte and in its exact case; a space or byte-order
  // mark before it makes the line ordinary text. The first line has been consumed by then, so it
  // comes back in plain_lines, except when it is empty.
  const Case cases[] = {
      {"empty file", "", {}, ""},
      {"ordinary first line", "first\nsecond\n", {"first"}, "second"},
      {"empty first line is dropped", "\nsecond\n", {}, "second"},
      {"marker after a space", " # QUORVIL_METADATA_V1\nx\n", {" # QUORVIL_METADATA_V1"}, "x"},
      {"marker after a byte-order mark",
       "\xEF\xBB\xBF# QUORVIL_METADATA_V1\nx\n",
       {"\xEF\xBB\xBF# QUORVIL_METADATA_V1"},
       "x"},
      {"marker in lower case", "# quorvil_metadata_v1\n", {"# quorvil_metadata_v1"}, ""},
      {"one line without line feed", "only", {"only"}, ""},
  };
  for (const Case& c : cases) {
    SavedLogStart s = start_of(c.bytes);
    EXPECT_FALSE(s.metadata) << c.what;
    EXPECT_EQ(s.plain_lines, c.plain) << c.what;
    EXPECT_EQ(next(), c.next) << c.what;
  }
}

TEST_F(SavedLogStartTest, DecodesAHeaderAndLeavesTheBody) {
  const LogFileMetadata m = sample_header();
  const std::string header = header_of(m);
  // These vary what the reader tolerates: text after either marker, CRLF line ends, and blank
  // lines or spaces around the metadata. substr(22) cuts off the plain marker line, 21 characters
  // and its line feed.
  const std::string variants[] = {
      header,
      "# QUORVIL_METADATA_V1 with text after the marker\n" + header.substr(22),
      "# QUORVIL_METADATA_V1\r\n" + *metadata_line(m) + "\r\n# END_METADATA\r\n",
      "# QUORVIL_METADATA_V1\n\n  " + *metadata_line(m) + " \n\n# END_METADATA trailing\n",
  };
  for (const std::string& v : variants) {
    SavedLogStart s = start_of(v + "body 1\nbody 2\n");
    ASSERT_TRUE(s.metadata) << v;
    EXPECT_EQ(*s.metadata, m);
    EXPECT_TRUE(s.plain_lines.empty());
    EXPECT_EQ(next(), "body 1");
  }
  // The end line may lack its line feed.
  SavedLogStart s = start_of(header.substr(0, header.size() - 1));
  EXPECT_TRUE(s.metadata);
}

// One search above the limit. Encoding still succeeds, so the refusal comes when the header is
// read back.
LogFileMetadata too_many_searches() {
  LogFileMetadata m = sample_header();
  SavedSearch s;
  s.query = *Regex::compile("x");
  m.searches = std::vector<SavedSearch>(kMaxSavedSearches + 1, s);
  return m;
}

TEST_F(SavedLogStartTest, AHeaderThatDoesNotDecodeIsDroppedWithAWarning) {
  struct Case {
    std::string middle;
    const char* warning;
  };
  // The warning names the stage that failed: turning the text into bytes, or turning those bytes
  // into metadata. A count above the limit belongs to the second stage.
  const Case cases[] = {
      {"not base64!", "Failed to decode base64 metadata"},
      {"Zm9v\nYmFy", "Failed to decode base64 metadata"},  // two lines never join into one text
      {base64_encode("\x91\xc0"), "Failed to deserialize header metadata"},
      {"", "Failed to deserialize header metadata"},
      {*metadata_line(too_many_searches()), "Failed to deserialize header metadata"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    SavedLogStart s = start_of("# QUORVIL_METADATA_V1\n" + c.middle + "\n# END_METADATA\nbody\n");
    EXPECT_FALSE(s.metadata) << c.middle;
    EXPECT_FALSE(body_parser(s, SeparatorType::Pipe, 1).columns()) << "the body is plain text";
    EXPECT_TRUE(s.plain_lines.empty());
    EXPECT_TRUE(log.has(std::string("WARN [quorvil::kube_svc]")));
    EXPECT_TRUE(log.has(c.warning)) << log.text();
    // The bad header is consumed up to its end line and not returned as text, so reading continues
    // at the body.
    EXPECT_EQ(next(), "body");
  }
}

TEST_F(SavedLogStartTest, AHeaderWithoutEndLineIsReadAsPlainText) {
  LogCapture log;
  const std::string text = "# QUORVIL_METADATA_V1\nline one\nline two\n";
  SavedLogStart s = start_of(text);
  EXPECT_FALSE(s.metadata);
  // Lines read while looking for the end line are held and given back in order, the marker
  // included, so a log that merely starts like a header loses nothing.
  EXPECT_EQ(s.plain_lines,
            (std::vector<std::string>{"# QUORVIL_METADATA_V1", "line one", "line two"}));
  EXPECT_TRUE(log.has("no end line before the end of the file"));
}

TEST_F(SavedLogStartTest, AHeaderBeyondTheBoundIsReadAsPlainText) {
  std::string text = "# QUORVIL_METADATA_V1\n";
  std::vector<std::string> all = {"# QUORVIL_METADATA_V1"};
  for (int i = 0; i < 40; ++i) {
    all.push_back("log line " + std::to_string(i));
    text += all.back() + "\n";
  }
  text += "# END_METADATA\n";  // too late to count
  LogCapture log;
  SavedLogStart s = start_of(text, 100);
  EXPECT_FALSE(s.metadata);
  EXPECT_TRUE(log.has("no end line within 100 bytes"));
  // Nothing is lost: the lines held plus the lines still to read are the file.
  std::vector<std::string> seen = s.plain_lines;
  // Fewer lines held than written shows that the search stopped at the bound and did not read on
  // to the end.
  EXPECT_LT(seen.size(), all.size());
  for (LineRead l = reader_->next_line_now(); l.kind == Kind::Line; l = reader_->next_line_now()) {
    seen.push_back(l.text);
  }
  // Past the bound the end line has no special meaning and comes through as an ordinary line.
  all.push_back("# END_METADATA");
  EXPECT_EQ(seen, all);
}

// [SECTION] Restored state and facets

TEST(RestoredState, FromTheHeaderOrNothing) {
  SavedLogStart plain;
  const RestoredMetadata none = restored_metadata(plain);
  EXPECT_FALSE(none.columns);
  EXPECT_FALSE(none.bookmarks);
  EXPECT_FALSE(none.searches);
  // Without a header the separator passed by the caller applies: a comma repeated twice.
  EXPECT_EQ(body_parser(plain, SeparatorType::Comma, 2).separator(), ",,");
  EXPECT_FALSE(body_parser(plain, SeparatorType::Comma, 2).columns());

  SavedLogStart saved;
  saved.metadata = sample_header();
  const RestoredMetadata r = restored_metadata(saved);
  EXPECT_EQ(r.columns, saved.metadata->columns);
  EXPECT_EQ(r.bookmarks, saved.metadata->bookmarks);
  EXPECT_FALSE(r.searches);
  EXPECT_EQ(body_parser(saved, SeparatorType::Comma, 2).separator(), "||") << "the header's wins";

  // With the header's separator gone the caller's applies again, even though metadata is still
  // present.
  saved.metadata->column_separator.reset();
  saved.metadata->columns.clear();
  EXPECT_EQ(body_parser(saved, SeparatorType::Tab, 1).separator(), "\t");
  ASSERT_TRUE(restored_metadata(saved).columns) << "an empty column list is still present";
  EXPECT_TRUE(restored_metadata(saved).columns->empty());
}

TEST(FacetColumns, CustomFacetColumnsByFieldName) {
  // A column counts when it is custom and its fourth value is true. Both Pod columns read the same
  // field and give one name, Level has the value false, and Time is not custom.
  const std::vector<SavedColumnMetadata> columns = {
      {"Pod", LogColumn::custom("Pod"), false, true, false},
      {"Pod again", LogColumn::custom("Pod"), false, true, true},
      {"Container", LogColumn::custom("Container"), false, true, false},
      {"Level", LogColumn::custom("level"), false, false, true},
      {"Time", LogColumn::timestamp(), false, true, true},
  };
  const auto names = facet_columns(columns);
  EXPECT_EQ(names, (FacetColumns{"Container", "Pod"}));
  EXPECT_EQ(facet_set_text(names), R"({"Container", "Pod"})");
  // Quotes, backslashes and control characters are escaped, and names come out in sorted order, so
  // "\x01" moves ahead of "a".
  EXPECT_EQ(facet_set_text({"a\"b\\c\n", "\x01"}), R"({"\u{1}", "a\"b\\c\n"})");
  EXPECT_TRUE(facet_columns({}).empty());
}

// [SECTION] Line loop

TEST(SavedLogLineLoop, EndOfFileMarkAndLogs) {
  using namespace std::chrono_literals;
  // Times are passed in by hand, so the durations in the log are exact and the test never waits.
  const auto opened = std::chrono::steady_clock::time_point{} + 10s;
  SavedLogLineLoop loop(opened);
  LogCapture log;
  EXPECT_EQ(loop.on_read(LineRead::line(""), opened), LineLoopStep::Send)
      << "an empty line before any end of file is a line";
  EXPECT_EQ(loop.on_read(LineRead::end_of_file(), opened + 1500ms), LineLoopStep::Pause);
  EXPECT_TRUE(log.has("INFO [quorvil::kube_svc]"));
  EXPECT_TRUE(log.has("EOF after 1500 ms"));
  // A follower meets the end again and again; only the first meeting is logged until the mark is
  // cleared.
  EXPECT_EQ(loop.on_read(LineRead::end_of_file(), opened + 2000ms), LineLoopStep::Pause);
  EXPECT_EQ(log.count("EOF after"), 1u);
  EXPECT_EQ(loop.on_read(LineRead::line("appended"), opened + 2100ms), LineLoopStep::Send);
  EXPECT_TRUE(loop.at_end_of_file()) << "a non-empty line leaves the mark";
  // This is the late line feed of a last line that was delivered unfinished. It is dropped once
  // and clears the mark, so a later empty line would be sent as a real one.
  EXPECT_EQ(loop.on_read(LineRead::line(""), opened + 2200ms), LineLoopStep::Drop);
  EXPECT_FALSE(loop.at_end_of_file());
  EXPECT_EQ(loop.on_read(LineRead::end_of_file(), opened + 3000ms), LineLoopStep::Pause);
  // The time counts from the opening of the file, not from the previous end: 3000 ms, although the
  // last end was at 2000 ms.
  EXPECT_TRUE(log.has("EOF after 3000 ms"));

  // A failed read pauses just as the end of the file does, so the caller can try again later.
  EXPECT_EQ(loop.on_read(LineRead::failure(Error("Input/output error")), opened + 4s),
            LineLoopStep::Pause);
  EXPECT_TRUE(log.has("ERROR [quorvil::kube_svc]"));
  EXPECT_TRUE(log.has("Failed to read file: Input/output error"));

  EXPECT_EQ(loop.on_read(LineRead::line("x" + kFffd, true)), LineLoopStep::Send);
  EXPECT_EQ(loop.on_read(LineRead::line("y" + kFffd, true)), LineLoopStep::Send);
  // Two repaired lines give one warning, which keeps a file in another encoding from flooding the
  // log.
  EXPECT_EQ(log.count("not UTF-8"), 1u);
}

// [SECTION] A whole read of a saved file

// The reading task's steps, run synchronously: a saved file is read back into
// the lines, fields and timestamps it was written from, then followed.
TEST_F(FileLineReaderTest, ASavedFileReadsBackAndIsFollowed) {
  LogFileMetadata m = sample_header();
  // Splitting on "||" stops at the last column, so "a||b" stays whole as content. The second line
  // has an empty time and an empty Pod before its content.
  write_file(path_, header_of(m) + "2024-03-05 14:07:09.120 UTC||web-1||a||b\n||||no time\n");
  FileLineReader r = open();
  SavedLogStart start = read_saved_log_start(r);
  ASSERT_TRUE(start.metadata);
  EXPECT_EQ(facet_columns(start.metadata->columns), FacetColumns{"Pod"});
  // Space and 4 differ from the header's separator on purpose: if they were used, the fields below
  // would not split.
  const BodyLineParser parser = body_parser(start, SeparatorType::Space, 4);
  SavedLogLineLoop loop(std::chrono::steady_clock::now());
  std::vector<IncomingLine> sent;
  // Runs until the loop asks for a pause, at the end of the file or on an error; a dropped line
  // just goes on to the next read. The text is moved into the parser only after the loop has
  // looked at it.
  auto pump = [&] {
    for (;;) {
      LineRead read = r.next_line();
      const LineLoopStep step = loop.on_read(read);
      if (step == LineLoopStep::Pause) return;
      if (step == LineLoopStep::Send) sent.push_back(parser.parse(std::move(read.text)));
    }
  };
  pump();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, "a||b");
  EXPECT_EQ(sent[0].timestamp, testing::at("2024-03-05T14:07:09.120Z"));
  EXPECT_EQ(sent[0].extra->text("Pod"), "web-1");
  EXPECT_EQ(sent[1].text, "no time");
  EXPECT_FALSE(sent[1].timestamp);

  write_file(path_, "||web-2||later\n", true);
  // The same reader, loop and parser carry on from where they stopped, so only the appended line
  // is added to the two already sent.
  pump();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].text, "later");
  EXPECT_EQ(sent[2].extra->text("Pod"), "web-2");
}

}  // namespace saved_log_reader_test
}  // namespace quorvil
