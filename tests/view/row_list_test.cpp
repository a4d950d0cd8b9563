#include "view/row_list.h"

#include <gtest/gtest.h>

#include "view_test_util.h"

namespace quorvil {
namespace {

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
    return [id](const LogLine& line) { return line.line_id() == id; };
  };
  EXPECT_EQ(from_store.find_first(id_is(1000)), 999u);
  EXPECT_EQ(from_list.find_first(id_is(1000)), 999u);
  EXPECT_EQ(from_store.find_first(id_is(5000)), std::nullopt);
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
  for (const auto& c : cases) EXPECT_EQ(find_line_row(rows, c.id, c.hint), c.want) << c.name;
  EXPECT_EQ(find_line_row(std::vector<LineRef>{}, 1, 0), std::nullopt);
}

}  // namespace
}  // namespace quorvil
