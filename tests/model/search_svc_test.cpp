// Index: Saved searches, Search colours, Commands, JSON match test, Hits and facet values,
// Highlight spans.
#include "model/search_svc.h"

#include <gtest/gtest.h>

#include "processor_test_util.h"

namespace quorvil {
namespace search_svc_test {

using testing::LogCapture;
using testing::make_search;
using testing::pod_fields;

// The searches that reached the channel, in order.
std::vector<std::shared_ptr<ActiveSearch>> sent_searches(ProcessorReceiver& rx) {
  // This empties the channel, up to 100 messages, and drops the ones that are not AddSearch. A
  // second call on the same receiver sees only what was sent in between.
  std::vector<ProcessorMessage> got;
  rx.try_recv_many(got, 100);
  std::vector<std::shared_ptr<ActiveSearch>> out;
  for (auto& m : got) {
    if (auto* add = std::get_if<ProcessorMessage::AddSearch>(&m.value)) out.push_back(add->search);
  }
  return out;
}

// Builds a line from just the parts a test cares about. The ordering key is derived from the
// timestamp, so the two cannot disagree, and without searches the pointer stays unset, which
// ALineWithoutSearchesGetsNoCache relies on.
LineRef make_line(std::string_view raw, CustomFields fields = {},
                  std::optional<DateTime> ts = std::nullopt, SearchRefs searches = {}) {
  LineParts p;
  p.raw = raw;
  p.custom_fields = std::move(fields);
  p.timestamp = ts;
  if (ts) p.timestamp_ns = ordering_key(*ts);
  if (!searches.empty()) p.searches = std::make_shared<const SearchRefs>(std::move(searches));
  return make_log_line(std::move(p));
}

// [SECTION] Saved searches

TEST(SavedSearches, TurnIntoActiveSearchesAndBackWithFreshIds) {
  const SavedSearch saved = default_saved_searches().front();
  const auto active = search_from_saved(saved);
  // A new id is made in both directions, so an id cannot be used to trace an active search back to
  // the saved one.
  EXPECT_NE(active->id, saved.id);
  EXPECT_EQ(active->regex.pattern(), saved.query.pattern());
  EXPECT_EQ(active->label(), (SearchLabel{saved.name, saved.icon, saved.color}));

  // Renaming first shows that saving takes the search's present name and not the one it was loaded
  // with.
  active->set_name("Renamed");
  const SavedSearch back = to_saved_search(*active);
  EXPECT_NE(back.id, active->id);
  EXPECT_EQ(back.name, "Renamed");
  EXPECT_EQ(back.query.pattern(), saved.query.pattern());
  EXPECT_EQ(back.color, saved.color);
  EXPECT_FALSE(back.is_default);
}

// [SECTION] Search colours

TEST(SearchColors, OneQueryKeepsOneColourAcrossTabs) {
  testing::Tab tab1;
  testing::Tab tab2;
  // The colour cache lives as long as the process, so the random suffix keeps this query from
  // meeting a colour that an earlier test or a repeated run left there.
  const std::string query = "colour-shared-" + uuid_text(new_uuid_v4());
  ASSERT_TRUE(add_search(*tab1.svc, std::nullopt, "a", query, std::nullopt).ok());
  ASSERT_TRUE(add_search(*tab2.svc, std::nullopt, "b", query, std::nullopt).ok());
  const auto s1 = sent_searches(tab1.receiver);
  const auto s2 = sent_searches(tab2.receiver);
  ASSERT_EQ(s1.size(), 1u);
  ASSERT_EQ(s2.size(), 1u);
  // The tabs have separate services and channels; the colour can only agree because both look it
  // up by query text in the process-wide cache.
  EXPECT_EQ(s1[0]->color(), s2[0]->color());
  EXPECT_EQ(s1[0]->icon(), U'\u23FA');
  EXPECT_EQ(SEARCH_COLOR_CACHE->find(query), s1[0]->color());
}

TEST(SearchColors, NewQueriesGetRandomChannelsFrom100To200) {
  testing::Tab tab;
  // Each query has to be new to the cache, otherwise no colour would be drawn for it. Fifty
  // queries with three channels each give 150 sampled values.
  for (int i = 0; i < 50; ++i) {
    const std::string query = "colour-range-" + std::to_string(i) + uuid_text(new_uuid_v4());
    ASSERT_TRUE(add_search(*tab.svc, std::nullopt, "s", query, std::nullopt).ok());
  }
  for (const auto& s : sent_searches(tab.receiver)) {
    const Rgba c = s->color();
    for (const uint8_t v : {c.r, c.g, c.b}) {
      EXPECT_GE(v, 100);
      EXPECT_LE(v, 200);
    }
    EXPECT_EQ(c.a, 255);
  }
}

TEST(SearchColors, AGivenColourLeavesTheCacheAlone) {
  testing::Tab tab;
  const std::string query = "colour-given-" + uuid_text(new_uuid_v4());
  const Rgba given{1, 2, 3, 255};  // outside the random range
  ASSERT_TRUE(add_search(*tab.svc, std::nullopt, "g", query, given).ok());
  // A given colour is used for that one search and not stored, so the next search for the same
  // text still draws its own.
  EXPECT_FALSE(SEARCH_COLOR_CACHE->find(query).has_value());
  ASSERT_TRUE(add_search(*tab.svc, std::nullopt, "h", query, std::nullopt).ok());
  const auto sent = sent_searches(tab.receiver);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]->color(), given);
  // This cannot fail by chance: the given channels 1, 2 and 3 all lie below 100, the lowest value
  // a draw can yield.
  EXPECT_NE(sent[1]->color(), given);
}

TEST(SearchColors, ADrawScriptsTheChannelsInOrder) {
  SearchColorCache cache;
  std::vector<std::pair<int, int>> asked;
  std::vector<int> values = {100, 250, 7, 150};  // out-of-range values are clamped
  // Each call uses up the front value, so the list must hold at least as many values as there are
  // draws; front() on an empty vector is undefined.
  cache.set_draw([&](int lo, int hi) {
    asked.emplace_back(lo, hi);
    const int v = values.front();
    values.erase(values.begin());
    return v;
  });
  // 100 is kept, 250 is cut to 200 and 7 is raised to 100, in the order red, green, blue. Alpha is
  // fixed at 255 and takes no draw.
  EXPECT_EQ(cache.color_for("a"), (Rgba{100, 200, 100, 255}));
  EXPECT_EQ(cache.color_for("a"), (Rgba{100, 200, 100, 255})) << "cached: no new draw";
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>(3, {100, 200})));
  // Only 150 is left: three of the four values went into the first colour and the second lookup
  // took none.
  EXPECT_EQ(values.size(), 1u);
}

TEST(SearchColors, ASeedGivesAFixedSequence) {
  // Each call builds its own cache, so nothing but the seed can make two runs agree.
  const auto colours = [](std::uint64_t seed) {
    SearchColorCache cache;
    cache.set_seed(seed);
    std::vector<Rgba> out;
    // "one" comes twice so that the last entry has to come from the cache and equal the first,
    // instead of being a fourth colour.
    for (const char* q : {"one", "two", "three", "one"}) out.push_back(cache.color_for(q));
    return out;
  };
  const auto first = colours(7);
  EXPECT_EQ(colours(7), first);
  EXPECT_NE(colours(8), first);
  EXPECT_EQ(first[3], first[0]);
  EXPECT_NE(first[1], first[0]);
  for (const Rgba& c : first) {
    for (const uint8_t v : {c.r, c.g, c.b}) {
      EXPECT_GE(v, 100);
      EXPECT_LE(v, 200);
    }
  }
}

TEST(SearchColors, TheProcessWideCacheTakesASeed) {
  SearchColorCache reference;
  reference.set_seed(1234);
  // The text must be unknown to the process-wide cache. A cached colour would be returned without
  // a draw and could not match the reference.
  const std::string query = "colour-seeded-" + uuid_text(new_uuid_v4());
  SEARCH_COLOR_CACHE->set_seed(1234);
  testing::Tab tab;
  const auto added = add_search(*tab.svc, std::nullopt, "s", query, std::nullopt);
  // The reset comes before the first ASSERT, because a failing ASSERT leaves the test at once and
  // would leave the seeded draw in place for the tests that follow.
  SEARCH_COLOR_CACHE->set_draw({});  // other tests expect the system's generators
  ASSERT_TRUE(added.ok());
  const auto sent = sent_searches(tab.receiver);
  ASSERT_EQ(sent.size(), 1u);
  // The reference gets a different text on purpose: the colour depends on the seed and the number
  // of draws before it, not on the query. Both caches are at their first draw after seeding.
  EXPECT_EQ(sent[0]->color(), reference.color_for("any text"));
}

// [SECTION] Commands

TEST(AddSearch, AQueryThatDoesNotCompileIsAnErrorAndSendsNothing) {
  testing::Tab tab;
  const auto r = add_search(*tab.svc, std::nullopt, "bad", "(unclosed", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().message().empty());
  // The query is compiled before anything is sent, so a bad pattern leaves the queue empty and the
  // processor does not hear of it.
  EXPECT_EQ(tab.receiver.queued(), 0u);
}

TEST(AddSearch, KeepsAGivenIdAndNeverWaitsForRoom) {
  // A full channel must not hold up the UI thread that sends.
  testing::Tab tab({}, 1);
  // The channel was made with room for one message and this line takes it, so the commands below
  // all go out while it is full.
  ASSERT_TRUE(tab.sender.send(testing::new_line("fills the channel")).ok());
  const Uuid id = new_uuid_v4();
  ASSERT_TRUE(add_search(*tab.svc, id, "named", "x+", std::nullopt).ok());
  EXPECT_TRUE(send_remove_search(tab.svc->sender(), make_search("y")).ok());
  send_facet_filters(tab.svc->sender(), FacetFilter{});
  EXPECT_TRUE(send_column_config(tab.svc->sender(), JsonExtraction{{"a.b"}}, {"a.b"}).ok());
  EXPECT_TRUE(send_clear(*tab.svc).ok());
  EXPECT_TRUE(send_close(tab.svc->sender()).ok());
  EXPECT_EQ(tab.svc->clears_requested(), 1u);
  std::vector<ProcessorMessage> got;
  // Seven is the filling line plus the six commands. The line is at index 0, so the commands start
  // at index 1, in the order they were sent.
  ASSERT_EQ(tab.receiver.try_recv_many(got, 10), 7u);
  const auto& added = std::get<ProcessorMessage::AddSearch>(got[1].value).search;
  EXPECT_EQ(added->id, id);
  EXPECT_EQ(added->name(), "named");
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::RemoveSearch>(got[2].value));
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::ApplyFacetFilters>(got[3].value));
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::UpdateColumnConfig>(got[4].value));
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::Clear>(got[5].value));
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::Close>(got[6].value));
}

TEST(SendCommands, AnEndedProcessorGivesTheClosedChannelError) {
  LogCapture log;
  testing::Tab tab;
  // Assigning an empty receiver destroys the old one, which closes the channel, so each send after
  // this fails.
  tab.receiver = ProcessorReceiver{};  // the processor is gone
  const auto add = add_search(*tab.svc, std::nullopt, "s", "x", std::nullopt);
  ASSERT_FALSE(add.ok());
  EXPECT_EQ(add.error().message(), "sending on a closed channel");
  EXPECT_FALSE(send_remove_search(tab.svc->sender(), make_search("x")).ok());
  // This command returns nothing, so the log entry checked at the end is the only trace of its
  // failure.
  send_facet_filters(tab.svc->sender(), FacetFilter{});
  const auto cleared = send_clear(*tab.svc);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message(), "sending on a closed channel");
  EXPECT_EQ(tab.svc->clears_requested(), 0u) << "a clear that never went is not waited for";
  EXPECT_TRUE(log.contains("WARN [quorvil::kube_svc]"));
  EXPECT_TRUE(log.contains("Failed to apply facet filters: sending on a closed channel"));
}

// [SECTION] JSON match test

TEST(SearchMatchesJson, ScalarsByTextContainersByElementNamesNever) {
  // The anchored patterns show that a scalar is tested as its whole text: 404 as "404" and the
  // string "a" without its quotes. "needle" sits two arrays and one object deep, so the search has
  // to descend through both kinds of container.
  struct Case {
    const char* pattern;
    const char* json;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"^404$", R"({"status": 404})", true},
      {"null", R"({"x": null})", true},
      {"^true$", R"({"ok": true})", true},
      {"^1.5$", R"({"v": 1.5})", true},
      {"needle", R"({"a": ["hay", ["deep", {"k": "needle"}]]})", true},
      {"status", R"({"status": 200})", false},  // member names are not tested
      {"^\\[", R"({"a": [1, 2]})", false},      // an array is not tested as its text
      {"x", R"({})", false},
      {"^a$", R"("a")", true},  // a non-object value
  };
  for (const Case& c : cases) {
    const auto search = make_search(c.pattern);
    const auto json = nlohmann::json::parse(c.json);
    EXPECT_EQ(search_matches_json(*search, json), c.matches) << c.pattern << " " << c.json;
    // The same value held as custom fields must give the same answer, so each row runs through
    // both overloads.
    EXPECT_EQ(search_matches_json(*search, CustomFields::from_json(json)), c.matches)
        << c.pattern << " " << c.json;
  }
}

// [SECTION] Hits and facet values

TEST(RecordLineHits, ALineWithoutTimestampGetsMatchesButNoMinute) {
  const auto search = make_search("x");
  testing::Tab tab({search});
  const auto ts = parse_rfc3339("2024-05-01T10:07:42.5Z");
  const LineRef stamped = make_line("x1", {}, ts, {search});
  const LineRef bare = make_line("x2", {}, std::nullopt, {search});
  record_line_hits(stamped, *tab.svc);
  record_line_hits(bare, *tab.svc);
  const auto r = tab.svc->read();
  EXPECT_EQ(r->matches.at(search->id).size(), 2u);
  // A minute is keyed by the seconds value of its start, so 10:07:42.5 falls under the key of
  // 10:07:00.
  const MinuteKey minute = parse_rfc3339("2024-05-01T10:07:00Z")->seconds;
  EXPECT_EQ(r->minutes, (std::set<MinuteKey>{minute}));
  // Both lines count as matches, but the bucket holds 1 because the line without a timestamp has
  // no minute to go to.
  EXPECT_EQ(r->timelines.at(search->id), (TimelineBuckets{{minute, 1}}));
}

TEST(CountFacetValues, CountsPresentColumnsAndSkipsMissingOnes) {
  testing::Tab tab;
  const LineRef line = make_line("text", pod_fields("pod-a", "app"));
  // The column list decides what is counted. "Missing" is not on the line and must not leave an
  // empty entry, and the line's container field is not asked for, so "Pod" stays the only column.
  count_facet_values(*line, *tab.svc, {"Pod", "Missing"});
  count_facet_values(*line, *tab.svc, {"Pod"});
  const auto r = tab.svc->read();
  const auto counts = r.facets();
  ASSERT_EQ(counts->size(), 1u);
  EXPECT_EQ(counts->at("Pod").at("pod-a"), 2u);
}

TEST(SearchSvcVersions, MoveWithEveryWriteAccessAndOnlyThen) {
  const auto search = make_search("x");
  testing::Tab tab({search});
  // Each read access here is a temporary that ends with its statement. Kept in a variable, it
  // would still hold the read lock when record_line_hits needs to write.
  const uint64_t state0 = tab.svc->read().version();
  const uint64_t facets0 = tab.svc->read().facets().version();
  EXPECT_EQ(tab.svc->read().version(), state0);  // reading changes nothing

  record_line_hits(make_line("x", {}, parse_rfc3339("2024-05-01T10:07:42Z"), {search}), *tab.svc);
  const uint64_t state1 = tab.svc->read().version();
  EXPECT_NE(state1, state0);
  // Facet counts carry a version of their own, which recording a hit leaves alone.
  EXPECT_EQ(tab.svc->read().facets().version(), facets0);

  // The counts are written under the service's read lock: only their own version moves.
  count_facet_values(*make_line("t", pod_fields("p", "c")), *tab.svc, {"Pod"});
  EXPECT_EQ(tab.svc->read().version(), state1);
  const uint64_t facets1 = tab.svc->read().facets().version();
  EXPECT_NE(facets1, facets0);
  // Asking for write access is enough to move the version, even when nothing is changed. The new
  // number is already visible through that access, and letting go of it does not move it again.
  const uint64_t written = tab.svc->write().version();
  EXPECT_NE(written, state1);
  EXPECT_EQ(tab.svc->read().version(), written);
}

// [SECTION] Highlight spans

std::vector<std::tuple<std::string, std::size_t, std::size_t>> spans(const HighlightList& list) {
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> out;
  for (const auto& h : list) {
    // A highlight holds its search weakly, so a search that has been dropped shows up as "<gone>".
    // The tests keep their searches in local variables to prevent that.
    const auto s = h.search.lock();
    out.emplace_back(s ? s->name() : "<gone>", h.start, h.end);
  }
  return out;
}

TEST(HighlightRanges, TheLaterSearchWinsWhereMatchesOverlap) {
  const auto whole = make_search("error", "whole");
  const auto part = make_search("err", "part");
  // The order in this list decides who wins. "error" covers 3 to 8 and "err" covers 3 to 6; "part"
  // comes later and takes the overlap, which leaves "whole" with 6 to 8. The end offset is
  // exclusive.
  const LineRef line = make_line("an error here", {}, std::nullopt, {whole, part});
  using T = std::tuple<std::string, std::size_t, std::size_t>;
  EXPECT_EQ(spans(highlight_ranges(*line, std::nullopt, false)),
            (std::vector<T>{{"part", 3, 6}, {"whole", 6, 8}}));
}

TEST(HighlightRanges, ColumnsFallbackAndCaching) {
  const auto search = make_search("a");
  const LineRef line = make_line("banana", pod_fields("alpha", "app"), std::nullopt, {search});
  using T = std::tuple<std::string, std::size_t, std::size_t>;
  // A custom field's own text.
  EXPECT_EQ(spans(highlight_ranges(*line, "Pod", false)),
            (std::vector<T>{{"search", 0, 1}, {"search", 4, 5}}));
  // A missing column without fallback: no spans, nothing cached for it.
  EXPECT_TRUE(highlight_ranges(*line, "Level", false).empty());
  EXPECT_FALSE(line->cached_highlights("Level").has_value());
  // The content is not cached either, which shows that the miss did not quietly fall back. The key
  // is then still free for the fallback call below to fill.
  EXPECT_FALSE(line->cached_highlights(kDefaultContentColumn).has_value());
  // With fallback the content is used under the content's key.
  EXPECT_EQ(highlight_ranges(*line, "Level", true).size(), 3u);
  EXPECT_TRUE(line->cached_highlights(kDefaultContentColumn).has_value());
  EXPECT_TRUE(line->cached_highlights("Pod").has_value());
}

TEST(WithHighlightRanges, HandsOutTheCachedListWithoutACopy) {
  const auto search = make_search("a");
  const LineRef line = make_log_line(
      LineParts{std::nullopt, std::nullopt, "banana", LineId(1),
                std::make_shared<const SearchRefs>(SearchRefs{search}), pod_fields("x", "app")});
  // 99 cannot be a real count here, so any other value proves that the callback ran.
  std::size_t first = 99;
  const HighlightList* seen = nullptr;
  with_highlight_ranges(*line, "Container", false, [&](const HighlightList& l) {
    first = l.size();
    seen = &l;
  });
  // The container field is "app", which holds a single "a".
  EXPECT_EQ(first, 1u);
  // The second call hands out the very list in the cache.
  with_highlight_ranges(*line, "Container", false,
                        [&](const HighlightList& l) { EXPECT_EQ(&l, seen); });
  // The callback runs for a missing column too and gets an empty list, so callers need no separate
  // case for it.
  std::size_t missing = 99;
  with_highlight_ranges(*line, "Level", false, [&](const HighlightList& l) { missing = l.size(); });
  EXPECT_EQ(missing, 0u);
  EXPECT_FALSE(line->cached_highlights("Level").has_value());
}

TEST(HighlightRanges, ALineWithoutSearchesGetsNoCache) {
  const LineRef line = make_line("nothing matches", pod_fields("p", "c"));
  EXPECT_TRUE(highlight_ranges(*line, std::nullopt, false).empty());
  EXPECT_TRUE(highlight_ranges(*line, "Pod", false).empty());
  // Even an explicit rebuild must not create a cache for a line without searches.
  rebuild_highlights(*line);
  bool absent = false;
  // A line without a cache hands a null pointer to the callback, so a reader has to check before
  // use.
  line->read_highlights([&](const HighlightCache* c) { absent = c == nullptr; });
  EXPECT_TRUE(absent);
}

TEST(RebuildHighlights, FillsTheContentAndEveryCustomField) {
  const auto search = make_search("p");
  const LineRef line = make_line("plain", pod_fields("pod", "app"), std::nullopt, {search});
  rebuild_highlights(*line);
  std::vector<std::string> keys;
  line->read_highlights([&](const HighlightCache* c) {
    // This ASSERT only leaves the lambda, not the test. If the cache were null, the key comparison
    // below would still run and fail on the empty list.
    ASSERT_NE(c, nullptr);
    for (std::size_t i = 0; i < c->size(); ++i) keys.push_back(c->key(i));
  });
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Container", "Pod", std::string(kDefaultContentColumn)}));
  // "app" matches at 1 to 2 and at 2 to 3. The spans touch but are not merged.
  EXPECT_EQ(line->cached_highlights("Container")->size(), 2u);
}

}  // namespace search_svc_test
}  // namespace quorvil
