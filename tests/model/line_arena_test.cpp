// The arena of line records: chunks are handed out and given back to the system when
// their last record goes, so a closed tab's lines leave no memory behind.
#include "model/line_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <string>
#include <vector>

#include "model/log_processor.h"
#include "processor_test_util.h"

namespace quorvil {
namespace line_arena_test {

using testing::Tab;

TEST(LineArena, ChunksGoBackWhenTheirLastRecordGoes) {
  const std::size_t before = LineArena::mapped_bytes();
  std::vector<void*> records;
  {
    LineArena arena;
    // Three chunks' worth of records of 1000 bytes.
    const std::size_t n = 3 * LineArena::kChunkBytes / 1000;
    for (std::size_t i = 0; i < n; ++i) {
      void* r = arena.allocate(1000);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % LineArena::kAlign, 0u);
      // Every byte is the record's own: a neighbour's writes never reach it.
      std::memset(r, static_cast<int>(i & 0xff), 1000);
      records.push_back(r);
    }
    EXPECT_GE(LineArena::mapped_bytes(), before + 3 * LineArena::kChunkBytes);
    for (std::size_t i = 0; i < n; i += 97) {
      EXPECT_EQ(static_cast<unsigned char*>(records[i])[999], i & 0xff);
    }
  }
  // The arena is gone but its records live: nothing is unmapped under them.
  EXPECT_GE(LineArena::mapped_bytes(), before + 3 * LineArena::kChunkBytes);
  for (std::size_t i = 0; i + 1 < records.size(); ++i) LineArena::release(records[i]);
  EXPECT_EQ(LineArena::mapped_bytes(), before + LineArena::kChunkBytes);
  LineArena::release(records.back());
  EXPECT_EQ(LineArena::mapped_bytes(), before);
}

TEST(LineArena, LargeRecordsAreLeftToTheHeap) {
  LineArena arena;
  EXPECT_EQ(arena.allocate(LineArena::kMaxRecordBytes + 1), nullptr);
  void* r = arena.allocate(LineArena::kMaxRecordBytes);
  ASSERT_NE(r, nullptr);
  LineArena::release(r);
}

TEST(LineArena, LinesBuiltInAnArenaKeepTheirTextsAndGiveTheMemoryBack) {
  const std::size_t before = LineArena::mapped_bytes();
  std::vector<LineRef> lines;
  {
    LineArena arena;
    const std::string big(LineArena::kMaxRecordBytes, 'x');  // takes the heap
    for (int i = 0; i < 20000; ++i) {
      LineParts parts;
      const std::string raw = i == 7 ? big : "\x1b[31mline " + std::to_string(i) + "\x1b[0m";
      parts.raw = raw;
      parts.line_id = LineId(static_cast<uint64_t>(i) + 1);
      parts.timestamp_ns = i;
      lines.push_back(make_log_line(std::move(parts), &arena));
    }
  }
  EXPECT_GT(LineArena::mapped_bytes(), before);
  EXPECT_EQ(lines[7]->raw().size(), LineArena::kMaxRecordBytes);
  EXPECT_EQ(lines[12345]->content(), "line 12345");
  EXPECT_EQ(lines[12345]->raw(), "\x1b[31mline 12345\x1b[0m");
  EXPECT_EQ(lines[19999]->line_id(), LineId(20000));
  EXPECT_EQ(lines[19999]->timestamp_ns(), 19999);
  lines.clear();
  EXPECT_EQ(LineArena::mapped_bytes(), before);
}

// What a closed tab held comes back: the processor and the stores let go of the lines,
// and with the last line of a chunk the chunk goes.
TEST(LineArena, AClosedTabGivesItsLinesMemoryBack) {
  const std::size_t before = LineArena::mapped_bytes();
  {
    Tab tab({testing::make_search("error")});
    ProcessorOptions options;
    options.helper_threads = 3;
    LogProcessor processor([] {}, tab.all, tab.filtered, tab.svc, false, options);
    std::vector<ProcessorMessage> batch;
    // Columns made at intake, and again by a later column set, live in the arena too.
    auto regex = Regex::compile(R"(number (?P<n>\d+))");
    batch.push_back(ProcessorMessage::UpdateColumnConfig{RegexExtraction{*regex}, {"n"}});
    for (int i = 0; i < 60000; ++i) {
      batch.push_back(testing::new_line("a line of the tab, number " + std::to_string(i) +
                                        (i % 10 == 0 ? " error" : "")));
    }
    batch.push_back(ProcessorMessage::UpdateColumnConfig{JsonExtraction{{"a"}}, {"a"}});
    ASSERT_TRUE(processor.handle_batch(batch));
    EXPECT_EQ(line_count(tab.all), 60000u);
    EXPECT_EQ(custom_field_text(*tab.all->read()[AllPos(123)], "n"), "123");
    EXPECT_EQ(tab.match_contents(*tab.svc->read()->searches[0]).size(), 6000u);
    EXPECT_GT(LineArena::mapped_bytes(), before);
    processor.release();
  }
  EXPECT_EQ(LineArena::mapped_bytes(), before);
}

}  // namespace line_arena_test
}  // namespace quorvil
