// A tab's locked, time-ordered list of shared lines, and the time-ordered insert.
//
// Index: LineBlock, LineList, LineStore, Inserting, line_count.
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
#include <type_traits>
#include <utility>
#include <vector>

#include "model/line_pos.h"
#include "model/log_line.h"

namespace quorvil {

// [SECTION] LineBlock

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

// [SECTION] LineList

namespace detail {

// The blocks of a store in bare positions and without a lock; LineStore<Pos> puts the
// lock and the position type on them.
class LineList {
 public:
  static constexpr std::size_t kMaxBlock = 512;
  using Blocks = std::vector<std::unique_ptr<LineBlock>>;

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
    friend class LineList;
    Iterator(const Blocks* blocks, std::size_t block, std::size_t offset)
        : blocks_(blocks), block_(block), offset_(offset) {}
    const Blocks* blocks_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
  };

  // A positioned list gives every line its `index` (its position here): the all-lines
  // store. The filtered store only appends and leaves `index` alone.
  explicit LineList(bool positioned);
  ~LineList();
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  std::size_t size() const { return size_; }
  const LineRef& at(std::size_t pos) const;  // pos < size()
  const LineRef& front() const { return blocks_.front()->lines.front(); }
  const LineRef& back() const { return blocks_.back()->lines.back(); }
  Iterator begin() const { return Iterator(&blocks_, 0, 0); }
  Iterator end() const { return Iterator(&blocks_, blocks_.size(), 0); }
  Iterator iterator_at(std::size_t pos) const;  // pos <= size()
  std::size_t upper_bound_key(std::optional<int64_t> key) const;

  // A positioned list places the line at `pos` (<= size); the others append.
  void insert(std::size_t pos, LineRef line);
  void push_back(LineRef line) { insert(size_, std::move(line)); }
  // Empties the list and hands the lines back.
  Blocks take_all();

 private:
  std::pair<std::size_t, std::size_t> locate(std::size_t pos) const;
  void append(LineRef line);
  void insert_middle(std::size_t pos, LineRef line);
  void split_block(std::size_t block);
  void attach(LogLine& line, uint32_t block_id, std::size_t offset);

  Blocks blocks_;
  std::vector<int64_t> first_keys_;  // keys.front() of every block, contiguous
  std::size_t size_ = 0;
  LinePositions* positions_ = nullptr;  // positioned lists only
};

}  // namespace detail

// [SECTION] LineStore

// A store of lines whose positions are of type `Pos`: AllLinesStore (every line, in time
// order, each line's `index` its position) or FilteredStore (the lines that passed the
// facet filter). A position of one cannot be used in the other.
template <typename Pos>
class LineStore {
 public:
  using Position = Pos;
  using Iterator = detail::LineList::Iterator;
  static constexpr std::size_t kMaxBlock = detail::LineList::kMaxBlock;
  // Only the all-lines store places lines (and so gives them their index).
  static constexpr bool kAllLines = std::is_same_v<Pos, AllPos>;

  LineStore() : list_(kAllLines) {}
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  static std::shared_ptr<LineStore> make() { return std::make_shared<LineStore>(); }

  // Access to the list; valid only while the Reader or Writer that it is lives.
  class View {
   public:
    std::size_t size() const { return list_->size(); }
    bool empty() const { return list_->size() == 0; }
    // One past the last line: where an appended line goes.
    Pos end_pos() const { return Pos(list_->size()); }
    const LineRef& operator[](Pos pos) const { return list_->at(pos.value()); }  // < end_pos()
    const LineRef& front() const { return list_->front(); }
    const LineRef& back() const { return list_->back(); }
    Iterator begin() const { return list_->begin(); }
    Iterator end() const { return list_->end(); }
    // An iterator at `pos` (<= end_pos()), so that a long walk can resume where it
    // stopped after letting go of the lock.
    Iterator iterator_at(Pos pos) const { return list_->iterator_at(pos.value()); }
    // The first position whose line has a greater key (absent keys are the least),
    // assuming the list is in key order.
    Pos upper_bound_key(std::optional<int64_t> key) const {
      return Pos(list_->upper_bound_key(key));
    }

   protected:
    explicit View(const detail::LineList* list) : list_(list) {}
    const detail::LineList* list_;
  };

  class Reader : public View {
   public:
    Reader(const detail::LineList* list, std::shared_lock<std::shared_timed_mutex> lock)
        : View(list), lock_(std::move(lock)) {}

   private:
    std::shared_lock<std::shared_timed_mutex> lock_;
  };

  class Writer : public View {
   public:
    Writer(detail::LineList* list, std::unique_lock<std::shared_timed_mutex> lock)
        : View(list), lock_(std::move(lock)) {}
    // Places the line at `pos` (<= end_pos()) and gives it its index.
    void insert(Pos pos, LineRef line) requires kAllLines {
      mut().insert(pos.value(), std::move(line));
    }
    void push_back(LineRef line) { mut().push_back(std::move(line)); }
    void clear() { mut().take_all(); }
    // Empties the list like clear() but hands the lines back, so that the caller can drop
    // them after letting go of the lock (dropping a million references takes a while).
    std::vector<std::unique_ptr<LineBlock>> take_all() { return mut().take_all(); }

   private:
    detail::LineList& mut() const { return const_cast<detail::LineList&>(*this->list_); }
    std::unique_lock<std::shared_timed_mutex> lock_;
  };

  Reader read() const { return Reader(&list_, std::shared_lock(mutex_)); }
  // None when the read lock cannot be had within `timeout`.
  std::optional<Reader> try_read_for(std::chrono::milliseconds timeout) const {
    std::shared_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_for(timeout)) return std::nullopt;
    return Reader(&list_, std::move(lock));
  }
  Writer write() { return Writer(&list_, std::unique_lock(mutex_)); }

 private:
  mutable std::shared_timed_mutex mutex_;
  detail::LineList list_;
};

using AllLinesStore = LineStore<AllPos>;
using FilteredStore = LineStore<FilteredPos>;

// [SECTION] Inserting

// Step 1 of the insert, under a read lock: where a line of this key goes. A line without
// a key is appended; otherwise it goes after every line whose key is less than or equal
// to its own, so equal keys stay in arrival order.
AllPos probe_insert_position(const AllLinesStore::View& view, std::optional<int64_t> key);

// Step 2, under the write lock: checks the probed position against the list as it is
// now (it may have been emptied in between) and moves it past equal keys.
AllPos settle_insert_position(const AllLinesStore::View& view, AllPos probed,
                              std::optional<int64_t> key);

// The time-ordered insert. `bookkeeping` runs while the store's write lock is still
// held, after the line has its place (so its index is valid wherever the bookkeeping
// publishes it, e.g. in the filtered store). Returns the line's position.
template <typename Bookkeeping>
AllPos insert_line(AllLinesStore& store, LineRef line, Bookkeeping&& bookkeeping) {
  const std::optional<int64_t> key = line->timestamp_ns();
  AllPos probed;
  {
    auto r = store.read();
    probed = probe_insert_position(r, key);
  }
  auto w = store.write();
  const AllPos pos = settle_insert_position(w, probed, key);
  w.insert(pos, std::move(line));
  bookkeeping();
  return pos;
}

inline AllPos insert_line(AllLinesStore& store, LineRef line) {
  return insert_line(store, std::move(line), [] {});
}

// The same insert under a write lock already held, for a run of lines at once.
inline AllPos insert_line_locked(AllLinesStore::Writer& store, LineRef line) {
  const std::optional<int64_t> key = line->timestamp_ns();
  const AllPos pos = probe_insert_position(store, key);
  store.insert(pos, std::move(line));
  return pos;
}

// [SECTION] line_count

// Lines in the store, read under its read lock; 0 without a store.
template <typename Pos>
std::size_t line_count(const LineStore<Pos>* store) {
  return store == nullptr ? 0 : store->read().size();
}
template <typename Pos>
std::size_t line_count(const std::shared_ptr<LineStore<Pos>>& store) {
  return line_count(static_cast<const LineStore<Pos>*>(store.get()));
}
template <typename Pos>
std::size_t line_count(const std::shared_ptr<const LineStore<Pos>>& store) {
  return line_count(store.get());
}

}  // namespace quorvil
