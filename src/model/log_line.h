// One processed log line, the raw line a source hands to a processor, and highlight
// spans.
//
// Index: Search sets, Highlights, Incoming lines, LogLine, LineRef, Making lines and their fields.
//
// Memory: a tab may hold a million lines, so a line is one allocation (the record with
// its texts behind it, taken from the processor's arena; `content` shares `raw` when the
// line has no escape sequence), its custom fields are shared with every line of the same
// container until an extraction changes them, and what only some lines need (matching
// searches, the highlight and colour caches, and their locks) lives in a side record:
// behind the record itself for a line that matches a search when it is built, else made
// on first use. The list of matching searches is immutable and shared by the lines that
// match exactly those searches. The custom fields and the side record share one word of
// the record, and the fields' lock is not in the record: a line takes one of a fixed
// table of locks, chosen by its address (each hold is a pointer copy or swap and never
// nests, so lines sharing a lock barely meet).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ansi_parser.h"
#include "model/compact_rw_lock.h"
#include "model/custom_fields.h"
#include "model/date_time.h"
#include "model/line_arena.h"
#include "model/line_pos.h"

namespace quorvil {

// [SECTION] Search sets

struct ActiveSearch;
class LinePositions;
namespace detail {
class LineList;
}

using SearchRefs = std::vector<std::weak_ptr<ActiveSearch>>;
// An immutable list of searches, shared by every line that matches exactly these; null
// for none.
using SearchSet = std::shared_ptr<const SearchRefs>;

// A new list: `before`'s searches as `edit` leaves them; null when none remain.
template <typename Edit>
SearchSet edited_search_set(const SearchSet& before, Edit&& edit) {
  SearchRefs refs = before ? *before : SearchRefs{};
  edit(refs);
  if (refs.empty()) return nullptr;
  return std::make_shared<const SearchRefs>(std::move(refs));
}

// [SECTION] Highlights

// A highlighted span of one search in one column text, in bytes, half-open.
struct HighlightRange {
  std::weak_ptr<ActiveSearch> search;  // drawn in this search's colour
  std::size_t start = 0;
  std::size_t end = 0;
};

using HighlightList = std::vector<HighlightRange>;

// The highlight spans of a line per column key (a custom field's name, or the content's
// own key). A line whose `searches` list is empty has no spans in any column, so the
// highlight code need not fill a cache for it.
class HighlightCache {
 public:
  const HighlightList* find(std::string_view key) const;
  void set(std::string_view key, HighlightList list);  // replaces an entry of that key
  std::size_t size() const { return entries_.size(); }
  const std::string& key(std::size_t i) const { return entries_[i].first; }
  const HighlightList& list(std::size_t i) const { return entries_[i].second; }

 private:
  std::vector<std::pair<std::string, HighlightList>> entries_;  // sorted by key
};

// [SECTION] Incoming lines

// A raw line for a processor.
struct IncomingLine {
  IncomingLine() = default;
  explicit IncomingLine(std::string text_in, std::optional<CustomFields> extra_in = std::nullopt,
                        std::optional<DateTime> timestamp_in = std::nullopt)
      : text(std::move(text_in)), extra(std::move(extra_in)), timestamp(timestamp_in) {}

  std::string text;                   // as received, without its line break
  std::optional<CustomFields> extra;  // live and demo streams: "Pod" and "Container"
  std::optional<DateTime> timestamp;  // given by the source (the saved-file reader)
  // Set by a source that has already made the text valid UTF-8 (the file reader
  // repairs what it reads): the processor then does not scan it a second time.
  bool utf8_valid = false;
  // The file reader reads a thousand lines into one block of text that they share,
  // instead of an allocation a line: the text is then `piece`, a part of `block`, and
  // `text` stays empty.
  std::shared_ptr<const std::string> block;
  std::string_view piece;

  std::string_view view() const { return block ? piece : std::string_view(text); }
};

// What a processor knows about a new line when it builds it. `content` is not given:
// it is always strip_ansi(raw).
struct LineParts {
  std::optional<int64_t> timestamp_ns;  // ordering key
  std::optional<DateTime> timestamp;    // display timestamp
  std::string_view raw;
  LineId line_id;
  SearchSet searches;
  CustomFields custom_fields;
};

class LineRef;

// [SECTION] LogLine

// A processed line, shared by reference count (LineRef). Immutable fields are read
// freely; `searches`, `custom_fields` and the two caches each have a lock of their own,
// taken only inside the calls below (callbacks run under it and must not call back into
// the same field of the same line).
class LogLine {
 public:
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  std::optional<int64_t> timestamp_ns() const {
    return (bits_ & kHasKey) ? std::optional<int64_t>(key_) : std::nullopt;
  }
  std::optional<DateTime> timestamp() const;
  std::string_view raw() const { return std::string_view(text_begin(), raw_size()); }
  std::string_view content() const;
  bool content_shares_raw() const { return (bits_ & kContentShared) != 0; }
  LineId line_id() const { return line_id_; }

  // The line's position in its tab's all-lines store; safe from any thread without the
  // store's lock. A line never inserted reads 0; a line removed by a clear keeps the
  // position it had.
  AllPos index() const;

  // Matching searches, in the order described by the search service.
  SearchRefs searches() const;
  bool has_searches() const;
  template <typename F>
  void read_searches(F&& f) const {
    const Extras* e = extras_if_made();
    if (e == nullptr) {
      f(empty_searches());
      return;
    }
    ReadGuard g(e->searches_lock);
    f(e->searches ? *e->searches : empty_searches());
  }
  // The shared list itself; null when the line matches no search.
  SearchSet search_set() const;
  // Replaces the list by `f(current list)`; `f` runs under the lock.
  template <typename F>
  void replace_searches(F&& f) {
    Extras& e = extras();
    SearchSet old;  // released after the lock
    WriteGuard g(e.searches_lock);
    SearchSet next = f(static_cast<const SearchSet&>(e.searches));
    old = std::exchange(e.searches, std::move(next));
  }
  // Edits a copy of the list (the lines sharing it keep theirs).
  template <typename F>
  void update_searches(F&& f) {
    replace_searches([&](const SearchSet& current) { return edited_search_set(current, f); });
  }

  // A snapshot of the custom fields; reading it needs no lock. The one way to read
  // them: members cut from the line's text read through the text it joins them to.
  CustomFields custom_fields() const;
  // Fields with cut members are kept only when they cut this line's text (see
  // FieldCutter); others become members of their own.
  void set_custom_fields(CustomFields fields);
  // Sets `next` only while the fields are still `expected` (the same storage).
  bool replace_custom_fields(const CustomFields& expected, CustomFields next);
  // The same two without the lock, for the one thread that builds a line before any
  // other can see it (the processor's workers taking in new lines).
  CustomFields custom_fields_unshared() const;
  void set_custom_fields_unshared(CustomFields fields);

  // The highlight cache: `f` gets nullptr while it is absent.
  template <typename F>
  void read_highlights(F&& f) const {
    const Extras* e = extras_if_made();
    if (e == nullptr) {
      f(static_cast<const HighlightCache*>(nullptr));
      return;
    }
    ReadGuard g(e->highlights_lock);
    const Caches* c = e->caches.load(std::memory_order_acquire);
    f(static_cast<const HighlightCache*>(c != nullptr ? c->highlights.get() : nullptr));
  }
  std::optional<HighlightList> cached_highlights(std::string_view key) const;
  void reset_highlights();
  void store_highlights(std::string_view key, HighlightList list);

 private:
  friend class LineRef;
  friend class detail::LineList;
  friend LineRef make_log_line(LineParts parts, LineArena* arena);
  friend std::shared_ptr<const std::vector<AnsiSegment>> ansi_segments_cached(LogLine& line,
                                                                              bool dark);

  struct AnsiCache {
    std::shared_ptr<const std::vector<AnsiSegment>> light;
    std::shared_ptr<const std::vector<AnsiSegment>> dark;
  };

  // What only drawn lines need: the highlights (under highlights_lock) and the colour
  // runs (under ansi_lock).
  struct Caches {
    std::unique_ptr<HighlightCache> highlights;
    AnsiCache ansi;
  };

  // What few lines need, with the locks that guard it: kept for the line's life once
  // made, so a reader that found it may use it without further care. Once made it holds
  // the line's custom fields too. Forty-eight bytes, as a tab may hold half a million
  // lines that match a search.
  struct Extras {
    Extras() = default;
    Extras(const Extras&) = delete;
    Extras& operator=(const Extras&) = delete;
    ~Extras() {
      delete caches.load(std::memory_order_acquire);
      CustomFields::adopt_storage(custom_fields);  // released here
    }
    Caches& caches_made();  // made when missing

    mutable CompactRwLock searches_lock;
    mutable CompactRwLock highlights_lock;
    mutable CompactRwLock ansi_lock;
    SearchSet searches;
    std::atomic<Caches*> caches{nullptr};
    void* custom_fields = nullptr;  // a bare reference, under the line's fields lock
  };

  // The record's word of sizes and flags: the raw text's size in the low bits, or, for a
  // text too long for them, kBigRaw and the size in four bytes behind the record.
  static constexpr unsigned kSizeBits = 25;
  static constexpr uint32_t kSizeMask = (uint32_t{1} << kSizeBits) - 1;
  static constexpr uint32_t kHasKey = uint32_t{1} << 25;
  static constexpr uint32_t kHasTimestamp = uint32_t{1} << 26;
  static constexpr uint32_t kTimestampFromKey = uint32_t{1} << 27;  // display time = key
  static constexpr uint32_t kContentShared = uint32_t{1} << 28;
  static constexpr uint32_t kInArena = uint32_t{1} << 29;       // memory of a LineArena chunk
  static constexpr uint32_t kExtrasInline = uint32_t{1} << 30;  // side record after the record
  static constexpr uint32_t kBigRaw = uint32_t{1} << 31;

  LogLine() = default;
  ~LogLine();
  static const SearchRefs& empty_searches();
  Extras& extras() const;  // made when missing
  // What a value of `side_` holds: the side record, or else the fields' bare reference.
  static Extras* extras_in(uintptr_t side) {
    return (side & kSideIsExtras) ? reinterpret_cast<Extras*>(side & ~kSideIsExtras) : nullptr;
  }
  static void* fields_in(uintptr_t side) { return reinterpret_cast<void*>(side); }
  const Extras* extras_if_made() const { return extras_in(side_.load(std::memory_order_acquire)); }
  CompactRwLock& fields_lock() const;
  CustomFields swap_fields_locked(CustomFields fields);
  CustomFields stored_fields_locked() const;
  // The texts (and a display timestamp the key cannot give) follow the record, and the
  // side record when it was made with the line.
  const char* trailing() const {
    return reinterpret_cast<const char*>(this + 1) + ((bits_ & kExtrasInline) ? sizeof(Extras) : 0);
  }
  // After the timestamp: a long raw text's size (4 bytes), then, when the content is not
  // the raw text, the content's size (4 bytes); then raw, then the content.
  const char* sizes_begin() const {
    return trailing() +
           ((bits_ & kHasTimestamp) && !(bits_ & kTimestampFromKey) ? sizeof(DateTime) : 0);
  }
  const char* text_begin() const {
    return sizes_begin() + ((bits_ & kBigRaw) ? sizeof(uint32_t) : 0) +
           ((bits_ & kContentShared) ? 0 : sizeof(uint32_t));
  }
  uint32_t raw_size() const {
    if ((bits_ & kBigRaw) == 0) return bits_ & kSizeMask;
    uint32_t size = 0;
    std::memcpy(&size, sizes_begin(), sizeof size);
    return size;
  }
  void add_ref() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() const;

  mutable std::atomic<uint32_t> refs_{1};
  // Texts are bounded far below 4 GiB by every source (a file's lines by kMaxLineBytes).
  uint32_t bits_ = 0;
  int64_t key_ = 0;
  LineId line_id_;
  // Where the line stands: its store's position table, and a block of the store and an
  // offset in it (see LinePositions); 0 until the line is placed.
  std::atomic<uint64_t> slot_{0};
  // One word for what every line has and what few need: the custom fields (a reference
  // held bare, often shared by a container's lines), or, once made, the side record
  // (tagged kSideIsExtras) that holds them. It changes under the fields lock only; the
  // side record, once there, stays, so its readers need no lock to find it.
  static constexpr uintptr_t kSideIsExtras = 1;
  mutable std::atomic<uintptr_t> side_{0};
};

// [SECTION] LineRef

// A counted reference to a LogLine, eight bytes, as held by stores and match lists.
class LineRef {
 public:
  LineRef() = default;
  LineRef(const LineRef& o) noexcept : p_(o.p_) {
    if (p_ != nullptr) p_->add_ref();
  }
  LineRef(LineRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  LineRef& operator=(const LineRef& o) noexcept {
    LineRef(o).swap(*this);
    return *this;
  }
  LineRef& operator=(LineRef&& o) noexcept {
    LineRef(std::move(o)).swap(*this);
    return *this;
  }
  ~LineRef() {
    if (p_ != nullptr) p_->release();
  }
  void swap(LineRef& o) noexcept { std::swap(p_, o.p_); }

  LogLine* get() const { return p_; }
  LogLine* operator->() const { return p_; }
  LogLine& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const LineRef& o) const { return p_ == o.p_; }

 private:
  friend LineRef make_log_line(LineParts parts, LineArena* arena);
  explicit LineRef(LogLine* p) : p_(p) {}
  LogLine* p_ = nullptr;
};

// [SECTION] Making lines and their fields

// Builds a line in one allocation; `content` is strip_ansi(raw) and shares raw's bytes
// when stripping removes nothing. With an arena the memory comes from its chunks (and
// goes back to the system when the chunk's last line goes), else from the heap.
LineRef make_log_line(LineParts parts, LineArena* arena = nullptr);

// The text of one custom field: a string as it is, null/true/false/numbers and arrays
// or objects as compact JSON; none when the field is missing or the fields are not an
// object.
std::optional<std::string> custom_field_text(const LogLine& line, std::string_view key);

// Sets one member (replacing an earlier value); nothing changes when the fields are not
// an object.
void insert_custom_field(LogLine& line, std::string_view key, FieldValue value);
// Several members at once, in one copy of the fields; gives the fields the line holds
// after the call.
CustomFields insert_custom_fields(LogLine& line,
                                  std::vector<std::pair<std::string, FieldValue>> members);

// The line's colour runs for the theme, parsed on first use and cached. The list is
// immutable and shared: the caller draws it without holding any lock.
std::shared_ptr<const std::vector<AnsiSegment>> ansi_segments_cached(LogLine& line, bool dark);

}  // namespace quorvil
