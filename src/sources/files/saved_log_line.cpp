// Index: timestamps, writing fields and lines, splitting and parsing lines.
#include "sources/files/saved_log_line.h"

#include "core/logging.h"
#include "model/timestamp_text.h"

namespace quorvil {
namespace {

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
  std::string strict;
  strict.reserve(kDateSize + 1 + time.size() + zone.size());
  strict.append(s.substr(0, kDateSize)).append("T").append(time).append(zone);
  return parse_rfc3339(strict);
}

}  // namespace

std::string saved_timestamp_text(const DateTime& time) {
  return timestamp_text(time);
}

std::optional<DateTime> parse_saved_timestamp(std::string_view text) {
  if (auto strict = parse_rfc3339(text)) return strict;
  return parse_relaxed(text);
}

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

BodyLineParser::BodyLineParser(std::optional<std::vector<SavedColumnMetadata>> columns,
                               std::string separator)
    : columns_(std::move(columns)), separator_(std::move(separator)) {
  whole_line_content_ =
      columns_ && columns_->size() == 1 && columns_->front().ty.kind() == LogColumn::Kind::Content;
}

IncomingLine BodyLineParser::parse(std::string line) const {
  IncomingLine out;
  if (!columns_) {
    out.text = std::move(line);
    return out;
  }
  if (whole_line_content_) {
    out.text = std::move(line);
    out.extra = CustomFields();
    return out;
  }
  const std::string_view text = line;
  // Start offsets of the pieces; piece i runs to the next separator.
  std::vector<std::size_t> starts{0};
  if (!separator_.empty()) {
    for (std::size_t at = text.find(separator_); at != std::string_view::npos;
         at = text.find(separator_, at + separator_.size())) {
      starts.push_back(at + separator_.size());
    }
  }
  auto piece = [&](std::size_t i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - separator_.size() : text.size();
    return text.substr(starts[i], end - starts[i]);
  };

  std::string content;
  std::vector<std::pair<std::string, FieldValue>> fields;
  const auto& columns = *columns_;
  for (std::size_t i = 0; i < columns.size() && i < starts.size(); ++i) {
    switch (columns[i].ty.kind()) {
      case LogColumn::Kind::Timestamp: {
        const std::string_view p = piece(i);
        if (p.empty()) break;  // the writer's form of "no timestamp"
        if (auto t = parse_saved_timestamp(p)) {
          out.timestamp = *t;
        } else {
          QLOG_WARN(kReaderLog, "Failed to parse timestamp: {}", p);
        }
        break;
      }
      case LogColumn::Kind::Content:
        content =
            i + 1 == columns.size() ? std::string(text.substr(starts[i])) : std::string(piece(i));
        break;
      case LogColumn::Kind::Custom: {
        const std::string_view p = piece(i);
        if (!p.empty()) fields.emplace_back(columns[i].ty.key(), FieldValue::string(p));
        break;
      }
      case LogColumn::Kind::Line:
      case LogColumn::Kind::Matches:
      case LogColumn::Kind::Actions:
        break;
    }
  }
  out.text = std::move(content);
  out.extra = CustomFields::from_members(std::move(fields));
  return out;
}

}  // namespace quorvil
