// Where each line of an all-lines store stands, readable from any thread without the
// store's lock.
//
// A line records its block id and its offset in the block (its slot). Its position is
// the number of lines in the blocks before its block plus the offset: a prefix sum of
// block sizes in store order, kept in a Fenwick tree so that an insert in the middle
// costs O(log blocks) here instead of renumbering every later line. Writers (holding
// the store's write lock) wrap changes that move existing lines in begin_change and
// end_change; readers retry while a change runs (a sequence lock), so they never see a
// half-moved line. All shared words are atomics. The table is shared by reference count
// between its store and every line placed through it, so a line can still tell its
// position after the store is gone.
//
// A line keeps a single word, its slot: the table's handle (a small number the table
// holds for its life), and either the block id and offset or, once the store let the
// line go, its last position. So a line needs no pointer of its own to its table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorvil {

class LinePositions {
 public:
  // Slot bits: detached flag | handle | block id and offset, or the last position.
  static constexpr uint64_t kDetached = uint64_t{1} << 63;
  static constexpr unsigned kHandleShift = 43;
  static constexpr uint32_t kMaxHandles = uint32_t{1} << 20;
  static constexpr unsigned kOffsetBits = 11;
  static constexpr uint64_t kLowMask = (uint64_t{1} << kHandleShift) - 1;

  // Throws std::length_error when kMaxHandles - 1 tables live at once.
  static LinePositions* create();
  void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release();

  uint64_t slot(uint32_t block_id, uint32_t offset) const {
    return handle_bits() | (uint64_t{block_id} << kOffsetBits) | offset;
  }
  uint64_t detached_slot(std::size_t index) const {
    return kDetached | handle_bits() | (static_cast<uint64_t>(index) & kLowMask);
  }
  // The table a slot names; nullptr for a line never placed (slot 0). A line holds a
  // reference to its table, so the table lives as long as the line.
  static LinePositions* of_slot(uint64_t slot);

  // Reader side, any thread.
  std::size_t resolve(const std::atomic<uint64_t>& slot) const;

  // Writer side: the store's write lock is held.
  void begin_change();
  void end_change();
  uint32_t acquire_id();
  void release_id(uint32_t id);
  uint32_t block_count() const { return count_.load(std::memory_order_relaxed); }
  // Appends a block of `size` lines at the end of the order.
  void append_block(uint32_t id, uint64_t size);
  // Lays out all blocks anew: ids and sizes in store order.
  void rebuild(const std::vector<std::pair<uint32_t, uint64_t>>& blocks);
  void add(uint32_t order, int64_t delta);
  // Lines in the blocks before `order`.
  std::size_t base(uint32_t order) const;
  // The block order holding position `pos` and the offset in it (pos < total).
  std::pair<uint32_t, std::size_t> find(std::size_t pos) const;

 private:
  // An array of atomics that grows in fixed chunks and never moves, so readers can
  // index it while the writer grows it.
  template <typename T>
  class ChunkedAtomics {
   public:
    static constexpr std::size_t kChunk = 4096;
    static constexpr std::size_t kChunks = 8192;
    ~ChunkedAtomics();
    T get(std::size_t i) const;
    void set(std::size_t i, T v);
    void ensure(std::size_t i);

   private:
    std::unique_ptr<std::atomic<std::atomic<T>*>[]> chunks_ {
      new std::atomic<std::atomic<T>*>[ kChunks ]()
    };
  };

  LinePositions() = default;
  ~LinePositions();
  uint64_t handle_bits() const { return uint64_t{handle_} << kHandleShift; }
  uint64_t tree_get(std::size_t i) const { return tree_.get(i); }
  std::size_t prefix(std::size_t order) const;

  std::atomic<uint32_t> refs_{1};
  std::atomic<uint64_t> version_{0};
  std::atomic<uint32_t> count_{0};
  ChunkedAtomics<uint32_t> order_of_;  // block id -> order in the store
  ChunkedAtomics<uint64_t> tree_;      // Fenwick tree over block sizes, 1-based
  std::vector<uint32_t> free_ids_;
  uint32_t next_id_ = 0;
  uint32_t handle_ = 0;  // never 0 once created
};

}  // namespace quorvil
