// Saving a tab of a million lines and reading the file back.
//
// Prints figures only; never fails on speed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/uuid.h"
#include "model/line_store.h"
#include "sources/files/save_log_data_view.h"
#include "sources/files/saved_log_reader.h"

namespace {

using namespace quorvil;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Builds lines with ids from 1 to n, stamped 1 ms apart, with the three pods taking turns. For
// example, i = 977 gives id 978, duration_ms=0 and pod cache-5c (977 % 3 = 2). A million lines
// span just under 1000 seconds.
std::shared_ptr<AllLinesStore> make_tab(std::size_t n) {
  auto store = AllLinesStore::make();
  const CustomFields pods[3] = {
      CustomFields::from_members(
          {{"Pod", FieldValue::string("web-7d9f8")}, {"Container", FieldValue::string("app")}}),
      CustomFields::from_members(
          {{"Pod", FieldValue::string("db-0")}, {"Container", FieldValue::string("postgres")}}),
      CustomFields::from_members(
          {{"Pod", FieldValue::string("cache-5c")}, {"Container", FieldValue::string("redis")}}),
  };
  const int64_t start = 1'709'647'629'000'000'000;  // 2024-03-05
  for (std::size_t i = 0; i < n; ++i) {
    std::string raw = "level=info request handled path=/api/v1/items/" + std::to_string(i) +
                      " status=200 duration_ms=" + std::to_string(i % 977);
    LineParts parts;
    // Set before the next line, which reads it back to derive the calendar form, so both fields
    // name the same instant.
    parts.timestamp_ns = start + static_cast<int64_t>(i) * 1'000'000;
    parts.timestamp = DateTime::from_unix_nanos(*parts.timestamp_ns);
    parts.raw = raw;
    parts.line_id = LineId(i + 1);
    parts.custom_fields = pods[i % 3];
    store->write().push_back(make_log_line(std::move(parts)));
  }
  return store;
}

}  // namespace

int main() {
  constexpr std::size_t kLines = 1'000'000;
  // The random part gives each run its own directory, so runs do not overwrite each other and the
  // removal at the end deletes only this run's file.
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvil-bench-" + uuid_text(new_uuid_v4()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "tab.log";

  auto tab = make_tab(kLines);
  std::vector<SavedColumnMetadata> columns = saved_columns(default_table_columns(true));

  auto t = Clock::now();
  {
    // The block ends the read guard before the same store is handed to the save. Both taking the
    // lock and copying the references are in the printed time.
    auto r = tab->read();
    std::vector<LineRef> snapshot(r.begin(), r.end());
    std::printf("snapshot of %zu line references under the read lock: %.1f ms\n", snapshot.size(),
                seconds_since(t) * 1e3);
  }

  t = Clock::now();
  auto file = ReplacementFile::create(path);
  // The two ids passed here exist because make_tab numbers lines from 1 up to a million. Creating
  // the file counts towards the save time.
  auto saved = write_saved_log_file(SaveJob{std::move(file).value(),
                                            tab,
                                            columns,
                                            {LineId(1), LineId(500'000)},
                                            {},
                                            ColumnSeparatorConfig{}});
  const double write_s = seconds_since(t);
  // Taken after the clock is read, so the size lookup is not timed.
  const auto bytes = std::filesystem::file_size(path);
  std::printf("save of %zu lines: %.2f s, %.0f lines/s, %.1f MB/s (%s)\n", kLines, write_s,
              kLines / write_s, bytes / write_s / 1e6, saved.ok() ? "ok" : "failed");

  // Reads the same file twice, parsing whole lines first and then columns. Opening the file and
  // reading its start are timed in both passes.
  for (bool split : {false, true}) {
    t = Clock::now();
    auto reader = FileLineReader::open(path);
    SavedLogStart start = read_saved_log_start(*reader);
    // Must come before the parser is built from the start data: without the metadata the pass
    // measures whole lines.
    if (!split) start.metadata.reset();
    const BodyLineParser parser = body_parser(start, SeparatorType::Space, 4);
    std::size_t n = 0;
    for (;;) {
      auto batch = reader->next_lines(5000);
      for (LineRead& l : batch) {
        if (l.kind != LineRead::Kind::Line) continue;
        IncomingLine in = parser.parse(std::move(l.text));
        // Counts lines whose parsed text is not empty, which gives a figure to hold against the
        // million saved.
        n += in.text.empty() ? 0 : 1;
      }
      // Checked after the inner loop, so lines ahead of a closing entry in the last batch are
      // still parsed and counted.
      if (batch.back().kind != LineRead::Kind::Line) break;
    }
    const double read_s = seconds_since(t);
    std::printf("read %s: %zu lines in %.2f s, %.0f lines/s\n",
                split ? "split into columns" : "whole lines", n, read_s, n / read_s);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
