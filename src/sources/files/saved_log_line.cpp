// Index: Timestamps, Writing fields and lines, Splitting and parsing lines.
#include "sources/files/saved_log_line.h"

#include <algorithm>
#include <array>

#include "core/logging.h"
#include "model/timestamp_text.h"

namespace quorvil {
namespace {

// [SECTION] Timestamps

constexpr const char* kReaderLog = "quorvil::kube_svc";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The relaxed form, rewritten into RFC 3339 so that one parser checks every
// field's range (and the leap second) for both forms.
std::optional<DateTime> parse_relaxed(std::string_view s) {
  constexpr std::size_t kDateSize = 10;  // YYYY-MM-DD
  if (s.size() < kDateSize) return std::nullopt;
  std::size_t pos = kDateSize;
  const std::size_t blanks_start = pos;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  bool separated = pos > blanks_start;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't')) {
    ++pos;
    separated = true;
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  if (!separated) return std::nullopt;
  const std::size_t time_start = pos;
  while (pos < s.size() && ((s[pos] >= '0' && s[pos] <= '9') || s[pos] == ':' || s[pos] == '.')) {
    ++pos;
  }
  const std::string_view time = s.substr(time_start, pos - time_start);
  while (pos < s.size() && s[pos] == ' ') ++pos;
  std::string_view zone = s.substr(pos);
  if (equals_ignoring_case(zone, "UTC")) zone = "Z";
  // Written on the stack when it fits, as it does for any time a file holds.
  std::array<char, 64> stack;
  std::string heap;
  const std::size_t size = kDateSize + 1 + time.size() + zone.size();
  char* strict = stack.data();
  if (size > stack.size()) {
    heap.resize(size);
    strict = heap.data();
  }
  char* at = std::copy_n(s.data(), kDateSize, strict);
  *at++ = 'T';
  at = std::copy(time.begin(), time.end(), at);
  std::copy(zone.begin(), zone.end(), at);
  return parse_rfc3339(std::string_view(strict, size));
}

}  // namespace

std::string saved_timestamp_text(const DateTime& time) {
  return timestamp_text(time);
}

std::optional<DateTime> parse_saved_timestamp(std::string_view text) {
  if (auto strict = parse_rfc3339(text)) return strict;
  return parse_relaxed(text);
}

// [SECTION] Writing fields and lines

void append_field_text(std::string& out, const LogLine& line, const SavedColumnMetadata& column) {
  switch (column.ty.kind()) {
    case LogColumn::Kind::Timestamp:
      if (auto t = line.timestamp()) out += saved_timestamp_text(*t);
      break;
    case LogColumn::Kind::Content:
      out += line.raw();
      break;
    case LogColumn::Kind::Custom:
      if (auto text = custom_field_text(line, column.ty.key())) {
        out += *text;
      } else if (column.is_default) {
        out += line.raw();
      }
      break;
    case LogColumn::Kind::Line:
    case LogColumn::Kind::Matches:
    case LogColumn::Kind::Actions:
      break;
  }
}

void append_body_line(std::string& out, const LogLine& line,
                      std::span<const SavedColumnMetadata> columns, std::string_view separator) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += separator;
    append_field_text(out, line, columns[i]);
  }
  out += '\n';
}

// [SECTION] Splitting and parsing lines

BodyLineParser::BodyLineParser(std::optional<std::vector<SavedColumnMetadata>> columns,
                               std::string separator)
    : columns_(std::move(columns)), separator_(std::move(separator)) {
  whole_line_content_ =
      columns_ && columns_->size() == 1 && columns_->front().ty.kind() == LogColumn::Kind::Content;
}

namespace {

// The longest text a timestamp field is looked for in. Written timestamps take
// under 40 bytes; the bound keeps a line of many separators from being parsed
// over and over.
constexpr std::size_t kMaxTimestampFieldBytes = 64;

// Walks a body line field by field. Field i is the text up to the next
// separator, except where a field is known by its form or takes the rest.
class FieldCursor {
 public:
  FieldCursor(std::string_view text, std::string_view separator)
      : text_(text), separator_(separator) {}

  // Whether another field exists: k separators make k + 1 fields.
  bool has_field() const { return more_; }

  // The text up to the next separator; the separator is consumed.
  std::string_view field() { return take_until(next_separator(pos_)); }

  // The rest of the line, separators included: nothing follows.
  std::string_view rest() { return take_until(std::string_view::npos); }

  // A timestamp field, which in the written form holds spaces and so may hold
  // the separator: the shortest text that parses, ending at a separator or at
  // the end of the line. An empty field is no timestamp; when nothing parses,
  // the field is the text up to the next separator and `parsed` stays empty.
  std::string_view timestamp_field(std::optional<DateTime>& parsed) {
    const std::size_t end = next_separator(pos_);
    const std::string_view first = text_.substr(pos_, end_of(end) - pos_);
    if (first.empty() || (parsed = parse_saved_timestamp(first))) return take_until(end);
    for (std::size_t at = end; at != std::string_view::npos;) {
      at = next_separator(at + separator_.size());
      const std::size_t stop = end_of(at);
      if (stop - pos_ > kMaxTimestampFieldBytes) break;
      if ((parsed = parse_saved_timestamp(text_.substr(pos_, stop - pos_)))) return take_until(at);
    }
    return take_until(end);
  }

 private:
  std::size_t next_separator(std::size_t from) const {
    return separator_.empty() ? std::string_view::npos : text_.find(separator_, from);
  }
  std::size_t end_of(std::size_t separator_at) const {
    return separator_at == std::string_view::npos ? text_.size() : separator_at;
  }
  std::string_view take_until(std::size_t separator_at) {
    const std::size_t end = end_of(separator_at);
    const std::string_view out = text_.substr(pos_, end - pos_);
    if (separator_at == std::string_view::npos) {
      pos_ = text_.size();
      more_ = false;
    } else {
      pos_ = separator_at + separator_.size();
    }
    return out;
  }

  std::string_view text_;
  std::string_view separator_;
  std::size_t pos_ = 0;
  bool more_ = true;
};

}  // namespace

IncomingLine BodyLineParser::parse(std::string line) const {
  IncomingLine out;
  const std::string_view text = parse_fields(line, out);
  // The text is cut out of the line in place: no second copy of it.
  const std::size_t offset = text.empty() ? 0 : static_cast<std::size_t>(text.data() - line.data());
  const std::size_t size = text.size();
  line.resize(offset + size);
  line.erase(0, offset);
  out.text = std::move(line);
  return out;
}

IncomingLine BodyLineParser::parse(std::shared_ptr<const std::string> block,
                                   std::string_view line) const {
  IncomingLine out;
  out.piece = parse_fields(line, out);
  out.block = std::move(block);
  return out;
}

std::string_view BodyLineParser::parse_fields(std::string_view line, IncomingLine& out) const {
  if (!columns_) return line;
  if (whole_line_content_) {
    out.extra = CustomFields();
    return line;
  }
  FieldCursor cursor(line, separator_);
  std::string_view content;
  refs_.clear();
  fresh_.clear();
  if (interners_.size() != columns_->size()) interners_.resize(columns_->size());
  const auto& columns = *columns_;
  fresh_.reserve(columns.size());  // refs_ points into it
  for (std::size_t i = 0; i < columns.size() && cursor.has_field(); ++i) {
    // The column of the line text (`Content`, or a default column, which
    // carries the text in files without `Content`) takes the rest of the line
    // when it is the last: no field follows that a separator inside the text
    // could belong to.
    const bool last = i + 1 == columns.size();
    switch (columns[i].ty.kind()) {
      case LogColumn::Kind::Timestamp: {
        std::optional<DateTime> parsed;
        const std::string_view f = cursor.timestamp_field(parsed);
        if (parsed) {
          out.timestamp = *parsed;
        } else if (!f.empty()) {  // empty: the writer's form of "no timestamp"
          QLOG_WARN(kReaderLog, "Failed to parse timestamp: {}", f);
        }
        break;
      }
      case LogColumn::Kind::Content:
        content = last ? cursor.rest() : cursor.field();
        break;
      case LogColumn::Kind::Custom: {
        const std::string_view f = last && columns[i].is_default ? cursor.rest() : cursor.field();
        if (!f.empty()) {
          const FieldValue* value = interners_[i].find_or_add(f);
          if (value == nullptr) value = &fresh_.emplace_back(FieldValue::string(f));
          refs_.emplace_back(columns[i].ty.key(), value);
        }
        break;
      }
      case LogColumn::Kind::Line:
      case LogColumn::Kind::Matches:
      case LogColumn::Kind::Actions:
        cursor.field();
        break;
    }
  }
  out.extra = field_sets_.from_refs(refs_);
  return content;
}

}  // namespace quorvil
