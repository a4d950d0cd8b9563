// Index: HighlightCache, Life of a line, Field access, Building a line, Custom fields,
// Colour segments.
#include "model/log_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "model/line_positions.h"

namespace quorvil {

// [SECTION] HighlightCache

const HighlightList* HighlightCache::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& e, std::string_view k) { return e.first < k; });
  return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

void HighlightCache::set(std::string_view key, HighlightList list) {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& e, std::string_view k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(list);
  } else {
    entries_.emplace(it, std::string(key), std::move(list));
  }
}

// [SECTION] Life of a line

LogLine::~LogLine() {
  if (LinePositions* p = LinePositions::of_slot(slot_.load(std::memory_order_acquire))) {
    p->release();
  }
  const uintptr_t side = side_.load(std::memory_order_acquire);
  Extras* e = extras_in(side);
  if (e == nullptr) {
    CustomFields::adopt_storage(fields_in(side));  // released here
    return;
  }
  if ((bits_ & kExtrasInline) != 0) {
    e->~Extras();
  } else {
    delete e;
  }
}

namespace {

// The object behind `slot`, made when missing. Two threads may make it at once (the
// processor's searches, the UI's colour cache): the first one stays.
template <typename T>
T& made_once(std::atomic<T*>& slot) {
  T* current = slot.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto* fresh = new T;
  if (slot.compare_exchange_strong(current, fresh, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    return *fresh;
  }
  delete fresh;
  return *current;
}

}  // namespace

LogLine::Caches& LogLine::Extras::caches_made() {
  return made_once(caches);
}

LogLine::Extras& LogLine::extras() const {
  if (const Extras* e = extras_if_made()) return *const_cast<Extras*>(e);
  // The fields move into the side record: no writer of them may run meanwhile.
  auto fresh = std::make_unique<Extras>();
  WriteGuard g(fields_lock());
  const uintptr_t side = side_.load(std::memory_order_relaxed);
  if (Extras* made = extras_in(side)) return *made;
  fresh->custom_fields = fields_in(side);
  Extras* e = fresh.release();
  side_.store(reinterpret_cast<uintptr_t>(e) | kSideIsExtras, std::memory_order_release);
  return *e;
}

void LogLine::release() const {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    auto* self = const_cast<LogLine*>(this);
    const bool in_arena = (bits_ & kInArena) != 0;
    self->~LogLine();
    if (in_arena) {
      LineArena::release(self);
    } else {
      ::operator delete(static_cast<void*>(self));
    }
  }
}

// A million lines per tab: every byte of the record is a megabyte.
static_assert(sizeof(LogLine) <= 40);

namespace {

// The custom fields' locks, one per cache line so that threads working on nearby lines
// do not contend for one line of memory.
struct alignas(64) FieldsLock {
  CompactRwLock lock;
};
constexpr unsigned kFieldsLockBits = 10;
FieldsLock fields_locks[std::size_t{1} << kFieldsLockBits];

}  // namespace

CompactRwLock& LogLine::fields_lock() const {
  // Records lie next to each other in an arena: a multiplicative hash spreads them.
  const auto address = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(this));
  return fields_locks[(address * 0x9E3779B97F4A7C15ULL) >> (64 - kFieldsLockBits)].lock;
}

const SearchRefs& LogLine::empty_searches() {
  static const SearchRefs kEmpty;
  return kEmpty;
}

// [SECTION] Field access

std::optional<DateTime> LogLine::timestamp() const {
  if ((bits_ & kHasTimestamp) == 0) return std::nullopt;
  if ((bits_ & kTimestampFromKey) != 0) return DateTime::from_unix_nanos(key_);
  DateTime t;
  std::memcpy(&t, trailing(), sizeof t);
  return t;
}

std::string_view LogLine::content() const {
  if ((bits_ & kContentShared) != 0) return raw();
  uint32_t size = 0;
  std::memcpy(&size, text_begin() - sizeof size, sizeof size);
  return std::string_view(text_begin() + raw_size(), size);
}

AllPos LogLine::index() const {
  const LinePositions* p = LinePositions::of_slot(slot_.load(std::memory_order_acquire));
  if (p == nullptr) return AllPos(0);
  return AllPos(p->resolve(slot_));
}

SearchSet LogLine::search_set() const {
  const Extras* e = extras_if_made();
  if (e == nullptr) return nullptr;
  ReadGuard g(e->searches_lock);
  return e->searches;
}

SearchRefs LogLine::searches() const {
  SearchRefs out;
  read_searches([&](const SearchRefs& refs) { out = refs; });
  return out;
}

bool LogLine::has_searches() const {
  bool any = false;
  read_searches([&](const SearchRefs& refs) { any = !refs.empty(); });
  return any;
}

CustomFields LogLine::custom_fields() const {
  CustomFields out;
  {
    ReadGuard g(fields_lock());
    out = stored_fields_locked();
  }
  out.join_text(content().data());
  return out;
}

CustomFields LogLine::custom_fields_unshared() const {
  CustomFields out = stored_fields_locked();
  out.join_text(content().data());
  return out;
}

// A reference to the fields as stored, not yet joined to the text; the fields lock is
// held, or no other thread sees the line yet.
CustomFields LogLine::stored_fields_locked() const {
  const uintptr_t side = side_.load(std::memory_order_relaxed);
  const Extras* e = extras_in(side);
  return CustomFields::share_storage(e != nullptr ? e->custom_fields : fields_in(side));
}

void LogLine::set_custom_fields_unshared(CustomFields fields) {
  (void)swap_fields_locked(std::move(fields));
}

// Puts `fields` in place and hands back the fields it replaced; the fields lock is held,
// or no other thread sees the line yet.
CustomFields LogLine::swap_fields_locked(CustomFields fields) {
  // Pieces of another text would read the wrong bytes here.
  if (fields.has_cut_members() && fields.text_ != content().data()) fields = fields.detached();
  void* next = fields.release_storage();
  const uintptr_t side = side_.load(std::memory_order_relaxed);
  if (Extras* e = extras_in(side))
    return CustomFields::adopt_storage(std::exchange(e->custom_fields, next));
  side_.store(reinterpret_cast<uintptr_t>(next), std::memory_order_release);
  return CustomFields::adopt_storage(fields_in(side));
}

void LogLine::set_custom_fields(CustomFields fields) {
  CustomFields old;  // released after the lock
  WriteGuard g(fields_lock());
  old = swap_fields_locked(std::move(fields));
}

bool LogLine::replace_custom_fields(const CustomFields& expected, CustomFields next) {
  CustomFields old;  // released after the lock
  WriteGuard g(fields_lock());
  const uintptr_t side = side_.load(std::memory_order_relaxed);
  const Extras* e = extras_in(side);
  const bool same = (e != nullptr ? e->custom_fields : fields_in(side)) == expected.storage_word();
  if (!same) return false;
  old = swap_fields_locked(std::move(next));
  return true;
}

std::optional<HighlightList> LogLine::cached_highlights(std::string_view key) const {
  std::optional<HighlightList> out;
  read_highlights([&](const HighlightCache* cache) {
    const HighlightList* list = cache != nullptr ? cache->find(key) : nullptr;
    if (list != nullptr) out = *list;
  });
  return out;
}

void LogLine::reset_highlights() {
  Extras* e = extras_in(side_.load(std::memory_order_acquire));
  if (e == nullptr) return;
  Caches* c = e->caches.load(std::memory_order_acquire);
  if (c == nullptr) return;
  std::unique_ptr<HighlightCache> old;  // freed after the lock
  WriteGuard g(e->highlights_lock);
  old = std::move(c->highlights);
}

void LogLine::store_highlights(std::string_view key, HighlightList list) {
  Extras& e = extras();
  Caches& c = e.caches_made();
  WriteGuard g(e.highlights_lock);
  if (!c.highlights) c.highlights = std::make_unique<HighlightCache>();
  c.highlights->set(key, std::move(list));
}

// [SECTION] Building a line

LineRef make_log_line(LineParts parts, LineArena* arena) {
  const std::string_view raw = parts.raw;
  std::string stripped;
  bool shared = true;
  if (raw.find('\x1b') != std::string_view::npos) {
    stripped = strip_ansi(raw);
    // Stripping only removes bytes: the same length means nothing was removed.
    shared = stripped.size() == raw.size();
  }
  uint32_t bits = 0;
  if (parts.timestamp_ns) bits |= LogLine::kHasKey;
  bool store_time = false;
  if (parts.timestamp) {
    bits |= LogLine::kHasTimestamp;
    // Most display times are exactly their key; only the others need bytes of their own.
    if (parts.timestamp_ns && parts.timestamp->unix_nanos() == parts.timestamp_ns) {
      bits |= LogLine::kTimestampFromKey;
    } else {
      store_time = true;
    }
  }
  if (shared) bits |= LogLine::kContentShared;
  const bool big_raw = raw.size() > LogLine::kSizeMask;
  bits |= big_raw ? LogLine::kBigRaw : static_cast<uint32_t>(raw.size());

  // A line that matches a search when it is built has its side record behind it.
  static_assert(sizeof(LogLine::Extras) <= 48 && sizeof(LogLine::Extras) % alignof(LogLine) == 0);
  const bool extras_inline = parts.searches && !parts.searches->empty();
  if (extras_inline) bits |= LogLine::kExtrasInline;
  const std::size_t extra = (extras_inline ? sizeof(LogLine::Extras) : 0) +
                            (store_time ? sizeof(DateTime) : 0) + (big_raw ? sizeof(uint32_t) : 0) +
                            raw.size() + (shared ? 0 : sizeof(uint32_t) + stripped.size());
  void* mem = arena != nullptr ? arena->allocate(sizeof(LogLine) + extra) : nullptr;
  if (mem != nullptr) {
    bits |= LogLine::kInArena;
  } else {
    mem = ::operator new(sizeof(LogLine) + extra);
  }
  auto* line = new (mem) LogLine();
  line->bits_ = bits;
  line->key_ = parts.timestamp_ns.value_or(0);
  line->line_id_ = parts.line_id;
  if (extras_inline) {
    auto* extras = new (line + 1) LogLine::Extras;
    extras->searches = std::move(parts.searches);
    line->side_.store(reinterpret_cast<uintptr_t>(extras) | LogLine::kSideIsExtras,
                      std::memory_order_relaxed);
  }
  // No other thread sees the line yet: the lock is not needed. Pieces of another line's
  // text would not read here.
  (void)line->swap_fields_locked(parts.custom_fields.detached());
  char* out = const_cast<char*>(line->trailing());
  if (store_time) {
    std::memcpy(out, &*parts.timestamp, sizeof(DateTime));
    out += sizeof(DateTime);
  }
  if (big_raw) {
    const auto raw_size = static_cast<uint32_t>(raw.size());
    std::memcpy(out, &raw_size, sizeof raw_size);
    out += sizeof raw_size;
  }
  if (!shared) {
    const auto content_size = static_cast<uint32_t>(stripped.size());
    std::memcpy(out, &content_size, sizeof content_size);
    out += sizeof content_size;
  }
  if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
  if (!shared && !stripped.empty()) std::memcpy(out + raw.size(), stripped.data(), stripped.size());
  return LineRef(line);
}

// [SECTION] Custom fields

std::optional<std::string> custom_field_text(const LogLine& line, std::string_view key) {
  return line.custom_fields().text(key);
}

void insert_custom_field(LogLine& line, std::string_view key, FieldValue value) {
  std::vector<std::pair<std::string, FieldValue>> one;
  one.emplace_back(std::string(key), std::move(value));
  insert_custom_fields(line, std::move(one));
}

CustomFields insert_custom_fields(LogLine& line,
                                  std::vector<std::pair<std::string, FieldValue>> members) {
  // The new fields are built outside the lock; should another writer have changed them
  // meanwhile, build again on top of its result.
  while (true) {
    CustomFields before = line.custom_fields();
    if (members.empty() || !before.is_object()) return before;
    CustomFields next = before.with(members);
    if (line.replace_custom_fields(before, next)) return next;
  }
}

// [SECTION] Colour segments

std::shared_ptr<const std::vector<AnsiSegment>> ansi_segments_cached(LogLine& line, bool dark) {
  LogLine::Extras& e = line.extras();
  LogLine::AnsiCache& ansi = e.caches_made().ansi;
  {
    ReadGuard g(e.ansi_lock);
    const auto& cached = dark ? ansi.dark : ansi.light;
    if (cached) return cached;
  }
  auto parsed = std::make_shared<const std::vector<AnsiSegment>>(parse_ansi(line.raw(), dark));
  WriteGuard g(e.ansi_lock);
  auto& slot = dark ? ansi.dark : ansi.light;
  slot = std::move(parsed);
  return slot;
}

}  // namespace quorvil
