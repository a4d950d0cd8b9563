// Index: highlight cache, life of a line, field access, building a line, custom-field
// operations, colour-segment cache.
#include "model/log_line.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/line_positions.h"

namespace quorvil {

// ---------------------------------------------------------------------------------------
// HighlightCache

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

// ---------------------------------------------------------------------------------------
// Life of a line

LogLine::~LogLine() {
  if (LinePositions* p = positions_.load(std::memory_order_relaxed)) p->release();
}

void LogLine::release() const {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    auto* self = const_cast<LogLine*>(this);
    self->~LogLine();
    ::operator delete(static_cast<void*>(self));
  }
}

const SearchRefs& LogLine::empty_searches() {
  static const SearchRefs kEmpty;
  return kEmpty;
}

// ---------------------------------------------------------------------------------------
// Field access

std::optional<DateTime> LogLine::timestamp() const {
  if ((flags_ & kHasTimestamp) == 0) return std::nullopt;
  if ((flags_ & kTimestampFromKey) != 0) return DateTime::from_unix_nanos(key_);
  DateTime t;
  std::memcpy(&t, trailing(), sizeof t);
  return t;
}

std::string_view LogLine::content() const {
  if ((flags_ & kContentShared) != 0) return raw();
  return std::string_view(text_begin() + raw_size_, content_size_);
}

AllPos LogLine::index() const {
  const LinePositions* p = positions_.load(std::memory_order_acquire);
  if (p == nullptr) return AllPos(0);
  return AllPos(p->resolve(slot_));
}

SearchRefs LogLine::searches() const {
  ReadGuard g(searches_lock_);
  return searches_ ? *searches_ : SearchRefs{};
}

bool LogLine::has_searches() const {
  ReadGuard g(searches_lock_);
  return searches_ != nullptr && !searches_->empty();
}

CustomFields LogLine::custom_fields() const {
  ReadGuard g(fields_lock_);
  return custom_fields_;
}

void LogLine::set_custom_fields(CustomFields fields) {
  {
    WriteGuard g(fields_lock_);
    std::swap(custom_fields_, fields);
  }
  // The old fields are released here, outside the lock.
}

bool LogLine::replace_custom_fields(const CustomFields& expected, CustomFields next) {
  {
    WriteGuard g(fields_lock_);
    if (!custom_fields_.shares_storage_with(expected)) return false;
    std::swap(custom_fields_, next);
  }
  return true;
}

std::optional<HighlightList> LogLine::cached_highlights(std::string_view key) const {
  ReadGuard g(highlights_lock_);
  if (!highlights_) return std::nullopt;
  const HighlightList* list = highlights_->find(key);
  return list ? std::optional<HighlightList>(*list) : std::nullopt;
}

void LogLine::reset_highlights() {
  std::unique_ptr<HighlightCache> old;
  WriteGuard g(highlights_lock_);
  old = std::move(highlights_);
}

void LogLine::store_highlights(std::string_view key, HighlightList list) {
  WriteGuard g(highlights_lock_);
  if (!highlights_) highlights_ = std::make_unique<HighlightCache>();
  highlights_->set(key, std::move(list));
}

// ---------------------------------------------------------------------------------------
// Building a line

LineRef make_log_line(LineParts parts) {
  const std::string_view raw = parts.raw;
  std::string stripped;
  bool shared = true;
  if (raw.find('\x1b') != std::string_view::npos) {
    stripped = strip_ansi(raw);
    // Stripping only removes bytes: the same length means nothing was removed.
    shared = stripped.size() == raw.size();
  }
  uint8_t flags = 0;
  if (parts.timestamp_ns) flags |= LogLine::kHasKey;
  bool store_time = false;
  if (parts.timestamp) {
    flags |= LogLine::kHasTimestamp;
    // Most display times are exactly their key; only the others need bytes of their own.
    if (parts.timestamp_ns && parts.timestamp->unix_nanos() == parts.timestamp_ns) {
      flags |= LogLine::kTimestampFromKey;
    } else {
      store_time = true;
    }
  }
  if (shared) flags |= LogLine::kContentShared;

  const std::size_t extra =
      (store_time ? sizeof(DateTime) : 0) + raw.size() + (shared ? 0 : stripped.size());
  void* mem = ::operator new(sizeof(LogLine) + extra);
  auto* line = new (mem) LogLine();
  line->flags_ = flags;
  line->key_ = parts.timestamp_ns.value_or(0);
  line->line_id_ = parts.line_id;
  line->raw_size_ = raw.size();
  line->content_size_ = shared ? raw.size() : stripped.size();
  if (!parts.searches.empty()) {
    line->searches_ = std::make_unique<SearchRefs>(std::move(parts.searches));
  }
  line->custom_fields_ = std::move(parts.custom_fields);
  char* out = reinterpret_cast<char*>(line + 1);
  if (store_time) {
    std::memcpy(out, &*parts.timestamp, sizeof(DateTime));
    out += sizeof(DateTime);
  }
  if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
  if (!shared && !stripped.empty()) std::memcpy(out + raw.size(), stripped.data(), stripped.size());
  return LineRef(line);
}

// ---------------------------------------------------------------------------------------
// Custom fields

std::optional<std::string> custom_field_text(const LogLine& line, std::string_view key) {
  return line.custom_fields().text(key);
}

void insert_custom_field(LogLine& line, std::string_view key, FieldValue value) {
  std::vector<std::pair<std::string, FieldValue>> one;
  one.emplace_back(std::string(key), std::move(value));
  insert_custom_fields(line, std::move(one));
}

void insert_custom_fields(LogLine& line, std::vector<std::pair<std::string, FieldValue>> members) {
  if (members.empty()) return;
  // The new fields are built outside the lock; should another writer have changed them
  // meanwhile, build again on top of its result.
  while (true) {
    const CustomFields before = line.custom_fields();
    if (!before.is_object()) return;
    if (line.replace_custom_fields(before, before.with(members))) return;
  }
}

// ---------------------------------------------------------------------------------------
// Colour segments

std::shared_ptr<const std::vector<AnsiSegment>> ansi_segments_cached(LogLine& line, bool dark) {
  {
    ReadGuard g(line.ansi_lock_);
    if (line.ansi_) {
      const auto& cached = dark ? line.ansi_->dark : line.ansi_->light;
      if (cached) return cached;
    }
  }
  auto parsed = std::make_shared<const std::vector<AnsiSegment>>(parse_ansi(line.raw(), dark));
  WriteGuard g(line.ansi_lock_);
  if (!line.ansi_) line.ansi_ = std::make_unique<LogLine::AnsiCache>();
  auto& slot = dark ? line.ansi_->dark : line.ansi_->light;
  slot = std::move(parsed);
  return slot;
}

}  // namespace quorvil
