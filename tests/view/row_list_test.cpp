#include "view/row_list.h"

#include <gtest/gtest.h>

#include "view_test_util.h"

namespace quorvil {
namespace row_list_test {

using testing::store_with_lines;

TEST(RowList, StoreAndPlainListReadAlike) {
  auto store = store_with_lines(1500);  // several blocks
  auto reader = store->read();
  std::vector<LineRef> copy(reader.begin(), reader.end());
  const RowList from_store(reader);
  const RowList from_list(copy);
  ASSERT_EQ(from_store.size(), 1500u);
  ASSERT_EQ(from_list.size(), 1500u);
  for (std::size_t row : {0u, 511u, 512u, 1499u}) {
    EXPECT_EQ(from_store[row], from_list[row]);
  }
  auto id_is = [](std::uint64_t id) {
    return [id](const LogLine& line) { return line.line_id() == LineId(id); };
  };
  EXPECT_EQ(from_store.find_first(id_is(1000)), 999u);
  EXPECT_EQ(from_list.find_first(id_is(1000)), 999u);
  EXPECT_EQ(from_store.find_first(id_is(5000)), std::nullopt);
}

TEST(RowList, FilteredStoreRowsAreItsOwnPositions) {
  // Every third line passed the filter: row r of the filtered store is its position r,
  // not the line's position among all lines.
  auto all = store_with_lines(1600);
  auto filtered = FilteredStore::make();
  std::vector<LineRef> copy;
  {
    auto reader = all->read();
    auto writer = filtered->write();
    for (const LineRef& line : reader) {
      if (line->line_id().value() % 3 == 0) {
        writer.push_back(line);
        copy.push_back(line);
      }
    }
  }
  auto reader = filtered->read();
  const RowList from_store(reader);
  const RowList from_list(copy);
  ASSERT_EQ(from_store.size(), copy.size());
  for (std::size_t row : {std::size_t{0}, std::size_t{511}, std::size_t{512}, copy.size() - 1}) {
    EXPECT_EQ(from_store[row], copy[row]) << row;
    EXPECT_EQ(from_store[row]->line_id(), LineId(3 * (row + 1))) << row;
  }
  auto id_is = [](std::uint64_t id) {
    return [id](const LogLine& line) { return line.line_id() == LineId(id); };
  };
  EXPECT_EQ(from_store.find_first(id_is(1500)), 499u);
  EXPECT_EQ(from_list.find_first(id_is(1500)), 499u);
  EXPECT_EQ(from_store.find_first(id_is(1501)), std::nullopt);
  EXPECT_EQ(find_line_row(from_store, LineId(1500), 1499), 499u) << "an all-lines hint";
}

TEST(FindLineRow, LooksAtTheHintThenAroundIt) {
  auto store = store_with_lines(100);  // line id i + 1 at row i
  auto reader = store->read();
  const RowList rows(reader);
  const struct {
    const char* name;
    std::uint64_t id;
    std::size_t hint;
    std::optional<std::size_t> want;
  } cases[] = {
      {"at the hint", 51, 50, 50},
      {"after the hint", 61, 50, 60},
      {"before the hint", 41, 50, 40},
      {"first row, hint at the end", 1, 99, 0},
      {"last row, hint at the start", 100, 0, 99},
      {"hint past the end", 100, 1000, 99},
      {"missing", 1000, 50, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_line_row(rows, LineId(c.id), c.hint), c.want) << c.name;
  }
  EXPECT_EQ(find_line_row(std::vector<LineRef>{}, LineId(1), 0), std::nullopt);
}

}  // namespace row_list_test
}  // namespace quorvil
