// Index: Timestamps and keys, Searches, Facet filters, Passes in slices, Clear, Runs of lines,
// The task.
#include "model/log_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "../core/async_test_util.h"
#include "processor_test_util.h"

namespace quorvil {
namespace log_processor_test {

using testing::live_line;
using testing::LogCapture;
using testing::make_search;
using testing::new_line;
using testing::pod_fields;

// A processor driven message by message, as the task would.
struct Driver {
  // The update callback captures this, so a Driver has to stay at the address where it was built.
  // The searches go to the tab, and the processor is then handed the tab's stores and service, so
  // both work on the same data.
  explicit Driver(std::vector<std::shared_ptr<ActiveSearch>> searches = {}, bool is_live = true,
                  ProcessorOptions options = {})
      : tab(std::move(searches)),
        processor([this] { ++updates; }, tab.all, tab.filtered, tab.svc, is_live,
                  std::move(options)) {}

  // Runs the message to its end on the calling thread, so a test can look at the stores on the
  // next line without waiting. The result is passed on from handle.
  bool send(ProcessorMessage m) { return processor.handle(m); }
  // Takes a place in the store of all lines, which is ordered by key and not by arrival: a later
  // message with an older time shifts the lines behind it. The returned reference is the caller's
  // own and outlives the read access, which ends with the statement.
  LineRef line(std::size_t pos) const { return tab.all->read()[AllPos(pos)]; }

  // Members are built in the order they are declared. The tab must come before the processor,
  // whose constructor takes its stores and service, and the counter must be set before a callback
  // can raise it.
  testing::Tab tab;
  int updates = 0;
  LogProcessor processor;
};

// Gives the time in the form new_line takes for a time supplied by the source. Text that does not
// parse yields an empty optional, which would turn the case into one without a source time.
std::optional<DateTime> ts(std::string_view text) {
  return parse_rfc3339(text);
}

// Builds the filter through set_facet_value_state, one entry after the other, so the filter's own
// counts of active values are kept up by that function and not set by hand here.
FacetFilter filter_of(std::vector<std::tuple<std::string, std::string, FacetValueState>> values) {
  FacetFilter f;
  for (const auto& [column, value, state] : values) set_facet_value_state(f, column, value, state);
  return f;
}

// A missing column and a missing value both give 0, as does a value kept with a count of zero. A
// test that has to tell these apart must compare the whole map, as the first Clear test does.
uint32_t facet_count(const SearchSvc& svc, std::string_view column, std::string_view value) {
  const auto r = svc.read();
  const auto counts = r.facets();
  const auto col = counts->find(column);
  if (col == counts->end()) return 0;
  const auto val = col->second.find(value);
  return val == col->second.end() ? 0 : val->second;
}

// [SECTION] Timestamps and keys

TEST(NewLine, SplitsTimestampsAndChoosesKeys) {
  // The key is nanoseconds since 1970: 2024-05-01T10:00:00Z is second 1714557600, and the nine
  // fraction digits 123456789 follow it directly.
  constexpr int64_t kKey = 1714557600123456789;
  const std::string stamped = "2024-05-01T10:00:00.123456789Z started";
  struct Case {
    const char* what;
    bool live;
    // Sent first when present, to give the processor a last key. Left empty, the line under test
    // meets a fresh processor, and a line without a time then gets no key at all rather than the
    // key 0.
    std::optional<ProcessorMessage> before;
    ProcessorMessage line;
    std::optional<std::string> display;  // format_datetime(.., 9)
    std::string raw;
    std::string content;
    std::optional<int64_t> key;
  };
  std::vector<Case> cases;
  cases.push_back({"a live prefix",
                   true,
                   {},
                   new_line(stamped),
                   "2024-05-01 10:00:00.123456789",
                   "started",
                   "started",
                   kKey});
  // The indented line has no prefix, so it gets no display time, but it does get the key of the
  // line before it. Its leading spaces stay in both raw and content.
  cases.push_back({"a continuation line takes the last key",
                   true,
                   new_line(stamped),
                   new_line("    at Main.run(Main.java:10)"),
                   {},
                   "    at Main.run(Main.java:10)",
                   "    at Main.run(Main.java:10)",
                   kKey});
  // The prefix needs nine fraction digits. With eight, the text is left whole and no time is taken
  // from it; with no earlier line to lend a key, the key is empty as well.
  cases.push_back({"eight fraction digits",
                   true,
                   {},
                   new_line("2024-05-01T10:00:00.12345678Z started"),
                   {},
                   "2024-05-01T10:00:00.12345678Z started",
                   "2024-05-01T10:00:00.12345678Z started",
                   {}});
  cases.push_back({"no final Z",
                   true,
                   {},
                   new_line("2024-05-01T10:00:00.123456789 started"),
                   {},
                   "2024-05-01T10:00:00.123456789 started",
                   "2024-05-01T10:00:00.123456789 started",
                   {}});
  // With live off, a prefix in the text is not looked for, so it stays part of the line. The key
  // comes from the earlier message, whose time was given by its source; the equal time in the text
  // plays no part.
  cases.push_back({"a saved file keeps the prefix and takes the last key",
                   false,
                   new_line("first", {}, ts("2024-05-01T10:00:00.123456789Z")),
                   new_line(stamped),
                   {},
                   stamped,
                   stamped,
                   kKey});
  cases.push_back({"a timestamp given by the source",
                   false,
                   {},
                   new_line("hello", {}, ts("2024-05-01T10:00:00.123456789Z")),
                   "2024-05-01 10:00:00.123456789",
                   "hello",
                   "hello",
                   kKey});
  cases.push_back({"text in front of the prefix is dropped",
                   true,
                   {},
                   new_line("junk 2024-05-01T10:00:00.123456789Z hello"),
                   "2024-05-01 10:00:00.123456789",
                   "hello",
                   "hello",
                   kKey});
  // A comma stands where the point belongs. When the time cannot be read the line is kept whole,
  // with neither display time nor key, so no text is lost.
  cases.push_back({"a prefix that does not parse",
                   true,
                   {},
                   new_line("2024-05-01T10:00:00,123456789Z hi"),
                   {},
                   "2024-05-01T10:00:00,123456789Z hi",
                   "2024-05-01T10:00:00,123456789Z hi",
                   {}});
  // Signed 64-bit nanoseconds since 1970 end in the year 2262. A later time cannot be a key, so
  // the key becomes 0 while the display time is kept in full.
  cases.push_back({"a time past 2262 gets the key 0",
                   true,
                   {},
                   new_line("2300-01-01T00:00:00.000000000Z late"),
                   "2300-01-01 00:00:00.000000000",
                   "late",
                   "late",
                   0});
  // What follows the break is in neither raw nor content: "second" is gone from the stored line.
  cases.push_back({"the data stops at a line break",
                   true,
                   {},
                   new_line("2024-05-01T10:00:00.123456789Z first\nsecond"),
                   "2024-05-01 10:00:00.123456789",
                   "first",
                   "first",
                   kKey});
  cases.push_back({"escape sequences stay in raw only",
                   true,
                   {},
                   new_line("2024-05-01T10:00:00.123456789Z \x1b[31mred\x1b[0m"),
                   "2024-05-01 10:00:00.123456789",
                   "\x1b[31mred\x1b[0m",
                   "red",
                   kKey});
  for (Case& c : cases) {
    Driver d({}, c.live);
    if (c.before) d.send(std::move(*c.before));
    d.send(std::move(c.line));
    // The line under test is the last one in the store. In the cases with an earlier message it
    // takes that message's key, and among equal keys the later arrival stands behind.
    const LineRef line = d.line(d.tab.all->read().size() - 1);
    const auto display = line->timestamp();
    EXPECT_EQ(display ? std::optional<std::string>(format_datetime(*display, 9)) : std::nullopt,
              c.display)
        << c.what;
    EXPECT_EQ(line->raw(), c.raw) << c.what;
    EXPECT_EQ(line->content(), c.content) << c.what;
    EXPECT_EQ(line->timestamp_ns(), c.key) << c.what;
  }
}

// The store is ordered by key, and lines with equal keys keep their order of arrival. The
// continuation line comes from pod a but takes the last key seen, which pod b's line set, so it
// lands at place 3, behind both lines of that key and in front of "later".
TEST(NewLine, AContinuationLineStandsBehindEveryLineOfItsKey) {
  Driver d;
  d.send(new_line("2024-05-01T10:00:01.000000000Z later"));
  d.send(new_line("2024-05-01T10:00:00.000000000Z earlier"));
  d.send(new_line("2024-05-01T10:00:00.123456789Z started", pod_fields("a", "app")));
  d.send(new_line("2024-05-01T10:00:00.123456789Z same time", pod_fields("b", "app")));
  d.send(new_line("    at Main.run(Main.java:10)", pod_fields("a", "app")));
  EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"earlier", "started", "same time",
                                                        "    at Main.run(Main.java:10)", "later"}));
  EXPECT_EQ(d.processor.last_timestamp_ns(), 1714557600123456789);
  EXPECT_EQ(d.line(3)->timestamp_ns(), 1714557600123456789);
  EXPECT_FALSE(d.line(3)->timestamp().has_value());
  // Indexes follow the inserts. "later" arrived first and had place 0; four lines were then put in
  // front of it, so it must now report 4.
  EXPECT_EQ(d.line(3)->index(), AllPos(3));
  EXPECT_EQ(d.line(4)->index(), AllPos(4));
}

// A time beyond the key range does not leave the last key as it was or empty: it sets it to 0. The
// continuation line that follows is given that 0, so it stays next to the line it belongs to.
TEST(NewLine, AFarFutureTimeResetsTheLastKeyToZero) {
  Driver d;
  d.send(new_line("2300-01-01T00:00:00.000000000Z late"));
  d.send(new_line("continued"));
  EXPECT_EQ(d.processor.last_timestamp_ns(), 0);
  EXPECT_EQ(d.line(1)->timestamp_ns(), 0);
}

// The shortcut for lines that start with the prefix must give what the expression gives.
TEST(SplitTimestampPrefix, TheShortcutAgreesWithTheExpression) {
  // The time is 30 bytes long when one byte stands before the fraction. With the two-byte é in
  // that place it is 31, so fixed offsets no longer fit. That literal is written in two parts
  // because a hex escape takes in every hex digit that follows, and the digits of the fraction
  // would otherwise become part of \xA9.
  const std::vector<std::string> texts = {
      "2024-05-01T10:00:00.123456789Z hello",
      "2024-05-01T10:00:00.123456789Z ",
      "2024-05-01T10:00:00.123456789Z\thello\nnext",
      "2024-05-01T10:00:00.123456789Z\nhello",
      "2024-05-01T10:00:00x123456789Z hello",
      "2024-05-01T10:00:00\xC3\xA9"
      "123456789Z hello",
      "2024-05-01T10:00:00.123456789Zhello",
      "2024-05-01T10:00:00.123456789Z",
      "2024-13-01T10:00:00.123456789Z bad month",
      "x 2024-05-01T10:00:00.123456789Z hello",
      "2024-05-01T10:00:00.123456789Z 2024-05-01T11:00:00.123456789Z twice",
  };
  for (const std::string& text : texts) {
    std::optional<std::pair<int64_t, std::string>> expected;
    // Works out the expected answer from the expression alone: group 1 is the time, group 2 the
    // data. A text that does not match, or whose time does not parse, such as month 13, leaves
    // expected empty.
    if (const auto m = TIMESTAMP_LINE_REGEX->first_match(text)) {
      const auto& g1 = *m->groups[1];
      const auto& g2 = *m->groups[2];
      if (const auto t =
              parse_rfc3339(std::string_view(text).substr(g1.start, g1.end - g1.start))) {
        expected.emplace(ordering_key(*t), text.substr(g2.start, g2.end - g2.start));
      }
    }
    const auto got = split_timestamp_prefix(text);
    std::optional<std::pair<int64_t, std::string>> actual;
    if (got) actual.emplace(ordering_key(got->timestamp), std::string(got->data));
    // Two empty results count as equal, so the texts that must be refused are checked here just
    // like those that split.
    EXPECT_EQ(actual, expected) << text;
  }
}

// [SECTION] Searches

TEST(NewLine, SearchesSeeTheTextAsReceivedButAddSearchSeesTheContent) {
  // On arrival a search is tested against the text with its time still in front, so ^ stands
  // before "2024" and "^ERROR" finds nothing. AddSearch tests the stored content, "ERROR disk
  // full", where the same pattern matches bytes 0 to 5.
  const auto on_arrival = make_search("^ERROR", "on arrival");
  Driver d({on_arrival});
  d.send(new_line("2024-05-01T10:00:00.123456789Z ERROR disk full"));
  EXPECT_TRUE(d.line(0)->searches().empty());
  EXPECT_TRUE(d.tab.match_contents(*on_arrival).empty());

  const auto later = make_search("^ERROR", "later");
  d.send(ProcessorMessage::AddSearch{later});
  ASSERT_EQ(d.line(0)->searches().size(), 1u);
  EXPECT_EQ(d.line(0)->searches()[0].lock(), later);
  EXPECT_EQ(d.tab.match_contents(*later), (std::vector<std::string>{"ERROR disk full"}));
  // Highlights follow the new search at once.
  const HighlightList spans = highlight_ranges(*d.line(0), std::nullopt, false);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 0u);
  EXPECT_EQ(spans[0].end, 5u);
}

TEST(NewLine, LinesMatchingTheSameSearchesShareOneListThroughAddsAndRemoves) {
  const auto a = make_search("a", "a");
  const auto b = make_search("b", "b");
  Driver d({a, b});
  for (const char* text : {"a one", "ab two", "a three", "none", "ab four"}) d.send(new_line(text));
  // Joins the names of a line's searches in list order, so "abo" checks the order as well as the
  // members. It needs the searches to be alive, since it uses what lock gives without a test.
  const auto names = [&](std::size_t i) {
    std::string out;
    for (const auto& ref : d.line(i)->searches()) out += ref.lock()->name();
    return out;
  };
  EXPECT_EQ(d.line(0)->search_set(), d.line(2)->search_set());
  EXPECT_EQ(d.line(1)->search_set(), d.line(4)->search_set());
  EXPECT_NE(d.line(0)->search_set(), d.line(1)->search_set());
  EXPECT_EQ(d.line(3)->search_set(), nullptr);

  const auto o = make_search("o", "o");
  d.send(ProcessorMessage::AddSearch{o});
  EXPECT_EQ((std::vector{names(0), names(1), names(2), names(3), names(4)}),
            (std::vector<std::string>{"ao", "abo", "a", "o", "abo"}));
  EXPECT_EQ(d.line(1)->search_set(), d.line(4)->search_set());

  d.send(ProcessorMessage::RemoveSearch{a});
  EXPECT_EQ((std::vector{names(0), names(1), names(2), names(3), names(4)}),
            (std::vector<std::string>{"o", "bo", "", "o", "bo"}));
  EXPECT_EQ(d.line(1)->search_set(), d.line(4)->search_set());
  // "a" was the last search of this line. Its set goes back to null and does not stay behind as an
  // empty list.
  EXPECT_EQ(d.line(2)->search_set(), nullptr);
}

// A search is tested against field values as well as the text. None of the three texts contains
// the pattern; lines one and three match through their Pod value "checkout-7d9f-x1", and
// "billing-55" does not.
TEST(NewLine, ASearchForAPodNameMatchesEveryLineOfThatPod) {
  const auto pod = make_search("checkout-7d9f");
  Driver d({pod});
  d.send(live_line(0, 1, "nothing here", "checkout-7d9f-x1"));
  d.send(live_line(0, 2, "nor here", "billing-55"));
  d.send(live_line(0, 3, "again nothing", "checkout-7d9f-x1"));
  EXPECT_EQ(d.tab.match_contents(*pod),
            (std::vector<std::string>{"nothing here", "again nothing"}));
  // Its highlights land in the Pod column, not in the content.
  EXPECT_TRUE(highlight_ranges(*d.line(0), std::nullopt, false).empty());
  EXPECT_EQ(highlight_ranges(*d.line(0), "Pod", false).size(), 1u);
}

TEST(NewLine, AFieldValueSeenBeforeASearchChangeIsMatchedAgainstTheNewSearches) {
  // One container's lines share one set of fields, and so one stored value per field:
  // what a worker remembers of a value must not outlive the searches it was tested with.
  const CustomFields fields = pod_fields("checkout-7d9f-x1", "app");
  // Passes the same fields object to each line. When "one" arrives, the pod value is tested
  // against "billing" and fails; if that answer were kept past AddSearch, "two" would be missed by
  // the new search.
  const auto line_of = [&](std::string text) { return new_line(std::move(text), fields); };
  const auto first = make_search("billing", "first");
  Driver d({first});
  d.send(line_of("one"));
  const auto pod = make_search("checkout", "pod");
  d.send(ProcessorMessage::AddSearch{pod});
  d.send(line_of("two"));
  EXPECT_EQ(d.tab.match_contents(*pod), (std::vector<std::string>{"one", "two"}));
  // The other direction: the pod value is now known to match a search that is being removed.
  // "three" must not be given that search from a remembered hit.
  d.send(ProcessorMessage::RemoveSearch{pod});
  d.send(line_of("three"));
  EXPECT_TRUE(d.tab.match_contents(*first).empty());
  EXPECT_TRUE(d.line(2)->searches().empty());
  const auto other = make_search("app", "other");
  d.send(ProcessorMessage::AddSearch{other});
  d.send(line_of("four"));
  EXPECT_EQ(d.tab.match_contents(*other),
            (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(NewLine, HitsGoToMatchListsAndMinuteBucketsInArrivalOrder) {
  const auto search = make_search("hit");
  Driver d({search});
  d.send(live_line(5, 30, "hit one"));
  d.send(live_line(5, 10, "hit two"));
  d.send(live_line(6, 0, "miss"));
  d.send(new_line("hit continued"));
  // The match list keeps the order of arrival, so the hit at second 30 stands before the one at
  // second 10, although the store of all lines has them the other way round.
  EXPECT_EQ(d.tab.match_contents(*search),
            (std::vector<std::string>{"hit one", "hit two", "hit continued"}));
  const auto r = d.tab.svc->read();
  // A minute is named by the second it starts at. "hit continued" has no display time, so it is in
  // the match list but not in a bucket, and minute 5 counts 2, not 3. The missed line still puts
  // minute 6 into the set of minutes, which is not tied to a search.
  const MinuteKey m5 = parse_rfc3339("2024-05-01T10:05:00Z")->seconds;
  const MinuteKey m6 = parse_rfc3339("2024-05-01T10:06:00Z")->seconds;
  EXPECT_EQ(r->timelines.at(search->id), (TimelineBuckets{{m5, 2}}));
  EXPECT_EQ(r->minutes, (std::set<MinuteKey>{m5, m6}));
  EXPECT_FALSE(r->facet_filter_active);
  // No filter message has been handled yet, and until the first one the filtered store is left
  // empty.
  EXPECT_TRUE(d.tab.filtered->read().empty());
}

// The counter goes up for messages that are not lines too: "one" is 1, AddSearch is 2, "two" is 3.
// Ids therefore have gaps, and the first is 1, not 0.
TEST(NewLine, LineIdsCountEveryMessage) {
  Driver d;
  d.send(new_line("one"));
  d.send(ProcessorMessage::AddSearch{make_search("x")});
  d.send(new_line("two"));
  EXPECT_EQ(d.line(0)->line_id(), LineId(1));
  EXPECT_EQ(d.line(1)->line_id(), LineId(3));
  EXPECT_EQ(d.processor.message_counter(), 3u);
}

TEST(NewLine, InvalidUtf8IsRepairedNotDropped) {
  const auto search = make_search("byte");
  Driver d({search});
  d.send(live_line(0, 0, "bad \xFF\xFE byte"));
  ASSERT_EQ(d.tab.all->read().size(), 1u);
  // Each of the two bad bytes becomes the three-byte replacement character. Offsets count bytes of
  // the repaired content: 4 for "bad ", 6 for the two replacements and 1 for the space put "byte"
  // at 11.
  EXPECT_EQ(d.line(0)->content(), "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
  const HighlightList spans = highlight_ranges(*d.line(0), std::nullopt, false);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 11u);
}

TEST(NewLine, LinesSharingABlockOfTextAreTakenFromTheirPieces) {
  // A file's lines come as pieces of one block; a piece not yet checked is repaired in a
  // copy of its own, leaving the block to the lines that share it.
  auto block = std::make_shared<const std::string>("first\xFFsecond third");
  // A view into the block, good for as long as the block is held. The pieces are "first" with the
  // bad byte (0, 6 bytes), "second" (6, 6 bytes) and "third" (13, 5 bytes); the space at 12
  // belongs to none of them.
  const std::string_view all(*block);
  Driver d({}, /*is_live=*/false);
  std::vector<ProcessorMessage> batch;
  for (const auto& [at, size, checked] : {std::tuple{0, 6, false}, {6, 6, true}, {13, 5, true}}) {
    IncomingLine in;
    in.block = block;
    in.piece = all.substr(at, size);
    in.utf8_valid = checked;
    batch.emplace_back(ProcessorMessage::NewLine{std::move(in)});
  }
  d.processor.handle_batch(batch);
  // The messages may still hold references to the block. They have to go before its use count is
  // read, or the count would include them.
  batch.clear();
  ASSERT_EQ(d.tab.all->read().size(), 3u);
  EXPECT_EQ(d.line(0)->raw(), "first\xEF\xBF\xBD");
  EXPECT_EQ(d.line(1)->raw(), "second");
  EXPECT_EQ(d.line(2)->raw(), "third");
  EXPECT_EQ(*block, "first\xFFsecond third");
  EXPECT_EQ(block.use_count(), 1) << "the lines keep copies, not the block";
}

TEST(NewLine, ColumnExtractionRunsBeforeHighlights) {
  const auto search = make_search("warn");
  Driver d({search});
  auto regex = Regex::compile(R"(level=(?P<level>\w+))");
  d.send(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"level"}});
  d.send(live_line(0, 0, "level=warn something"));
  EXPECT_EQ(custom_field_text(*d.line(0), "level"), "warn");
  EXPECT_EQ(highlight_ranges(*d.line(0), "level", false).size(), 1u);
  EXPECT_EQ(facet_count(*d.tab.svc, "level", "warn"), 1u);
}

// Spans are computed for the lines someone looks at, not for every line taken in; a
// change of the line's searches or fields drops what was cached, and the next look
// computes the spans of the line as it is then.
TEST(NewLine, HighlightsAreComputedWhenFirstAskedForAndDroppedOnChange) {
  const auto warn = make_search("warn", "warn");
  Driver d({warn});
  d.send(live_line(0, 0, "level=warn something"));
  bool cached = true;
  // Looks at the cache without filling it; highlight_ranges would compute the spans and spoil the
  // check. The flag starts as true so that a callback that did not run would also fail the test.
  d.line(0)->read_highlights([&](const HighlightCache* c) { cached = c != nullptr; });
  EXPECT_FALSE(cached);

  ASSERT_EQ(highlight_ranges(*d.line(0), std::nullopt, false).size(), 1u);
  EXPECT_TRUE(d.line(0)->cached_highlights(kDefaultContentColumn).has_value());

  const auto some = make_search("some", "some");
  d.send(ProcessorMessage::AddSearch{some});
  EXPECT_FALSE(d.line(0)->cached_highlights(kDefaultContentColumn).has_value());
  const HighlightList both = highlight_ranges(*d.line(0), std::nullopt, false);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].search.lock(), some);

  auto regex = Regex::compile(R"(level=(?P<level>\w+))");
  // Setting the column also changes the fields of the line already stored. Its cached spans go
  // with the old fields, and the next look finds "warn" in the new level value.
  d.send(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"level"}});
  EXPECT_FALSE(d.line(0)->cached_highlights(kDefaultContentColumn).has_value());
  EXPECT_EQ(highlight_ranges(*d.line(0), "level", false).size(), 1u);

  d.send(ProcessorMessage::RemoveSearch{warn});
  // Removing a search drops the spans of the level column as well as those of the content. The
  // remaining search, "some", does not occur in "warn", so the column has no spans when they are
  // computed again.
  EXPECT_FALSE(d.line(0)->cached_highlights("level").has_value());
  EXPECT_TRUE(highlight_ranges(*d.line(0), "level", false).empty());
}

// [SECTION] Facet filters

TEST(ApplyFacetFilters, TheFirstFilterWithoutActiveValuesShowsEveryLine) {
  Driver d;
  d.send(live_line(0, 2, "second"));
  d.send(live_line(0, 1, "first"));
  d.send(live_line(0, 3, "third"));
  EXPECT_TRUE(d.tab.filtered->read().empty());
  // An empty filter is held, yet it does not count as active. Applying it fills the filtered store
  // from the store of all lines, so the order is by time although "second" arrived first; lines
  // that come later are added at the end.
  d.send(ProcessorMessage::ApplyFacetFilters{FacetFilter{}});
  EXPECT_FALSE(d.tab.svc->read()->facet_filter_active);
  EXPECT_TRUE(d.processor.facet_filter().has_value());
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"first", "second", "third"}));
  // A late line with an old time goes to the end of the filtered store.
  d.send(live_line(0, 0, "late"));
  EXPECT_EQ(d.tab.filtered_contents(),
            (std::vector<std::string>{"first", "second", "third", "late"}));
  EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"late", "first", "second", "third"}));
  EXPECT_EQ(d.line(0)->index(), AllPos(0));
}

TEST(ApplyFacetFilters, ANewLineThatFailsTheFilterIsCountedOnlyWhereItsReducedFilterPasses) {
  const auto all = make_search(".");
  Driver d({all});
  d.send(live_line(0, 0, "a1", "pod-a", "c1"));
  d.send(live_line(0, 1, "b1", "pod-b", "c1"));
  d.send(
      ProcessorMessage::ApplyFacetFilters{filter_of({{"Pod", "pod-a", FacetValueState::Include}})});
  EXPECT_TRUE(d.tab.svc->read()->facet_filter_active);
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(d.tab.match_contents(*all), (std::vector<std::string>{"a1"}));
  // The Pod column counts every line (its own filter is lifted); Container counts only
  // the lines of pod-a.
  EXPECT_EQ(facet_count(*d.tab.svc, "Pod", "pod-b"), 1u);
  // A column's counts use the filter without that column's own part. For Pod nothing is left of
  // the filter, so b1 counts. For Container the Pod part remains, b1 fails it, and c1 stands at 1
  // although two lines carry it.
  EXPECT_EQ(facet_count(*d.tab.svc, "Container", "c1"), 1u);

  d.send(live_line(0, 2, "b2", "pod-b", "c2"));
  EXPECT_EQ(facet_count(*d.tab.svc, "Pod", "pod-b"), 2u);
  EXPECT_EQ(facet_count(*d.tab.svc, "Container", "c2"), 0u);
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(d.tab.match_contents(*all), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"a1", "b1", "b2"}));
  const auto r = d.tab.svc->read();
  // Both early lines were in this bucket before the filter. Applying it counted the timeline
  // afresh with a1 alone, and b2, which fails the filter on arrival, was not added.
  EXPECT_EQ(r->timelines.at(all->id).begin()->second, 1u);
}

TEST(ApplyFacetFilters, DropsValuesInStateNoneAndKeepsTheActiveCounts) {
  Driver d;
  FacetFilter f = filter_of(
      {{"Pod", "pod-a", FacetValueState::Exclude}, {"Container", "c1", FacetValueState::Include}});
  // The value was active as Include and is now None. Applying the filter must drop it and, as it
  // was the only value of its column, the column too. The Exclude on pod-a is active and makes the
  // count 1.
  set_facet_value_state(f, "Container", "c1", FacetValueState::None);
  d.send(ProcessorMessage::ApplyFacetFilters{f});
  const FacetFilter& kept = *d.processor.facet_filter();
  EXPECT_EQ(kept.columns().size(), 1u);
  EXPECT_EQ(kept.columns().count("Container"), 0u);
  EXPECT_EQ(kept.active_count(), 1u);
  EXPECT_EQ(kept.active_per_column(), f.active_per_column());
}

TEST(UpdateColumnConfig, CountsEveryLineWhileAFilterIsActive) {
  Driver d;
  d.send(live_line(0, 0, "level=info a", "pod-a"));
  d.send(live_line(0, 1, "level=info b", "pod-b"));
  d.send(
      ProcessorMessage::ApplyFacetFilters{filter_of({{"Pod", "pod-a", FacetValueState::Include}})});
  auto regex = Regex::compile(R"(level=(?P<level>\w+))");
  d.send(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"level"}});
  // Only pod-a passes the filter, but the new column is counted over both lines. By the rule of
  // the reduced filter this would be 1, so a change of columns counts differently from applying a
  // filter.
  EXPECT_EQ(facet_count(*d.tab.svc, "level", "info"), 2u);
  EXPECT_EQ(facet_count(*d.tab.svc, "Pod", "pod-a"), 0u);  // the old columns are gone
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"level=info a"}));
  EXPECT_EQ(d.processor.facet_columns(), (FacetColumns{"level"}));
  EXPECT_TRUE(d.processor.has_column_extraction());
}

TEST(AddSearch, UnderAFilterListsPassingLinesButBucketsEveryMatch) {
  Driver d;
  d.send(live_line(3, 0, "boom a", "pod-a"));
  d.send(live_line(3, 1, "boom b", "pod-b"));
  d.send(
      ProcessorMessage::ApplyFacetFilters{filter_of({{"Pod", "pod-a", FacetValueState::Include}})});
  const auto boom = make_search("boom");
  d.send(ProcessorMessage::AddSearch{boom});
  // The match list follows the filter and leaves out the line of pod-b, while the timeline below
  // has both matches in minute 3. This holds for lines already stored when the search is added; a
  // line that arrives and fails the filter is not put in a bucket.
  EXPECT_EQ(d.tab.match_contents(*boom), (std::vector<std::string>{"boom a"}));
  const auto r = d.tab.svc->read();
  const MinuteKey m3 = parse_rfc3339("2024-05-01T10:03:00Z")->seconds;
  EXPECT_EQ(r->timelines.at(boom->id), (TimelineBuckets{{m3, 2}}));
  ASSERT_EQ(r->searches.size(), 1u);
  EXPECT_EQ(r->searches[0], boom);
}

TEST(RemoveSearch, ARecordWithTheSameIdRemovesTheSearchEverywhere) {
  const auto keep = make_search("o", "keep");
  Driver d({keep});
  const auto added = make_search("boom", "added");
  d.send(live_line(0, 0, "boom one"));
  d.send(ProcessorMessage::AddSearch{added});
  d.send(live_line(0, 1, "boom two"));
  // Shares nothing with the added search but the id. Its pattern and name differ, so the removal
  // can succeed by id alone.
  const auto stand_in = make_search("other pattern", "stand-in", added->id);
  d.send(ProcessorMessage::RemoveSearch{stand_in});
  {
    const auto r = d.tab.svc->read();
    ASSERT_EQ(r->searches.size(), 1u);
    EXPECT_EQ(r->searches[0], keep);
    EXPECT_EQ(r->matches.count(added->id), 0u);
    EXPECT_EQ(r->timelines.count(added->id), 0u);
  }
  // "boom one" got the reference when the search was added, "boom two" when it arrived. Both must
  // lose it and keep the search for "o", which matches each of them.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto refs = d.line(i)->searches();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].lock(), keep);
    const HighlightList spans = highlight_ranges(*d.line(i), std::nullopt, false);
    for (const auto& h : spans) EXPECT_EQ(h.search.lock(), keep);
  }
}

TEST(InitializeFacets, CountsExistingLinesAndLogs) {
  LogCapture log;
  Driver with_pods({}, false);
  with_pods.send(new_line("one", pod_fields("p1", "c")));
  with_pods.send(new_line("two", pod_fields("p2", "c")));
  // A line without fields is still one of the 3 lines reported. has_data turns true because the
  // other two carry a Pod value. The tags are logged in sorted order, so Container comes before
  // Pod in the second message whatever order they were given in.
  with_pods.send(new_line("three"));
  with_pods.send(ProcessorMessage::InitializeFacets{{"Pod"}});
  EXPECT_EQ(facet_count(*with_pods.tab.svc, "Pod", "p1"), 1u);
  EXPECT_EQ(facet_count(*with_pods.tab.svc, "Pod", "p2"), 1u);
  EXPECT_TRUE(log.contains("INFO [quorvil::log_processor]"));
  EXPECT_TRUE(log.contains("InitializeFacets received with tags: {\"Pod\"}"));
  EXPECT_TRUE(log.contains("Facets initialized for 3 existing log lines. has_data=true"));

  Driver without({}, false);
  for (const char* t : {"one", "two", "three"}) without.send(new_line(t));
  without.send(ProcessorMessage::InitializeFacets{{"Pod", "Container"}});
  EXPECT_TRUE(log.contains("InitializeFacets received with tags: {\"Container\", \"Pod\"}"));
  EXPECT_TRUE(log.contains("Facets initialized for 3 existing log lines. has_data=false"));
  // Lines arriving later are counted in the new columns.
  without.send(new_line("four", pod_fields("p9", "c9")));
  EXPECT_EQ(facet_count(*without.tab.svc, "Container", "c9"), 1u);
}

TEST(InitializeFacets, AMissingColumnIsATraceRecord) {
  LogCapture log;
  logging::LevelFilter trace;
  trace.default_level = spdlog::level::trace;
  logging::set_filter(trace);
  Driver d({}, false);
  d.send(new_line("bare"));
  d.send(ProcessorMessage::InitializeFacets{{"Pod"}});
  // The filter belongs to the logging of the whole process, not to this test. It is put back so
  // that tests running later in the same process do not log at trace level.
  logging::set_filter(logging::LevelFilter{});
  EXPECT_TRUE(log.contains("TRACE [quorvil::log_processor]"));
  EXPECT_TRUE(log.contains("Facet 'Pod' not found in custom_fields for log line"));
}

TEST(RecordLineHits, AReferenceToAGoneSearchIsSkippedWithAWarning) {
  LogCapture log;
  auto gone = make_search("x");
  Driver d({gone});
  d.send(live_line(0, 0, "x marks"));
  // The saved-file opener empties the searches and match lists; the search is then gone
  // while the line still refers to it.
  {
    // Held for this block only, so the processor can work on the service when the filter message
    // comes. Together with the reset below, this drops the strong references and leaves the line
    // with an expired one.
    auto w = d.tab.svc->write();
    w->searches.clear();
    w->matches.clear();
  }
  gone.reset();
  // Applying a filter goes through the stored lines and the searches they refer to, which is where
  // the expired reference is met. The line itself still has to reach the filtered store.
  d.send(ProcessorMessage::ApplyFacetFilters{FacetFilter{}});
  EXPECT_TRUE(log.contains("WARN [quorvil::log_processor]"));
  EXPECT_TRUE(log.contains("Could not upgrade search reference"));
  EXPECT_TRUE(log.contains("Cloud not upgrade search reference"));
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"x marks"}));
}

// [SECTION] Passes in slices

// Every whole-store pass, sliced into 32-line slices, leaves what one unsliced pass leaves.
TEST(WholeStorePasses, SlicingDoesNotChangeTheResult) {
  auto run = [](ProcessorOptions options) {
    // Fixed ids, the same in both runs. The text built at the end depends on the messages alone,
    // and the two runs can be compared as strings.
    const auto s1 = make_search("7", "seven", Uuid{{1}});
    Driver d({s1}, true, std::move(options));
    for (int i = 0; i < 500; ++i) {
      // The second steps by 7 and the minute starts over after 60 lines, so lines arrive out of
      // time order and the passes work on a store that differs from the order of sending. Of the
      // four pods, pod-1 is the one excluded below.
      d.send(live_line(i % 60, (i * 7) % 60,
                       "line " + std::to_string(i) + " level=" + (i % 3 == 0 ? "warn" : "info"),
                       "pod-" + std::to_string(i % 4), "c" + std::to_string(i % 2)));
    }
    auto regex = Regex::compile(R"(level=(?P<level>\w+))");
    d.send(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"Pod", "level"}});
    d.send(ProcessorMessage::ApplyFacetFilters{
        filter_of({{"Pod", "pod-1", FacetValueState::Exclude}})});
    const auto s2 = make_search("1", "one", Uuid{{2}});
    d.send(ProcessorMessage::AddSearch{s2});
    d.send(ProcessorMessage::RemoveSearch{s1});
    d.send(ProcessorMessage::InitializeFacets{{"Container", "level"}});
    std::ostringstream out;
    const auto r = d.tab.svc->read();
    for (const auto& [col, values] : *r.facets()) {
      for (const auto& [v, n] : values) out << col << "=" << v << ":" << n << ";";
    }
    out << "|";
    for (const auto& l : r->matches.at(s2->id)) out << l->content() << ";";
    for (const auto& [m, n] : r->timelines.at(s2->id)) out << m << ":" << n << ";";
    out << "|";
    for (const auto& l : d.tab.filtered->read()) {
      // Asks whether the spans are cached without computing them, so the comparison also covers
      // what each pass left in the caches.
      out << l->content() << "/" << l->searches().size() << "/"
          << (l->cached_highlights(kDefaultContentColumn) ? "h" : "-") << ";";
    }
    return out.str();
  };
  std::atomic<int> gaps{0};
  ProcessorOptions sliced;
  // With no time to spend, a pass pauses after each slice. 500 lines make 16 slices of up to 32,
  // which is 15 gaps in a pass and 75 over the five passes after the lines. The check asks for
  // more than 50 to be sure that slicing took place.
  sliced.slice_budget = std::chrono::microseconds(0);
  sliced.between_slices = [&] { ++gaps; };
  const auto whole = run(ProcessorOptions{});
  EXPECT_EQ(run(sliced), whole);
  EXPECT_GT(gaps.load(), 50);
}

// [SECTION] Clear

// Hands the tab's queued messages (what send_clear and the like put there) to the driver.
void deliver_queued(Driver& d) {
  std::vector<ProcessorMessage> got;
  // The driver's processor does not read the tab's channel, so a clear sent through the service
  // stays queued until it is taken from here. At most 100 messages are taken in one call.
  d.tab.receiver.try_recv_many(got, 100);
  for (ProcessorMessage& m : got) d.send(std::move(m));
}

TEST(Clear, EmptiesWhatPointsAtLinesAndKeepsSearchesColumnsAndFilter) {
  const auto search = make_search("line", "lines");
  Driver d({search});
  for (int i = 0; i < 6; ++i) {
    d.send(live_line(0, i, "line " + std::to_string(i), i % 2 == 0 ? "pod-a" : "pod-b"));
  }
  d.send(
      ProcessorMessage::ApplyFacetFilters{filter_of({{"Pod", "pod-a", FacetValueState::Include}})});
  ASSERT_EQ(d.tab.filtered_contents().size(), 3u);

  ASSERT_TRUE(send_clear(*d.tab.svc).ok());
  deliver_queued(d);
  EXPECT_TRUE(d.tab.all->read().empty());
  EXPECT_TRUE(d.tab.filtered->read().empty());
  {
    const auto r = d.tab.svc->read();
    ASSERT_EQ(r->searches.size(), 1u);
    ASSERT_EQ(r->matches.size(), 1u);
    EXPECT_TRUE(r->matches.at(search->id).empty());
    EXPECT_TRUE(r->timelines.empty());
    EXPECT_TRUE(r->minutes.empty());
    EXPECT_TRUE(r->facet_filter_active);
    // Every column stays, and the value the filter names, so it can still be lifted.
    const FacetCounts kept{{"Container", {}}, {"Pod", {{"pod-a", 0}}}};
    EXPECT_EQ(*r.facets(), kept);
  }

  // New lines are filtered, counted and matched as before; ids go on counting.
  d.send(live_line(1, 0, "line after", "pod-a"));
  d.send(live_line(1, 1, "line other", "pod-b"));
  EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"line after", "line other"}));
  EXPECT_EQ(d.tab.filtered_contents(), (std::vector<std::string>{"line after"}));
  EXPECT_EQ(d.tab.match_contents(*search), (std::vector<std::string>{"line after"}));
  EXPECT_EQ(d.line(0)->line_id(), LineId(9));  // 6 lines, a filter and the clear came first
  EXPECT_EQ(d.line(0)->index(), AllPos(0));
  EXPECT_EQ(facet_count(*d.tab.svc, "Pod", "pod-a"), 1u);
  EXPECT_EQ(facet_count(*d.tab.svc, "Pod", "pod-b"), 1u);
  // Both new lines are in container "app", yet it counts 1: the line of pod-b fails the Pod
  // filter, which still applies to the Container column. That column's filter survived the clear,
  // and so did the rule for counting.
  EXPECT_EQ(facet_count(*d.tab.svc, "Container", "app"), 1u);
  const auto r = d.tab.svc->read();
  EXPECT_EQ(r->timelines.at(search->id).size(), 1u);
  EXPECT_EQ(r->minutes.size(), 1u);
}

// A clear sent while a whole-store pass runs stops the pass at its next slice; once the
// clear is handled the tab is empty and consistent, and takes lines as before.
TEST(Clear, SentDuringAPassStopsItAtTheNextSlice) {
  // Each whole-store pass: the message that starts it, given the tab's search and a fresh
  // one, and how many searches the tab keeps through the clear.
  struct PassCase {
    const char* pass;
    std::function<ProcessorMessage(const std::shared_ptr<ActiveSearch>& existing,
                                   const std::shared_ptr<ActiveSearch>& fresh)>
        message;
    // One search exists at the start. AddSearch makes it two and RemoveSearch none, even though
    // the pass behind them is cut short: the list of searches must be changed whether or not the
    // lines were all visited.
    std::size_t searches_after;
  };
  const PassCase cases[] = {
      {"AddSearch",
       [](const auto&, const auto& fresh) { return ProcessorMessage::AddSearch{fresh}; }, 2},
      {"RemoveSearch",
       [](const auto& existing, const auto&) { return ProcessorMessage::RemoveSearch{existing}; },
       0},
      {"ApplyFacetFilters",
       [](const auto&, const auto&) { return ProcessorMessage::ApplyFacetFilters{FacetFilter{}}; },
       1},
      {"UpdateColumnConfig",
       [](const auto&, const auto&) {
         return ProcessorMessage::UpdateColumnConfig{JsonExtraction{{"a"}}, {"Pod"}};
       },
       1},
      {"InitializeFacets",
       [](const auto&, const auto&) { return ProcessorMessage::InitializeFacets{{"Pod"}}; }, 1},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.pass);
    const auto existing = make_search("line", "existing");
    std::shared_ptr<SearchSvc> svc;
    // Lets the clear go out once and only during the pass under test. It is off while the 200
    // lines are sent and in the passes that follow.
    bool armed = false;
    // Stays at -1 until the clear is sent, then counts the slices held after it. 0 is the wanted
    // end: the clear went out and no further slice was worked on.
    int slices_after_clear = -1;
    ProcessorOptions options;
    options.slice_budget = std::chrono::microseconds(0);
    options.between_slices = [&] {
      if (!armed) return;
      armed = false;
      // A failed ASSERT leaves only this callback. The count then stays at -1, and the check after
      // the pass fails as well.
      ASSERT_TRUE(send_clear(*svc).ok());  // the UI, while the pass runs
      slices_after_clear = 0;
    };
    options.slice_held = [&](auto, auto) {
      if (slices_after_clear >= 0) ++slices_after_clear;
    };
    Driver d({existing}, true, options);
    // The options are needed to build the driver, whose tab makes the service. The callback holds
    // the pointer by reference, so it can be filled in here, before armed is set.
    svc = d.tab.svc;
    // 200 lines make seven slices of up to 32, so there is work left at the first pause and a pass
    // that ignored the clear would be seen to hold another slice.
    for (int i = 0; i < 200; ++i) d.send(live_line(0, i % 60, "line " + std::to_string(i)));
    armed = true;
    const auto fresh = make_search("line 1", "fresh");
    d.send(c.message(existing, fresh));
    EXPECT_FALSE(armed) << "the pass never paused";
    EXPECT_EQ(slices_after_clear, 0) << "the pass went on after the clear was sent";

    deliver_queued(d);
    EXPECT_TRUE(d.tab.all->read().empty());
    EXPECT_TRUE(d.tab.filtered->read().empty());
    {
      const auto r = d.tab.svc->read();
      EXPECT_EQ(r->searches.size(), c.searches_after);
      // Each remaining search keeps an entry in the match lists, empty but present. The facet
      // columns are empty too: unlike in the test above, no filter names a value that has to stay
      // at zero.
      EXPECT_EQ(r->matches.size(), r->searches.size());
      for (const auto& [id, list] : r->matches) EXPECT_TRUE(list.empty());
      EXPECT_TRUE(r->timelines.empty());
      for (const auto& [column, values] : *r.facets()) EXPECT_TRUE(values.empty());
    }

    // The next pass and the next lines run in full.
    slices_after_clear = -1;
    d.send(live_line(1, 0, "line 1 after"));
    const auto later = make_search("after", "later");
    d.send(ProcessorMessage::AddSearch{later});
    EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"line 1 after"}));
    EXPECT_EQ(d.tab.match_contents(*later), (std::vector<std::string>{"line 1 after"}));
    for (const auto& s : d.tab.svc->read()->searches) {
      EXPECT_EQ(d.tab.match_contents(*s).size(), 1u) << s->name();
    }
  }
}

// [SECTION] Runs of lines

// Everything a tab shows, as text, for comparing two ways of handling the same messages.
std::string snapshot(const testing::Tab& tab) {
  std::ostringstream out;
  for (const LineRef& l : tab.all->read()) {
    out << l->line_id().value() << "|"
        << (l->timestamp_ns() ? std::to_string(*l->timestamp_ns()) : "-") << "|" << l->raw() << "|"
        << l->custom_fields().to_json().dump() << "|";
    for (const auto& ref : l->searches()) out << ref.lock()->name() << ",";
    // Prints spans that are already cached and computes none, so a difference in what was cached
    // shows up in the comparison.
    l->read_highlights([&](const HighlightCache* c) {
      if (c == nullptr) return;
      for (std::size_t i = 0; i < c->size(); ++i) {
        out << c->key(i) << ":";
        for (const auto& h : c->list(i)) out << h.start << "-" << h.end << ",";
      }
    });
    out << "\n";
  }
  const auto r = tab.svc->read();
  for (const auto& s : r->searches) {
    out << s->name() << ":";
    for (const auto& l : r->matches.at(s->id)) out << l->line_id().value() << ",";
    // A search without a dated hit may have no timeline entry, so it is looked up instead of taken
    // for granted. The match list, by contrast, must exist for each search.
    if (const auto t = r->timelines.find(s->id); t != r->timelines.end()) {
      for (const auto& [m, n] : t->second) out << m << "=" << n << ",";
    }
    out << "\n";
  }
  for (const auto& [col, values] : *r.facets()) {
    for (const auto& [v, n] : values) out << col << "=" << v << ":" << n << ";";
  }
  for (const LineRef& l : tab.filtered->read()) out << l->line_id().value() << ",";
  return out.str();
}

// Gives 3000 lines and three other messages set between them, at 1000, 1500 and 2000. A run of
// lines has to end before such a message and start anew after it, or lines would be handled with
// the wrong searches, columns or filter.
std::vector<ProcessorMessage> mixed_messages(const std::shared_ptr<ActiveSearch>& added) {
  std::vector<ProcessorMessage> out;
  auto regex = Regex::compile(R"(user=(?P<user>\w+))");
  for (int i = 0; i < 3000; ++i) {
    if (i == 1000) out.push_back(ProcessorMessage::AddSearch{added});
    if (i == 1500)
      out.push_back(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"user"}});
    if (i == 2000) {
      out.push_back(ProcessorMessage::ApplyFacetFilters{
          filter_of({{"Pod", "pod-2", FacetValueState::Exclude}})});
    }
    const std::string pod = "pod-" + std::to_string(i % 3);
    // These lines, and those with the bad byte, carry no time and depend on the key of the line
    // before. That makes them sensitive to the order of handling when a run is shared out among
    // helpers.
    if (i % 7 == 3) {
      out.push_back(new_line("    at frame " + std::to_string(i), pod_fields(pod, "app")));
    } else if (i % 11 == 5) {
      out.push_back(
          new_line("bad \xFF byte user=u" + std::to_string(i % 5), pod_fields(pod, "app")));
    } else {
      const char* level = i % 5 == 0 ? "ERROR" : "INFO";
      out.push_back(live_line(
          (i * 37) % 60, (i * 13) % 60,
          std::string(level) + " request " + std::to_string(i) + " user=u" + std::to_string(i % 5),
          pod));
    }
  }
  return out;
}

TEST(HandleBatch, RunsOfLinesGiveWhatOneMessageAtATimeGives) {
  // Live lines find their time in the text; a file's come with it and are built in the
  // same pass that matches them.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "file");
    auto results = std::vector<std::string>();
    for (const int mode : {0, 1, 2}) {  // one at a time; batches alone; batches with helpers
      // The searches are made anew for each mode but with the same ids and names, so nothing but
      // the way of handling can make the snapshots differ.
      const auto errors = make_search("ERROR", "errors", Uuid{{1}});
      const auto pods = make_search("pod-1", "pods", Uuid{{2}});
      const auto added = make_search("request 1", "added", Uuid{{3}});
      ProcessorOptions options;
      options.helper_threads = mode == 2 ? 3 : 0;
      Driver d({errors, pods}, live, options);
      auto messages = mixed_messages(added);
      if (mode == 0) {
        for (auto& m : messages) d.send(std::move(m));
      } else {
        // Cuts the list into batches of the limit, the last one shorter. Without a Close among the
        // messages, each batch must report true.
        for (std::size_t i = 0; i < messages.size(); i += kProcessorBatchLimit) {
          std::vector<ProcessorMessage> batch;
          for (std::size_t j = i; j < std::min(messages.size(), i + kProcessorBatchLimit); ++j) {
            batch.push_back(std::move(messages[j]));
          }
          EXPECT_TRUE(d.processor.handle_batch(batch));
        }
      }
      // The three messages that are not lines count as well: 3000 and 3.
      EXPECT_EQ(d.processor.message_counter(), 3003u);
      results.push_back(snapshot(d.tab));
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    // Keeps the comparison from passing on three equal but nearly empty snapshots.
    EXPECT_GT(results[0].size(), 100000u);
  }
}

TEST(HandleBatch, StopsAtClose) {
  Driver d;
  std::vector<ProcessorMessage> batch;
  batch.push_back(new_line("first"));
  batch.push_back(ProcessorMessage::Close{});
  batch.push_back(new_line("second"));
  // False tells the caller to stop. The Close is itself counted, so the counter is 2; "second" is
  // neither stored nor counted.
  EXPECT_FALSE(d.processor.handle_batch(batch));
  EXPECT_EQ(d.tab.contents(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(d.processor.message_counter(), 2u);
}

// [SECTION] The task

TEST(RunLogProcessor, CloseDropsTheRestOfItsBatchWithoutAnUpdate) {
  LogCapture log;
  Runtime rt(testing::small_runtime());
  testing::Tab tab;
  // All three are queued before the task starts, so they form one batch.
  ASSERT_TRUE(tab.sender.send(new_line("first")).ok());
  ASSERT_TRUE(send_close(tab.sender).ok());
  ASSERT_TRUE(tab.sender.send(new_line("second")).ok());
  // Raised from the runtime's thread and read from this one, hence atomic.
  std::atomic<int> updates{0};
  auto done = rt.spawn(run_log_processor([&] { ++updates; }, tab.all, tab.filtered, tab.svc,
                                         std::move(tab.receiver), true));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), OneshotStatus::Ready);
  EXPECT_EQ(tab.contents(), (std::vector<std::string>{"first"}));
  // "first" was stored, but the Close in the same batch ends the task before the update that would
  // follow the batch.
  EXPECT_EQ(updates.load(), 0);
  EXPECT_TRUE(log.contains("INFO [quorvil::log_processor]"));
  EXPECT_TRUE(log.contains("Closing stream"));
  // The receiving end is gone with the processor.
  const auto late = tab.sender.send(new_line("late"));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "sending on a closed channel");
}

TEST(RunLogProcessor, HandlesBatchesAndUpdatesAfterEach) {
  Runtime rt(testing::small_runtime());
  const auto search = make_search("needle");
  testing::Tab tab({search});
  std::atomic<int> updates{0};
  auto done = rt.spawn(run_log_processor([&] { ++updates; }, tab.all, tab.filtered, tab.svc,
                                         std::move(tab.receiver), true));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(tab.sender.send(live_line(0, i, i % 2 ? "needle" : "hay")).ok());
  }
  ASSERT_TRUE(testing::eventually([&] { return line_count(tab.all) == 20; }));
  // How the 20 lines fall into batches depends on timing, so the number of updates is not fixed
  // and the test asks for at least one.
  ASSERT_TRUE(testing::eventually([&] { return updates.load() > 0; }));
  EXPECT_EQ(tab.match_contents(*search).size(), 10u);
  ASSERT_TRUE(send_close(tab.sender).ok());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), OneshotStatus::Ready);
}

// The UI clears while a live feed runs: wherever the clear lands, the tab then holds
// exactly the lines sent after it, its filtered store, match lists, timelines and facet
// counts agree with those lines, and lines go on arriving.
TEST(RunLogProcessor, ClearDuringALiveFeedLeavesAConsistentTab) {
  Runtime rt(testing::small_runtime());
  const auto search = make_search("needle");
  testing::Tab tab({search});
  auto done = rt.spawn(
      run_log_processor([] {}, tab.all, tab.filtered, tab.svc, std::move(tab.receiver), true));
  // Queued ahead of the producer's lines, so the filter is in force before the first of them is
  // handled and survives the clear.
  send_facet_filters(tab.sender, filter_of({{"Pod", "pod-a", FacetValueState::Include}}));

  constexpr int kLines = 6000;
  const auto text_of = [](int i) {
    return std::string(i % 3 == 0 ? "needle " : "hay ") + std::to_string(i);
  };
  const auto pod_of = [](int i) { return i % 2 == 0 ? "pod-a" : "pod-b"; };
  const auto message = [&](int i) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "2024-05-01T%02d:%02d:%02d.000000000Z ", 10 + i / 3600,
                  i / 60 % 60, i % 60);
    return new_line(prefix + text_of(i), pod_fields(pod_of(i), "app"));
  };
  std::atomic<bool> cleared{false};
  // The thread gets its own copy of the sender; it is mutable because sending changes that copy.
  std::thread producer([&, tx = tab.sender]() mutable {
    for (int i = 0; i < kLines; ++i) {
      // The second half goes only once the clear is on its way, so some lines surely
      // come after it.
      if (i == kLines / 2) {
        while (!cleared.load()) std::this_thread::yield();
      }
      if (!tx.send(message(i)).ok()) return;
    }
  });
  ASSERT_TRUE(testing::eventually([&] { return line_count(tab.all) > 0; }));
  ASSERT_TRUE(send_clear(*tab.svc).ok());
  // Set only after send_clear has returned. The lines from 3000 on are therefore queued behind the
  // clear and must all survive it.
  cleared = true;
  producer.join();
  ASSERT_TRUE(testing::eventually(
      [&] {
        const auto r = tab.all->read();
        return !r.empty() && r.back()->content() == text_of(kLines - 1);
      },
      std::chrono::seconds(60)));

  // The store holds the lines from some i on, in order, the whole second half at least.
  const auto contents = tab.contents();
  ASSERT_GE(contents.size(), static_cast<std::size_t>(kLines / 2));
  const int first = kLines - static_cast<int>(contents.size());
  std::vector<std::string> want_filtered;
  std::vector<std::string> want_matches;
  std::map<MinuteKey, uint32_t> want_timeline;
  std::set<MinuteKey> want_minutes;
  for (int i = first; i < kLines; ++i) {
    ASSERT_EQ(contents[static_cast<std::size_t>(i - first)], text_of(i));
    // Odd lines are from pod-b and fail the filter. They are expected in the store of all lines
    // and in the Pod counts, but not in the filtered store, the match list or the minutes.
    if (i % 2 != 0) continue;
    want_filtered.push_back(text_of(i));
    const MinuteKey minute = 1714557600 + int64_t{i} / 60 * 60;
    want_minutes.insert(minute);
    if (i % 3 == 0) {
      want_matches.push_back(text_of(i));
      ++want_timeline[minute];
    }
  }
  EXPECT_EQ(tab.filtered_contents(), want_filtered);
  EXPECT_EQ(tab.match_contents(*search), want_matches);
  {
    const auto r = tab.svc->read();
    EXPECT_EQ(r->timelines.at(search->id), want_timeline);
    EXPECT_EQ(r->minutes, want_minutes);
  }
  const auto pod_a = static_cast<uint32_t>(want_filtered.size());
  EXPECT_EQ(facet_count(*tab.svc, "Pod", "pod-a"), pod_a);
  // The Pod column is counted without its own filter and includes the odd lines; Container is not,
  // so its one value counts the lines of pod-a alone.
  EXPECT_EQ(facet_count(*tab.svc, "Pod", "pod-b"), contents.size() - pod_a);
  EXPECT_EQ(facet_count(*tab.svc, "Container", "app"), pod_a);
  // Every line's index is its place in the emptied and refilled store.
  {
    const auto r = tab.all->read();
    AllPos pos(0);
    for (const LineRef& l : r) EXPECT_EQ(l->index(), pos++);
  }

  ASSERT_TRUE(send_close(tab.sender).ok());
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), OneshotStatus::Ready);
}

TEST(RunLogProcessor, EndsWhenEverySenderIsGone) {
  LogCapture log;
  Runtime rt(testing::small_runtime());
  auto [tx, rx] = make_processor_channel();
  auto all = AllLinesStore::make();
  // The channel is made by hand and the service gets an empty sender. A sender held by the service
  // would keep the channel open, and the task would wait on.
  auto svc = SearchSvc::create(ProcessorSender{}, {});  // a service without a sending end
  std::atomic<int> updates{0};
  ASSERT_TRUE(tx.send(new_line("only")).ok());
  // The last sender goes while the line is still queued. The task has to handle what is left
  // before it ends.
  tx.reset();
  auto done = rt.spawn(
      run_log_processor([&] { ++updates; }, all, FilteredStore::make(), svc, std::move(rx), false));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), OneshotStatus::Ready);
  EXPECT_EQ(line_count(all), 1u);
  // Unlike after a Close, the batch is finished and followed by its update before the task finds
  // the channel at its end.
  EXPECT_EQ(updates.load(), 1);
  EXPECT_TRUE(log.contains("Closing stream"));
}

}  // namespace log_processor_test
}  // namespace quorvil
