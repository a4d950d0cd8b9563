// A tab's locked, time-ordered list of shared lines, and the time-ordered insert.
//
// Index: LineStore (roles, Reader, Writer, View with positional access, iteration and
// resumed iteration), probe_insert_position, settle_insert_position, insert_line,
// line_count.
//
// The list is kept in blocks of at most kMaxBlock lines. An insert in the middle moves
// at most one block's lines and updates the position table in O(log blocks), so a whole
// container's backlog landing in the middle of another's stays linear-logarithmic.
// Positional access (the UI's list clipper) is O(log blocks), iteration in order is a
// walk over the blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "model/log_line.h"

namespace quorvil {

class LinePositions;

// A run of consecutive lines of a store (an implementation detail of LineStore).
// Keys sit beside the references so that the insert probe never touches a line record
// (a cache miss each); an absent key is stored as INT64_MIN, and only that value sends a
// comparison to the line itself.
struct LineBlock {
  uint32_t id = 0;  // the all-lines store's position table knows it by this id
  std::vector<LineRef> lines;
  std::vector<int64_t> keys;
};

class LineStore {
 public:
  // The all-lines store gives every line its `index` (its position here); the filtered
  // store only holds lines (appended in order) and leaves their `index` alone.
  enum class Role { AllLines, Filtered };

  static constexpr std::size_t kMaxBlock = 512;

  explicit LineStore(Role role);
  ~LineStore();
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  static std::shared_ptr<LineStore> make_all_lines() {
    return std::make_shared<LineStore>(Role::AllLines);
  }
  static std::shared_ptr<LineStore> make_filtered() {
    return std::make_shared<LineStore>(Role::Filtered);
  }

  Role role() const { return role_; }

  class View;

  class Iterator {
   public:
    using value_type = LineRef;
    using difference_type = std::ptrdiff_t;
    using reference = const LineRef&;
    using pointer = const LineRef*;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    reference operator*() const { return (*blocks_)[block_]->lines[offset_]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      if (++offset_ == (*blocks_)[block_]->lines.size()) {
        ++block_;
        offset_ = 0;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const Iterator& o) const { return block_ == o.block_ && offset_ == o.offset_; }

   private:
    friend class View;
    using Blocks = std::vector<std::unique_ptr<LineBlock>>;
    Iterator(const Blocks* blocks, std::size_t block, std::size_t offset)
        : blocks_(blocks), block_(block), offset_(offset) {}
    const Blocks* blocks_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
  };

  // Access to the list; valid only while the Reader or Writer that it is lives.
  class View {
   public:
    std::size_t size() const { return store_->size_; }
    bool empty() const { return store_->size_ == 0; }
    const LineRef& operator[](std::size_t pos) const;  // pos < size()
    const LineRef& front() const { return store_->blocks_.front()->lines.front(); }
    const LineRef& back() const { return store_->blocks_.back()->lines.back(); }
    Iterator begin() const { return Iterator(&store_->blocks_, 0, 0); }
    Iterator end() const { return Iterator(&store_->blocks_, store_->blocks_.size(), 0); }
    // An iterator at `pos` (pos <= size()), so that a long walk can resume where it
    // stopped after letting go of the lock.
    Iterator iterator_at(std::size_t pos) const {
      if (pos >= size()) return end();
      const auto [block, offset] = store_->locate(pos);
      return Iterator(&store_->blocks_, block, offset);
    }
    // The first position whose line has a greater key (absent keys are the least),
    // assuming the list is in key order.
    std::size_t upper_bound_key(std::optional<int64_t> key) const;

   protected:
    explicit View(const LineStore* store) : store_(store) {}
    const LineStore* store_;
  };

  class Reader : public View {
   public:
    Reader(const LineStore* store, std::shared_lock<std::shared_timed_mutex> lock)
        : View(store), lock_(std::move(lock)) {}

   private:
    std::shared_lock<std::shared_timed_mutex> lock_;
  };

  class Writer : public View {
   public:
    Writer(LineStore* store, std::unique_lock<std::shared_timed_mutex> lock)
        : View(store), lock_(std::move(lock)) {}
    // All-lines store: places the line at `pos` (<= size) and gives it its index.
    // The filtered store only appends, whatever `pos` says.
    void insert(std::size_t pos, LineRef line) { mut().insert(pos, std::move(line)); }
    void push_back(LineRef line) { mut().insert(mut().size_, std::move(line)); }
    void clear() { mut().clear(); }
    // Empties the list like clear() but hands the lines back, so that the caller can drop
    // them after letting go of the lock (dropping a million references takes a while).
    std::vector<std::unique_ptr<LineBlock>> take_all() { return mut().take_all(); }

   private:
    LineStore& mut() const { return const_cast<LineStore&>(*store_); }
    std::unique_lock<std::shared_timed_mutex> lock_;
  };

  Reader read() const { return Reader(this, std::shared_lock(mutex_)); }
  // None when the read lock cannot be had within `timeout`.
  std::optional<Reader> try_read_for(std::chrono::milliseconds timeout) const;
  Writer write() { return Writer(this, std::unique_lock(mutex_)); }

 private:
  friend class Iterator;

  std::pair<std::size_t, std::size_t> locate(std::size_t pos) const;
  void insert(std::size_t pos, LineRef line);
  void append(LineRef line);
  void insert_middle(std::size_t pos, LineRef line);
  void split_block(std::size_t block);
  void attach(LogLine& line, uint32_t block_id, std::size_t offset);
  void clear();
  std::vector<std::unique_ptr<LineBlock>> take_all();

  const Role role_;
  mutable std::shared_timed_mutex mutex_;
  std::vector<std::unique_ptr<LineBlock>> blocks_;
  std::vector<int64_t> first_keys_;  // keys.front() of every block, contiguous
  std::size_t size_ = 0;
  LinePositions* positions_ = nullptr;  // all-lines store only
};

// Step 1 of the insert, under a read lock: where a line of this key goes. A line without
// a key is appended; otherwise it goes after every line whose key is less than or equal
// to its own, so equal keys stay in arrival order.
std::size_t probe_insert_position(const LineStore::View& view, std::optional<int64_t> key);

// Step 2, under the write lock: checks the probed position against the list as it is
// now (the UI may have emptied it in between) and moves it past equal keys.
std::size_t settle_insert_position(const LineStore::View& view, std::size_t probed,
                                   std::optional<int64_t> key);

// The time-ordered insert. `bookkeeping` runs while the store's write lock is still
// held, after the line has its place (so its index is valid wherever the bookkeeping
// publishes it, e.g. in the filtered store). Returns the line's position.
template <typename Bookkeeping>
std::size_t insert_line(LineStore& store, LineRef line, Bookkeeping&& bookkeeping) {
  const std::optional<int64_t> key = line->timestamp_ns();
  std::size_t probed = 0;
  {
    auto r = store.read();
    probed = probe_insert_position(r, key);
  }
  auto w = store.write();
  const std::size_t pos = settle_insert_position(w, probed, key);
  w.insert(pos, std::move(line));
  bookkeeping();
  return pos;
}

inline std::size_t insert_line(LineStore& store, LineRef line) {
  return insert_line(store, std::move(line), [] {});
}

// Lines in the store, read under its read lock; 0 without a store.
std::size_t line_count(const LineStore* store);
inline std::size_t line_count(const std::shared_ptr<LineStore>& store) {
  return line_count(store.get());
}

}  // namespace quorvil
