/*
 * Holds the position types and line ids apart, mostly at compile time: mixing them up breaks the
 * build before a test runs. The two concepts ask whether an expression would compile, which lets
 * the assertions also state what must not compile. The runtime tests then cover stepping,
 * distances, hashing and printing.
 */
#include "model/line_pos.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "model/line_store.h"

namespace quorvil {
namespace line_pos_test {

// A requires expression yields false when no fitting operator exists, so a forbidden index can be
// asserted without a compile error.
template <typename View, typename Pos>
concept IndexableBy = requires(const View& v, Pos p) {
  v[p];
};

template <typename Writer, typename Pos>
concept InsertsAt = requires(Writer& w, Pos p, LineRef l) {
  w.insert(p, l);
};

// Each store is read by its own positions only, and none of the three converts to
// another or to a bare integer (or back) without saying so.
static_assert(IndexableBy<AllLinesStore::View, AllPos>);
static_assert(IndexableBy<FilteredStore::View, FilteredPos>);
static_assert(!IndexableBy<AllLinesStore::View, FilteredPos>);
static_assert(!IndexableBy<FilteredStore::View, AllPos>);
static_assert(!IndexableBy<AllLinesStore::View, std::size_t>);
static_assert(!IndexableBy<AllLinesStore::View, LineId>);
static_assert(InsertsAt<AllLinesStore::Writer, AllPos>);
// Filtered lines stand in arrival order, so giving this writer an insert would allow positions
// already handed out to shift.
static_assert(!InsertsAt<FilteredStore::Writer, FilteredPos>);  // it only appends
static_assert(!std::is_convertible_v<std::size_t, AllPos>);
static_assert(!std::is_convertible_v<AllPos, std::size_t>);
static_assert(!std::is_convertible_v<AllPos, FilteredPos>);
// Constructible is stricter than convertible: even an explicit cast from one position kind to the
// other is ruled out.
static_assert(!std::is_constructible_v<FilteredPos, AllPos>);
static_assert(!std::is_convertible_v<std::uint64_t, LineId>);
static_assert(!std::is_convertible_v<LineId, std::uint64_t>);
static_assert(!std::is_constructible_v<LineId, AllPos>);

// The wrappers cost nothing: one integer, trivially copied.
static_assert(sizeof(AllPos) == sizeof(std::size_t) && std::is_trivially_copyable_v<AllPos>);
static_assert(sizeof(LineId) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<LineId>);

TEST(StorePos, StepsOffsetsAndDistances) {
  AllPos p(3);
  // The old value comes back from the postfix step while p itself moves on to 4.
  EXPECT_EQ(p++, AllPos(3));
  EXPECT_EQ(p, AllPos(4));
  EXPECT_EQ(++p, AllPos(5));
  EXPECT_EQ(p + 10, AllPos(15));
  // Subtracting two positions gives a plain count, whereas adding a count gives a position again.
  EXPECT_EQ(AllPos(15) - AllPos(5), 10u);
  EXPECT_LT(AllPos(1), AllPos(2));
  EXPECT_EQ(FilteredPos(), FilteredPos(0));
}

TEST(StorePos, HashAndPrintByKind) {
  // The repeated id collapses, which needs equal ids to have equal hashes.
  std::unordered_set<LineId> ids{LineId(1), LineId(2), LineId(1)};
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids.contains(LineId(2)));
  std::unordered_set<AllPos> positions{AllPos(7), AllPos(7)};
  EXPECT_EQ(positions.size(), 1u);
  std::ostringstream out;
  out << AllPos(4) << ' ' << FilteredPos(5) << ' ' << LineId(6);
  // The kind is printed with the number, so a failed comparison shows which sort of position it
  // was about.
  EXPECT_EQ(out.str(), "AllPos(4) FilteredPos(5) LineId(6)");
}

}  // namespace line_pos_test
}  // namespace quorvil
