// Index: The table of live tables, Reader, Writer.
#include "model/line_positions.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvil {

template <typename T>
LinePositions::ChunkedAtomics<T>::~ChunkedAtomics() {
  for (std::size_t c = 0; c < kChunks; ++c) delete[] chunks_[c].load(std::memory_order_relaxed);
}

template <typename T>
T LinePositions::ChunkedAtomics<T>::get(std::size_t i) const {
  // A reader in the middle of a torn read may ask for anything: out of range reads 0
  // and the sequence check makes it retry.
  if (i >= kChunk * kChunks) return T{};
  const std::atomic<T>* chunk = chunks_[i / kChunk].load(std::memory_order_acquire);
  return chunk == nullptr ? T{} : chunk[i % kChunk].load(std::memory_order_acquire);
}

template <typename T>
void LinePositions::ChunkedAtomics<T>::set(std::size_t i, T v) {
  ensure(i);
  chunks_[i / kChunk].load(std::memory_order_relaxed)[i % kChunk].store(v,
                                                                        std::memory_order_release);
}

template <typename T>
void LinePositions::ChunkedAtomics<T>::ensure(std::size_t i) {
  if (i >= kChunk * kChunks) throw std::length_error("too many line blocks");
  auto& slot = chunks_[i / kChunk];
  if (slot.load(std::memory_order_relaxed) == nullptr) {
    slot.store(new std::atomic<T>[kChunk](), std::memory_order_release);
  }
}

// [SECTION] The table of live tables
// Handle -> table. Zero-filled and touched only as far as
// handles are in use (freed handles are reused first).

namespace {

std::atomic<LinePositions*> g_tables[LinePositions::kMaxHandles];

struct Handles {
  std::mutex mutex;
  std::vector<uint32_t> free;
  uint32_t next = 1;  // 0 names no table
};

// Never destroyed: a table may be released by a thread that outlives static
// destruction at exit (a save still writing, say).
Handles& handles() {
  static Handles* const h = new Handles;
  return *h;
}

}  // namespace

LinePositions* LinePositions::create() {
  uint32_t handle = 0;
  {
    Handles& h = handles();
    std::lock_guard lock(h.mutex);
    if (!h.free.empty()) {
      handle = h.free.back();
      h.free.pop_back();
    } else if (h.next < kMaxHandles) {
      handle = h.next++;
    } else {
      throw std::length_error("too many line stores");
    }
  }
  auto* table = new LinePositions();
  table->handle_ = handle;
  g_tables[handle].store(table, std::memory_order_release);
  return table;
}

LinePositions::~LinePositions() {
  g_tables[handle_].store(nullptr, std::memory_order_relaxed);
  Handles& h = handles();
  std::lock_guard lock(h.mutex);
  h.free.push_back(handle_);
}

LinePositions* LinePositions::of_slot(uint64_t slot) {
  const auto handle = static_cast<uint32_t>((slot & ~kDetached) >> kHandleShift);
  return handle == 0 ? nullptr : g_tables[handle].load(std::memory_order_acquire);
}

void LinePositions::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// [SECTION] Reader

std::size_t LinePositions::prefix(std::size_t order) const {
  uint64_t sum = 0;
  for (std::size_t i = order; i > 0; i -= i & (~i + 1)) sum += tree_get(i);
  return static_cast<std::size_t>(sum);
}

std::size_t LinePositions::resolve(const std::atomic<uint64_t>& slot) const {
  for (unsigned spins = 0;; ++spins) {
    const uint64_t v1 = version_.load(std::memory_order_acquire);
    if ((v1 & 1) != 0) {
      if (spins > 64) std::this_thread::yield();
      continue;
    }
    const uint64_t s = slot.load(std::memory_order_acquire);
    std::size_t result = 0;
    if ((s & kDetached) != 0) {
      result = static_cast<std::size_t>(s & kLowMask);
    } else {
      const auto low = s & kLowMask;
      const uint32_t order = order_of_.get(static_cast<uint32_t>(low >> kOffsetBits));
      result = prefix(order) + static_cast<std::size_t>(low & ((uint64_t{1} << kOffsetBits) - 1));
    }
    // The loads above acquire, so this one cannot move before them: a value written
    // during a change shows up here as a different version.
    if (version_.load(std::memory_order_relaxed) == v1) return result;
  }
}

// [SECTION] Writer

void LinePositions::begin_change() {
  // Every store of a change is a release store, so none of them can be seen before
  // this odd version.
  version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void LinePositions::end_change() {
  version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

uint32_t LinePositions::acquire_id() {
  if (!free_ids_.empty()) {
    const uint32_t id = free_ids_.back();
    free_ids_.pop_back();
    return id;
  }
  order_of_.ensure(next_id_);
  return next_id_++;
}

void LinePositions::release_id(uint32_t id) {
  free_ids_.push_back(id);
}

void LinePositions::append_block(uint32_t id, uint64_t size) {
  const std::size_t i = count_.load(std::memory_order_relaxed) + 1;  // 1-based node
  const std::size_t low = i & (~i + 1);
  // Node i covers the blocks (i - low, i]: the new block and the ones before it.
  const uint64_t covered = prefix(i - 1) - prefix(i - low);
  tree_.set(i, covered + size);
  order_of_.set(id, static_cast<uint32_t>(i - 1));
  count_.store(static_cast<uint32_t>(i), std::memory_order_relaxed);
}

void LinePositions::rebuild(const std::vector<std::pair<uint32_t, uint64_t>>& blocks) {
  const std::size_t n = blocks.size();
  for (std::size_t k = 0; k < n; ++k) {
    order_of_.set(blocks[k].first, static_cast<uint32_t>(k));
    tree_.set(k + 1, blocks[k].second);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t j = i + (i & (~i + 1));
    if (j <= n) tree_.set(j, tree_.get(j) + tree_.get(i));
  }
  count_.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
}

void LinePositions::add(uint32_t order, int64_t delta) {
  const std::size_t n = count_.load(std::memory_order_relaxed);
  for (std::size_t i = std::size_t{order} + 1; i <= n; i += i & (~i + 1)) {
    tree_.set(i, tree_.get(i) + static_cast<uint64_t>(delta));
  }
}

std::size_t LinePositions::base(uint32_t order) const {
  return prefix(order);
}

std::pair<uint32_t, std::size_t> LinePositions::find(std::size_t pos) const {
  const std::size_t n = count_.load(std::memory_order_relaxed);
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  std::size_t idx = 0;
  std::size_t rest = pos;
  for (; step > 0; step /= 2) {
    if (idx + step <= n && tree_get(idx + step) <= rest) {
      idx += step;
      rest -= static_cast<std::size_t>(tree_get(idx));
    }
  }
  return {static_cast<uint32_t>(idx), rest};
}

}  // namespace quorvil
