// Index: Keys and the life of a list, Positional access, Inserting, Clearing, The insert probe.
#include "model/line_store.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>

#include "model/line_positions.h"

namespace quorvil {

// [SECTION] Keys and the life of a list

namespace {

// Absent keys are less than every present key.
bool key_less(const std::optional<int64_t>& a, const std::optional<int64_t>& b) {
  if (!b) return false;
  if (!a) return true;
  return *a < *b;
}

int64_t encode_key(const std::optional<int64_t>& k) {
  return k.value_or(std::numeric_limits<int64_t>::min());
}

// key_less(k, key of `line`), from the line's stored key; only INT64_MIN (absent, or a
// time of exactly 1677-09-21T00:12:43.145224192Z) needs the line itself.
bool key_less_stored(const std::optional<int64_t>& k, int64_t stored, const LineRef& line) {
  if (stored != std::numeric_limits<int64_t>::min()) return !k || *k < stored;
  return key_less(k, line->timestamp_ns());
}

}  // namespace

namespace detail {

static_assert(LineList::kMaxBlock < (std::size_t{1} << LinePositions::kOffsetBits),
              "a slot's offset field holds every offset of a block");

LineList::LineList(bool positioned) {
  if (positioned) positions_ = LinePositions::create();
}

LineList::~LineList() {
  // Lines that outlive the store keep the table (by their own references) and with it
  // the positions they had.
  blocks_.clear();
  if (positions_ != nullptr) positions_->release();
}

// [SECTION] Positional access

std::pair<std::size_t, std::size_t> LineList::locate(std::size_t pos) const {
  // A list without positions only appends, so all its blocks but the last are full.
  if (positions_ == nullptr) return {pos / kMaxBlock, pos % kMaxBlock};
  return positions_->find(pos);
}

const LineRef& LineList::at(std::size_t pos) const {
  const auto [block, offset] = locate(pos);
  return blocks_[block]->lines[offset];
}

LineList::Iterator LineList::iterator_at(std::size_t pos) const {
  if (pos >= size_) return end();
  const auto [block, offset] = locate(pos);
  return Iterator(&blocks_, block, offset);
}

std::size_t LineList::upper_bound_key(std::optional<int64_t> key) const {
  const auto& blocks = blocks_;
  const auto& first_keys = first_keys_;
  // The last block whose first key is not greater than the key holds the answer.
  std::size_t lo = 0;
  std::size_t hi = blocks.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (key_less_stored(key, first_keys[mid], blocks[mid]->lines.front())) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == 0) return 0;
  const std::size_t block = lo - 1;
  const LineBlock& b = *blocks[block];
  std::size_t l = 0;
  std::size_t h = b.keys.size();
  while (l < h) {
    const std::size_t mid = l + (h - l) / 2;
    if (key_less_stored(key, b.keys[mid], b.lines[mid])) {
      h = mid;
    } else {
      l = mid + 1;
    }
  }
  const std::size_t base =
      positions_ == nullptr ? block * kMaxBlock : positions_->base(static_cast<uint32_t>(block));
  return base + l;
}

// [SECTION] Inserting

void LineList::attach(LogLine& line, uint32_t block_id, std::size_t offset) {
  // A line is placed through one all-lines store; it keeps that store's table for life.
  const LinePositions* before = LinePositions::of_slot(line.slot_.load(std::memory_order_relaxed));
  assert(before == nullptr || before == positions_);
  if (before == nullptr) positions_->add_ref();
  line.slot_.store(positions_->slot(block_id, static_cast<uint32_t>(offset)),
                   std::memory_order_release);
}

void LineList::insert(std::size_t pos, LineRef line) {
  if (!line) return;
  if (positions_ == nullptr || pos >= size_) {
    append(std::move(line));
  } else {
    insert_middle(pos, std::move(line));
  }
}

void LineList::append(LineRef line) {
  if (blocks_.empty() || blocks_.back()->lines.size() >= kMaxBlock) {
    auto block = std::make_unique<LineBlock>();
    block->lines.reserve(kMaxBlock);
    block->keys.reserve(kMaxBlock);
    first_keys_.push_back(encode_key(line->timestamp_ns()));
    if (positions_ != nullptr) {
      block->id = positions_->acquire_id();
      positions_->append_block(block->id, 0);
    }
    blocks_.push_back(std::move(block));
  }
  LineBlock& last = *blocks_.back();
  // Appending moves no existing line: readers of other lines' positions are unaffected.
  if (positions_ != nullptr) attach(*line, last.id, last.lines.size());
  last.keys.push_back(encode_key(line->timestamp_ns()));
  last.lines.push_back(std::move(line));
  ++size_;
  if (positions_ != nullptr) positions_->add(static_cast<uint32_t>(blocks_.size() - 1), 1);
}

void LineList::insert_middle(std::size_t pos, LineRef line) {
  positions_->begin_change();
  auto [bi, off] = locate(pos);
  if (off == 0 && bi > 0 && blocks_[bi - 1]->lines.size() < kMaxBlock) {
    // Between two blocks: the end of the earlier one moves nothing.
    --bi;
    off = blocks_[bi]->lines.size();
  } else if (blocks_[bi]->lines.size() >= kMaxBlock) {
    split_block(bi);
    if (off >= blocks_[bi]->lines.size()) {
      off -= blocks_[bi]->lines.size();
      ++bi;
    }
  }
  LineBlock& block = *blocks_[bi];
  attach(*line, block.id, off);
  const int64_t key = encode_key(line->timestamp_ns());
  block.keys.insert(block.keys.begin() + static_cast<std::ptrdiff_t>(off), key);
  if (off == 0) first_keys_[bi] = key;
  block.lines.insert(block.lines.begin() + static_cast<std::ptrdiff_t>(off), std::move(line));
  for (std::size_t j = off + 1; j < block.lines.size(); ++j) {
    block.lines[j]->slot_.store(positions_->slot(block.id, static_cast<uint32_t>(j)),
                                std::memory_order_release);
  }
  positions_->add(static_cast<uint32_t>(bi), 1);
  ++size_;
  positions_->end_change();
}

void LineList::split_block(std::size_t bi) {
  auto fresh = std::make_unique<LineBlock>();
  fresh->id = positions_->acquire_id();
  fresh->lines.reserve(kMaxBlock);
  fresh->keys.reserve(kMaxBlock);
  auto& lines = blocks_[bi]->lines;
  auto& keys = blocks_[bi]->keys;
  const std::size_t half = lines.size() / 2;
  const auto from = lines.begin() + static_cast<std::ptrdiff_t>(half);
  std::move(from, lines.end(), std::back_inserter(fresh->lines));
  lines.erase(from, lines.end());
  const auto key_from = keys.begin() + static_cast<std::ptrdiff_t>(half);
  fresh->keys.assign(key_from, keys.end());
  keys.erase(key_from, keys.end());
  first_keys_.insert(first_keys_.begin() + static_cast<std::ptrdiff_t>(bi) + 1,
                     fresh->keys.front());
  for (std::size_t j = 0; j < fresh->lines.size(); ++j) {
    fresh->lines[j]->slot_.store(positions_->slot(fresh->id, static_cast<uint32_t>(j)),
                                 std::memory_order_release);
  }
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi) + 1, std::move(fresh));
  std::vector<std::pair<uint32_t, uint64_t>> layout;
  layout.reserve(blocks_.size());
  for (const auto& b : blocks_) layout.emplace_back(b->id, b->lines.size());
  positions_->rebuild(layout);
}

// [SECTION] Clearing

LineList::Blocks LineList::take_all() {
  if (positions_ != nullptr) {
    positions_->begin_change();
    // Lines still held elsewhere (filtered store, match lists) keep the position they had.
    std::size_t index = 0;
    for (const auto& block : blocks_) {
      for (const auto& line : block->lines) {
        line->slot_.store(positions_->detached_slot(index++), std::memory_order_release);
      }
      positions_->release_id(block->id);
    }
    positions_->rebuild({});
  }
  Blocks taken;
  taken.swap(blocks_);
  first_keys_.clear();
  size_ = 0;
  if (positions_ != nullptr) positions_->end_change();
  return taken;
}

}  // namespace detail

// [SECTION] The insert probe

AllPos probe_insert_position(const AllLinesStore::View& view, std::optional<int64_t> key) {
  const AllPos n = view.end_pos();
  if (!key || view.empty()) return n;
  const auto first = view.front()->timestamp_ns();
  if (first && *key < *first) return AllPos(0);
  const auto last = view.back()->timestamp_ns();
  if (!last || *key >= *last) return n;
  return view.upper_bound_key(key);
}

AllPos settle_insert_position(const AllLinesStore::View& view, AllPos probed,
                              std::optional<int64_t> key) {
  const AllPos n = view.end_pos();
  if (!key) return n;
  if (probed > n) return probe_insert_position(view, key);
  AllPos p = probed;
  while (p < n && view[p]->timestamp_ns() == key) ++p;
  return p;
}

}  // namespace quorvil
