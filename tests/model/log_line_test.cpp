// Index: Content and timestamps, Searches and highlights, Custom fields, Concurrency.
#include "model/log_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

#include "model/search_svc.h"

namespace quorvil {
namespace log_line_test {

// An applied search for a line to refer to; its pattern plays no part here.
std::shared_ptr<ActiveSearch> a_search() {
  return std::make_shared<ActiveSearch>(Regex::compile("x").value(), new_uuid_v4(), SearchLabel{});
}

// [SECTION] Content and timestamps

TEST(LogLine, ContentSharesRawWithoutEscapes) {
  struct Case {
    std::string raw;
    std::string content;
    bool shared;
  } cases[] = {
      {"", "", true},
      {"plain", "plain", true},
      {"lone \x1b at end \x1b", "lone \x1b at end \x1b", true},
      {"\x1b[31mred\x1b[0m", "red", false},
      {"\x1b[?25h", "", false},
      {"bad utf8 \xff\xfe \x1b[1m\xc3", "bad utf8 \xff\xfe \xc3", false},
  };
  // The texts sit behind the record, after the side record of a line built with
  // matching searches and a display time the key cannot give: each case also with
  // either or both, from the heap and from an arena.
  const DateTime t2300 = *parse_rfc3339("2300-01-01T00:00:00.5Z");
  const auto search = a_search();
  const std::weak_ptr<ActiveSearch> ref(search);
  LineArena arena;
  for (LineArena* from : {static_cast<LineArena*>(nullptr), &arena}) {
    for (const bool stored_time : {false, true}) {
      for (const bool matched : {false, true}) {
        for (const auto& c : cases) {
          LineParts parts;
          parts.raw = c.raw;
          if (stored_time) parts.timestamp = t2300;
          const SearchSet set =
              matched ? std::make_shared<const SearchRefs>(SearchRefs{ref}) : nullptr;
          parts.searches = set;
          const auto line = make_log_line(std::move(parts), from);
          EXPECT_EQ(line->raw(), c.raw);
          EXPECT_EQ(line->content(), c.content);
          EXPECT_EQ(line->content_shares_raw(), c.shared) << c.raw;
          EXPECT_EQ(line->timestamp(), stored_time ? std::optional<DateTime>(t2300) : std::nullopt);
          EXPECT_EQ(line->search_set(), set);
          // The caches live beside the searches without disturbing them.
          line->store_highlights("Pod", {});
          EXPECT_NE(ansi_segments_cached(*line, true), nullptr);
          EXPECT_EQ(line->searches().size(), matched ? 1u : 0u);
          EXPECT_EQ(line->raw(), c.raw);
        }
      }
    }
  }
}

TEST(LogLine, TimestampsAndKeys) {
  const DateTime t2024 = *parse_rfc3339("2024-05-01T10:00:00.123456789Z");
  const DateTime t2300 = *parse_rfc3339("2300-01-01T00:00:00.5Z");
  struct Case {
    std::optional<int64_t> key;
    std::optional<DateTime> time;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {1714557600123456789, t2024},  // display time equal to its key
      {0, t2300},                    // out of the key range: kept on its own
      {42, std::nullopt},            // a continuation line: key, no display time
      {std::nullopt, t2024},
      // The first second of the key range: the display time is rebuilt from the key.
      {-9'223'372'036'500'000'000, *parse_rfc3339("1677-09-21T00:12:43.5Z")},
      {std::numeric_limits<int64_t>::min(), *parse_rfc3339("1677-09-21T00:12:43.145224192Z")},
  };
  for (const auto& c : cases) {
    LineParts parts;
    parts.raw = "text after";
    parts.timestamp_ns = c.key;
    parts.timestamp = c.time;
    parts.line_id = LineId(7);
    const auto line = make_log_line(std::move(parts));
    EXPECT_EQ(line->timestamp_ns(), c.key);
    EXPECT_EQ(line->timestamp(), c.time);
    EXPECT_EQ(line->raw(), "text after");
    EXPECT_EQ(line->line_id(), LineId(7));
    EXPECT_EQ(line->index(), AllPos(0));
  }
}

TEST(LogLine, HugeLineKeepsEveryByte) {
  // A record keeps a raw size below 32 MiB in its own word and a longer one behind it,
  // before the content's size: both sides of that limit, with and without escapes, with
  // a stored display time and a side record before the sizes.
  const DateTime t2300 = *parse_rfc3339("2300-01-01T00:00:00.5Z");
  const auto search = a_search();
  const std::weak_ptr<ActiveSearch> ref(search);
  LineArena arena;
  for (const std::size_t size : {(std::size_t{32} << 20) - 1, std::size_t{32} << 20}) {
    for (const bool escaped : {false, true}) {
      std::string raw(size, 'x');
      if (escaped) raw.replace(1000, 3, "\x1b[m");
      LineParts parts;
      parts.raw = raw;
      parts.timestamp = t2300;
      parts.searches = std::make_shared<const SearchRefs>(SearchRefs{ref});
      const auto line = make_log_line(std::move(parts), escaped ? &arena : nullptr);
      EXPECT_EQ(line->raw(), raw) << size;
      EXPECT_EQ(line->content().size(), escaped ? size - 3 : size) << size;
      EXPECT_EQ(line->content_shares_raw(), !escaped);
      EXPECT_EQ(line->timestamp(), t2300);
      EXPECT_EQ(line->searches().size(), 1u);
    }
  }
}

// [SECTION] Searches and highlights

TEST(LogLine, SearchesListKeepsOrderAndFreesWhenEmpty) {
  LineParts parts;
  parts.raw = "x";
  const auto line = make_log_line(std::move(parts));
  EXPECT_FALSE(line->has_searches());
  const auto s1 = a_search();
  line->update_searches([&](SearchRefs& refs) { refs.push_back(s1); });
  EXPECT_TRUE(line->has_searches());
  std::size_t seen = 0;
  line->read_searches([&](const SearchRefs& refs) { seen = refs.size(); });
  EXPECT_EQ(seen, 1u);
  line->update_searches([](SearchRefs& refs) { refs.clear(); });
  EXPECT_FALSE(line->has_searches());
}

TEST(LogLine, AnEditedSearchListLeavesTheSharedOneAlone) {
  const auto s1 = a_search();
  const std::weak_ptr<ActiveSearch> ref(s1);
  const SearchSet shared = std::make_shared<const SearchRefs>(SearchRefs{ref});
  LineParts a;
  a.raw = "a";
  a.searches = shared;
  LineParts b = a;
  const auto line_a = make_log_line(std::move(a));
  const auto line_b = make_log_line(std::move(b));
  EXPECT_EQ(line_a->search_set(), line_b->search_set());
  line_a->update_searches([&](SearchRefs& refs) { refs.push_back(ref); });
  EXPECT_EQ(line_a->searches().size(), 2u);
  EXPECT_EQ(line_b->search_set(), shared);
  EXPECT_EQ(shared->size(), 1u);
}

TEST(LogLine, HighlightCacheAbsentUntilStoredAndReset) {
  LineParts parts;
  parts.raw = "error here";
  const auto line = make_log_line(std::move(parts));
  bool absent = false;
  line->read_highlights([&](const HighlightCache* c) { absent = c == nullptr; });
  EXPECT_TRUE(absent);
  line->store_highlights("__DEFAULT_CONTENT_COL__", {HighlightRange{{}, 0, 5}});
  line->store_highlights("Pod", {});
  line->store_highlights("__DEFAULT_CONTENT_COL__", {HighlightRange{{}, 1, 2}});
  auto content = line->cached_highlights("__DEFAULT_CONTENT_COL__");
  ASSERT_TRUE(content);
  ASSERT_EQ(content->size(), 1u);
  EXPECT_EQ((*content)[0].start, 1u);
  ASSERT_TRUE(line->cached_highlights("Pod"));
  EXPECT_TRUE(line->cached_highlights("Pod")->empty());
  EXPECT_FALSE(line->cached_highlights("Container"));
  line->reset_highlights();
  EXPECT_FALSE(line->cached_highlights("Pod"));
}

TEST(LogLine, AnsiSegmentsCachedPerTheme) {
  LineParts parts;
  parts.raw = "\x1b[37mw";
  const auto line = make_log_line(std::move(parts));
  const auto dark = ansi_segments_cached(*line, true);
  const auto light = ansi_segments_cached(*line, false);
  EXPECT_EQ(dark->at(0).fg, (Rgba{229, 229, 229, 255}));
  EXPECT_EQ(light->at(0).fg, (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(ansi_segments_cached(*line, true).get(), dark.get());  // parsed once
}

// [SECTION] Custom fields

TEST(LogLine, CustomFieldsStayWhenTheSideRecordIsMade) {
  // A line keeps its fields in one word until it needs a side record (a search match at
  // build, later searches, highlights, colours), which then holds them: the fields are
  // the same shared storage on either side of that move, and later writes land in it.
  const auto search = a_search();
  const std::weak_ptr<ActiveSearch> ref(search);
  const CustomFields pod = CustomFields::from_members({{"Pod", FieldValue::string("p")}});
  const std::function<void(LogLine&)> makers[] = {
      [](LogLine&) {},
      [&](LogLine& l) { l.update_searches([&](SearchRefs& r) { r.push_back(ref); }); },
      [](LogLine& l) { l.store_highlights("Pod", {}); },
      [](LogLine& l) { (void)ansi_segments_cached(l, false); },
  };
  LineArena arena;
  for (const bool matched_at_build : {false, true}) {
    for (const auto& make_side : makers) {
      for (const CustomFields& fields : {CustomFields{}, pod}) {
        LineParts parts;
        parts.raw = "x";
        parts.custom_fields = fields;
        if (matched_at_build) parts.searches = std::make_shared<const SearchRefs>(SearchRefs{ref});
        const auto line = make_log_line(std::move(parts), &arena);
        make_side(*line);
        EXPECT_TRUE(line->custom_fields().shares_storage_with(fields));
        insert_custom_field(*line, "n", FieldValue::string("1"));
        EXPECT_EQ(custom_field_text(*line, "n"), "1");
        EXPECT_EQ(custom_field_text(*line, "Pod"),
                  fields.size() != 0 ? std::optional<std::string>("p") : std::nullopt);
        make_side(*line);
        EXPECT_EQ(custom_field_text(*line, "n"), "1");
        const CustomFields before = line->custom_fields();
        EXPECT_FALSE(line->replace_custom_fields(fields, CustomFields{}));
        EXPECT_TRUE(line->replace_custom_fields(before, fields));
        EXPECT_TRUE(line->custom_fields().shares_storage_with(fields));
      }
    }
  }
}

// [SECTION] Concurrency

TEST(LogLine, ConcurrentFieldReadersAndWriter) {
  LineParts parts;
  parts.raw = "x";
  parts.custom_fields = CustomFields::from_members({{"Pod", FieldValue::string("p")}});
  const auto line = make_log_line(std::move(parts));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        auto t = custom_field_text(*line, "Pod");
        ASSERT_TRUE(t);
        ASSERT_EQ(*t, "p");
        (void)ansi_segments_cached(*line, r % 2 == 0);
      }
    });
  }
  for (int i = 0; i < 2000; ++i)
    insert_custom_field(*line, "n", FieldValue::string(std::to_string(i)));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(custom_field_text(*line, "n"), "1999");

  // A side record made while another thread writes the fields takes them over: no
  // write is lost on either side of the move.
  std::vector<LineRef> lines;
  for (int i = 0; i < 2000; ++i) {
    LineParts p;
    p.raw = "y";
    lines.push_back(make_log_line(std::move(p)));
  }
  std::thread colours([&] {
    for (const auto& l : lines) (void)ansi_segments_cached(*l, false);
  });
  for (const auto& l : lines) insert_custom_field(*l, "n", FieldValue::string("set"));
  colours.join();
  for (const auto& l : lines) {
    ASSERT_EQ(custom_field_text(*l, "n"), "set");
    ASSERT_NE(ansi_segments_cached(*l, false), nullptr);
  }
}

}  // namespace log_line_test
}  // namespace quorvil
