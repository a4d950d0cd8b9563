// Index: Writer, Reader, Type of a lead byte, Reader scalars, Containers, Skip.
#include "core/msgpack.h"

#include <fmt/format.h>

namespace quorvil {

// [SECTION] Writer

void MsgpackWriter::be(std::uint64_t value, int bytes) {
  // The most significant byte goes first, as MessagePack requires on any host: be(0x1234, 2)
  // appends 0x12, then 0x34. Bits above the given width are dropped, so the caller must pick a
  // width that holds the value.
  for (int i = bytes - 1; i >= 0; --i) out_ += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Tries the forms from short to long, so the first that fits is the shortest. A zero fix_base or
// op8 means the type lacks that form: an array of 16 passes over both and gets the 16-bit form. A
// length beyond 32 bits appends no header and only clears ok_.
void MsgpackWriter::header(std::size_t length, std::uint8_t fix_base, std::size_t fix_max,
                           std::uint8_t op8, std::uint8_t op16, std::uint8_t op32) {
  if (fix_base != 0 && length <= fix_max) {
    // The low bits of the base are clear, so the length fits in by OR: a str of 5 bytes gets 0xa0
    // | 5 = 0xa5.
    out_ += static_cast<char>(fix_base | length);
  } else if (op8 != 0 && length <= 0xFF) {
    out_ += static_cast<char>(op8);
    be(length, 1);
  } else if (length <= 0xFFFF) {
    out_ += static_cast<char>(op16);
    be(length, 2);
  } else if (length <= 0xFFFFFFFFu) {
    out_ += static_cast<char>(op32);
    be(length, 4);
  } else {
    ok_ = false;
  }
}

void MsgpackWriter::nil() {
  out_ += '\xc0';
}

void MsgpackWriter::boolean(bool value) {
  out_ += value ? '\xc3' : '\xc2';
}

// Up to 0x7F the value is its own lead byte. 200 becomes 0xcc 0xc8, and 256 becomes 0xcd 0x01
// 0x00.
void MsgpackWriter::uint(std::uint64_t value) {
  if (value <= 0x7F) {
    out_ += static_cast<char>(value);
  } else if (value <= 0xFF) {
    out_ += '\xcc';
    be(value, 1);
  } else if (value <= 0xFFFF) {
    out_ += '\xcd';
    be(value, 2);
  } else if (value <= 0xFFFFFFFFu) {
    out_ += '\xce';
    be(value, 4);
  } else {
    out_ += '\xcf';
    be(value, 8);
  }
}

void MsgpackWriter::str(std::string_view text) {
  header(text.size(), 0xa0, 31, 0xd9, 0xda, 0xdb);
  out_ += text;
}

void MsgpackWriter::bin(std::string_view bytes) {
  // bin has no fix form: bin 8 serves from length 0.
  header(bytes.size(), 0, 0, 0xc4, 0xc5, 0xc6);
  out_ += bytes;
}

void MsgpackWriter::array(std::size_t count) {
  header(count, 0x90, 15, 0, 0xdc, 0xdd);
}

// The count is of entries, not values: after map(2) the caller must write four values, each key
// before its value. Nothing here checks that they follow.
void MsgpackWriter::map(std::size_t count) {
  header(count, 0x80, 15, 0, 0xde, 0xdf);
}

// [SECTION] Reader

const char* msgpack_type_name(MsgpackType type) {
  switch (type) {
    case MsgpackType::Nil:
      return "nil";
    case MsgpackType::Bool:
      return "boolean";
    case MsgpackType::Int:
      return "integer";
    case MsgpackType::Float:
      return "float";
    case MsgpackType::Str:
      return "str";
    case MsgpackType::Bin:
      return "bin";
    case MsgpackType::Array:
      return "array";
    case MsgpackType::Map:
      return "map";
    case MsgpackType::Ext:
      return "ext";
  }
  return "?";
}

// [SECTION] Type of a lead byte

namespace {

// The type of a value by its lead byte; false for 0xc1, which is never used.
bool type_of(std::uint8_t b, MsgpackType& t) {
  // The order of these tests matters, since each upper bound relies on the earlier ones having
  // taken the lower bytes: 0x85 is above 0x7f and not above 0x8f, so it is a map. Only 0xc0 to
  // 0xdf reach the switch.
  if (b <= 0x7f || b >= 0xe0)
    t = MsgpackType::Int;
  else if (b <= 0x8f)
    t = MsgpackType::Map;
  else if (b <= 0x9f)
    t = MsgpackType::Array;
  else if (b <= 0xbf)
    t = MsgpackType::Str;
  else
    switch (b) {
      case 0xc0:
        t = MsgpackType::Nil;
        break;
      case 0xc2:
      case 0xc3:
        t = MsgpackType::Bool;
        break;
      case 0xc4:
      case 0xc5:
      case 0xc6:
        t = MsgpackType::Bin;
        break;
      case 0xc7:
      case 0xc8:
      case 0xc9:
      case 0xd4:
      case 0xd5:
      case 0xd6:
      case 0xd7:
      case 0xd8:
        t = MsgpackType::Ext;
        break;
      case 0xca:
      case 0xcb:
        t = MsgpackType::Float;
        break;
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf:
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3:
        t = MsgpackType::Int;
        break;
      case 0xd9:
      case 0xda:
      case 0xdb:
        t = MsgpackType::Str;
        break;
      case 0xdc:
      case 0xdd:
        t = MsgpackType::Array;
        break;
      case 0xde:
      case 0xdf:
        t = MsgpackType::Map;
        break;
      default:
        return false;
    }
  return true;
}

}  // namespace

// [SECTION] Reader scalars

Error MsgpackReader::fail(std::string_view what) const {
  // The offset is pos_ at the time of the call, so a reader that has moved past the lead byte must
  // rewind first for the error to name the start of the value.
  return Error(fmt::format("{} at byte {}", what, pos_));
}

Error MsgpackReader::expected(std::string_view what) const {
  // Asking peek() first lets the end of input or an invalid lead byte be reported as such, not as
  // a wrong type.
  auto t = peek();
  if (!t) return t.error();
  return fail(fmt::format("expected {}, found {}", what, msgpack_type_name(*t)));
}

bool MsgpackReader::take(std::size_t n, std::string_view& out) {
  // pos_ never passes the size, so the subtraction cannot wrap, whereas pos_ + n could for a huge
  // n. On failure nothing is consumed.
  if (bytes_.size() - pos_ < n) return false;
  out = bytes_.substr(pos_, n);
  pos_ += n;
  return true;
}

bool MsgpackReader::read_be(int bytes, std::uint64_t& out) {
  std::string_view b;
  if (!take(static_cast<std::size_t>(bytes), b)) return false;
  out = 0;
  // Reading as unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits. 0x01 0x00 gives 1 << 8 | 0 = 256.
  for (unsigned char c : b) out = out << 8 | c;
  return true;
}

Result<MsgpackType> MsgpackReader::peek() const {
  if (at_end()) return fail("unexpected end of input");
  MsgpackType t{};
  if (!type_of(static_cast<std::uint8_t>(bytes_[pos_]), t)) return fail("invalid byte 0xc1");
  return t;
}

Result<void> MsgpackReader::read_nil() {
  // Both sides are char, so the comparison holds whether char is signed or not; against the plain
  // number 0xc0 it would fail where char is signed.
  if (at_end() || bytes_[pos_] != '\xc0') return expected("nil");
  ++pos_;
  return {};
}

Result<bool> MsgpackReader::read_bool() {
  if (at_end() || (bytes_[pos_] != '\xc2' && bytes_[pos_] != '\xc3')) return expected("a boolean");
  return bytes_[pos_++] == '\xc3';
}

Result<std::uint64_t> MsgpackReader::read_uint() {
  if (at_end()) return fail("unexpected end of input");
  // Kept so that a failure after the lead byte can put the position back: a failed read consumes
  // nothing.
  const std::size_t start = pos_;
  const auto b = static_cast<std::uint8_t>(bytes_[pos_]);
  if (b <= 0x7f) {
    ++pos_;
    return std::uint64_t{b};
  }
  // Tested before the switch because this byte also counts as an Int: expected() would say
  // "expected an integer, found integer".
  if (b >= 0xe0) return fail("negative integer where an unsigned one belongs");
  int width = 0;
  bool is_signed = false;
  switch (b) {
    case 0xcc:
      width = 1;
      break;
    case 0xcd:
      width = 2;
      break;
    case 0xce:
      width = 4;
      break;
    case 0xcf:
      width = 8;
      break;
    case 0xd0:
      width = 1;
      is_signed = true;
      break;
    case 0xd1:
      width = 2;
      is_signed = true;
      break;
    case 0xd2:
      width = 4;
      is_signed = true;
      break;
    case 0xd3:
      width = 8;
      is_signed = true;
      break;
    default:
      return expected("an integer");
  }
  ++pos_;
  std::uint64_t v = 0;
  if (!read_be(width, v)) {
    pos_ = start;
    return fail("truncated integer");
  }
  // read_be() does not sign-extend, so the sign is the top bit of the width read: 0xd0 0xff gives
  // 255, and 255 >> 7 is 1, a negative value. 0xd0 0x05 passes as 5.
  if (is_signed && (v >> (8 * width - 1)) != 0) {
    pos_ = start;
    return fail("negative integer where an unsigned one belongs");
  }
  return v;
}

// Shared by str and bin. op8 is the first of three consecutive lead bytes, for lengths of 8, 16
// and 32 bits. The result is a view into the reader's input, not a copy, so it lasts only as long
// as those bytes.
Result<std::string_view> MsgpackReader::bytes_of(std::uint8_t op8, std::uint8_t fix_base,
                                                 std::uint8_t fix_max, bool is_str,
                                                 std::string_view what) {
  if (at_end()) return fail("unexpected end of input");
  const std::size_t start = pos_;
  const auto b = static_cast<std::uint8_t>(bytes_[pos_]);
  std::uint64_t length = 0;
  // Without is_str, bin's range of 0 to 0 would match the byte 0x00, which is the integer zero.
  if (is_str && b >= fix_base && b <= fix_max) {
    ++pos_;
    length = b & 0x1f;
  } else if (b == op8 || b == op8 + 1 || b == op8 + 2) {
    ++pos_;
    // The distance from op8 gives the size of the length field: for str, 0xd9 reads 1 byte, 0xda 2
    // and 0xdb 4.
    if (!read_be(1 << (b - op8), length)) {
      pos_ = start;
      return fail("truncated length");
    }
  } else {
    return expected(what);
  }
  std::string_view out;
  if (!take(length, out)) {
    pos_ = start;
    return fail(fmt::format("{} of {} bytes runs past the end", what, length));
  }
  return out;
}

Result<std::string_view> MsgpackReader::read_str() {
  return bytes_of(0xd9, 0xa0, 0xbf, true, "a str");
}

Result<std::string_view> MsgpackReader::read_bin() {
  return bytes_of(0xc4, 0, 0, false, "a bin");
}

// [SECTION] Containers

Result<std::uint32_t> MsgpackReader::container(bool map) {
  if (at_end()) return fail("unexpected end of input");
  const std::size_t start = pos_;
  const auto b = static_cast<std::uint8_t>(bytes_[pos_]);
  const std::uint8_t fix = map ? 0x80 : 0x90;
  const std::uint8_t op16 = map ? 0xde : 0xdc;
  // 64 bits wide, so doubling a map's count of up to 2^32 - 1 in the check below cannot overflow.
  std::uint64_t count = 0;
  if (b >= fix && b <= fix + 15) {
    ++pos_;
    count = b & 0x0f;
  } else if (b == op16 || b == op16 + 1) {
    ++pos_;
    if (!read_be(b == op16 ? 2 : 4, count)) {
      pos_ = start;
      return fail("truncated length");
    }
  } else {
    return expected(map ? "a map" : "an array");
  }
  // Every element takes at least one byte: a count beyond what is left cannot
  // be honest, and refusing it here keeps callers from reserving for it.
  if (count * (map ? 2 : 1) > bytes_.size() - pos_) {
    // For example, the map header 0x82 needs at least 2 * 2 = 4 more bytes, so it is refused when
    // 3 are left.
    pos_ = start;
    return fail(fmt::format("{} of {} entries runs past the end", map ? "map" : "array", count));
  }
  // Checked before the level is opened, so a refused container needs no leave(). This limit also
  // bounds the recursion of skip().
  if (depth_ + 1 > max_depth_) {
    pos_ = start;
    return fail(fmt::format("nesting deeper than {} levels", max_depth_));
  }
  // An empty container opens a level too, so leave() is due after every success, even for a count
  // of 0.
  ++depth_;
  return static_cast<std::uint32_t>(count);
}

Result<std::uint32_t> MsgpackReader::read_array() {
  return container(false);
}

Result<std::uint32_t> MsgpackReader::read_map() {
  return container(true);
}

void MsgpackReader::leave() {
  // A leave() too many is ignored; the unsigned depth would otherwise wrap and make the next
  // container look too deep.
  if (depth_ > 0) --depth_;
}

// [SECTION] Skip

Result<void> MsgpackReader::skip() {
  auto t = peek();
  if (!t) return t.error();
  const std::size_t start = pos_;
  const auto b = static_cast<std::uint8_t>(bytes_[pos_]);
  switch (*t) {
    case MsgpackType::Nil:
    case MsgpackType::Bool:
      ++pos_;
      return {};
    case MsgpackType::Int: {
      if (b >= 0xe0) {
        ++pos_;
        return {};
      }
      // Signed forms with negative values are fine to step over: read the
      // width directly instead of through read_uint.
      if (b >= 0xd0 && b <= 0xd3) {
        std::string_view ignored;
        ++pos_;
        // The width doubles with each lead byte: 0xd0 skips 1 byte, 0xd2 skips 4 and 0xd3 skips 8.
        if (!take(std::size_t{1} << (b - 0xd0), ignored)) {
          pos_ = start;
          return fail("truncated integer");
        }
        return {};
      }
      // Only the positive fixint and the unsigned forms get here, so read_uint() cannot refuse the
      // value as negative.
      auto v = read_uint();
      if (!v) return v.error();
      return {};
    }
    case MsgpackType::Float: {
      std::string_view ignored;
      ++pos_;
      if (!take(b == 0xca ? 4 : 8, ignored)) {
        pos_ = start;
        return fail("truncated float");
      }
      return {};
    }
    case MsgpackType::Str: {
      auto s = read_str();
      if (!s) return s.error();
      return {};
    }
    case MsgpackType::Bin: {
      auto s = read_bin();
      if (!s) return s.error();
      return {};
    }
    case MsgpackType::Ext: {
      ++pos_;
      std::uint64_t length = 0;
      // The fixed sizes are powers of two held in the lead byte: 0xd4 means 1 data byte, 0xd6
      // means 4 and 0xd8 means 16. The other forms, from 0xc7, carry a length field of 1, 2 or 4
      // bytes.
      if (b >= 0xd4 && b <= 0xd8) {
        length = std::uint64_t{1} << (b - 0xd4);
      } else if (!read_be(1 << (b - 0xc7), length)) {
        pos_ = start;
        return fail("truncated length");
      }
      std::string_view ignored;
      if (!take(length + 1, ignored)) {  // the type byte, then the data
        pos_ = start;
        return fail("ext value runs past the end");
      }
      return {};
    }
    case MsgpackType::Array:
    case MsgpackType::Map: {
      const bool map = *t == MsgpackType::Map;
      auto n = container(map);
      if (!n) return n.error();
      // A map entry is two values, so a map of 3 entries takes 6 calls.
      const std::uint64_t items = std::uint64_t{*n} * (map ? 2 : 1);
      for (std::uint64_t i = 0; i < items; ++i) {
        auto r = skip();
        if (!r) return r;
      }
      // Closes the level container() opened, so a successful skip leaves the depth as it was.
      leave();
      return {};
    }
  }
  return fail("unknown value");
}

}  // namespace quorvil
