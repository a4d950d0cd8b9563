// The three number spaces of a tab's lines, as distinct types: a position in the
// all-lines store (AllPos), a position in the filtered store (FilteredPos) and a line's
// id (LineId). The same line has a different number in each, so mixing them up is a
// compile error rather than a wrong row.
//
// Index: StorePos, LineId, Printing, Hashing.
//
// The wrappers are trivial (one integer, every member constexpr and inline): code that
// walks a store compiles to what it did with bare integers.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>

namespace quorvil {

// [SECTION] StorePos

// A position in one store, counted from 0 in the store's order. Positions of the same
// store can be stepped, offset and subtracted (a distance is a count, a plain number).
template <typename Tag>
class StorePos {
 public:
  constexpr StorePos() = default;
  constexpr explicit StorePos(std::size_t value) : value_(value) {}

  constexpr std::size_t value() const { return value_; }

  constexpr StorePos& operator++() {
    ++value_;
    return *this;
  }
  constexpr StorePos operator++(int) {
    StorePos before = *this;
    ++value_;
    return before;
  }
  constexpr StorePos operator+(std::size_t n) const { return StorePos(value_ + n); }
  // The number of lines from `from` up to (not including) this position; from <= this.
  constexpr std::size_t operator-(StorePos from) const { return value_ - from.value_; }

  friend constexpr bool operator==(StorePos, StorePos) = default;
  friend constexpr auto operator<=>(StorePos, StorePos) = default;

 private:
  std::size_t value_ = 0;
};

struct AllPosTag {
  static constexpr const char* kName = "AllPos";
};
struct FilteredPosTag {
  static constexpr const char* kName = "FilteredPos";
};

// A line's place in the all-lines store: every line, in time order. A line's `index`.
using AllPos = StorePos<AllPosTag>;
// A place in the filtered store: the lines that passed the facet filter.
using FilteredPos = StorePos<FilteredPosTag>;

// [SECTION] LineId

// The processor's message count when the line arrived: unique within a tab, increasing
// in arrival order, never reused (a cleared tab goes on counting). Bookmarks hold lines
// by it.
class LineId {
 public:
  constexpr LineId() = default;
  constexpr explicit LineId(std::uint64_t value) : value_(value) {}

  constexpr std::uint64_t value() const { return value_; }

  friend constexpr bool operator==(LineId, LineId) = default;
  friend constexpr auto operator<=>(LineId, LineId) = default;

 private:
  std::uint64_t value_ = 0;
};

// [SECTION] Printing

template <typename Tag>
std::ostream& operator<<(std::ostream& os, StorePos<Tag> pos) {
  return os << Tag::kName << '(' << pos.value() << ')';
}

inline std::ostream& operator<<(std::ostream& os, LineId id) {
  return os << "LineId(" << id.value() << ')';
}

}  // namespace quorvil

// [SECTION] Hashing

template <typename Tag>
struct std::hash<quorvil::StorePos<Tag>> {
  std::size_t operator()(quorvil::StorePos<Tag> pos) const noexcept {
    return std::hash<std::size_t>()(pos.value());
  }
};

template <>
struct std::hash<quorvil::LineId> {
  std::size_t operator()(quorvil::LineId id) const noexcept {
    return std::hash<std::uint64_t>()(id.value());
  }
};
