// MessagePack, the parts our files use: a writer that always picks the
// shortest form, and a strict, bounded reader.
//
// Written by hand because Debian's msgpack-cxx cannot be built against our
// Boost; the subset is small (no floats or extension types are written, and
// the reader only steps over them). nlohmann-json writes the same bytes, but
// its reader maps MessagePack onto JSON, whose map keys are texts: it stops
// at a map keyed by anything else, so it cannot step over every value that a
// record in map form may carry under a key it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvil {

class MsgpackWriter {
 public:
  void nil();
  void boolean(bool value);
  // positive fixint, uint 8, 16, 32 or 64, whichever is shortest
  void uint(std::uint64_t value);
  // fixstr, str 8, 16 or 32; the bytes are written as given
  void str(std::string_view text);
  // bin 8, 16 or 32
  void bin(std::string_view bytes);
  // fixarray, array 16 or 32 / fixmap, map 16 or 32; the elements follow
  void array(std::size_t count);
  void map(std::size_t count);

  // False once a length did not fit 32 bits; the bytes are then unusable.
  bool ok() const { return ok_; }
  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void header(std::size_t length, std::uint8_t fix_base, std::size_t fix_max, std::uint8_t op8,
              std::uint8_t op16, std::uint8_t op32);
  void be(std::uint64_t value, int bytes);

  std::string out_;
  bool ok_ = true;
};

enum class MsgpackType { Nil, Bool, Int, Float, Str, Bin, Array, Map, Ext };

const char* msgpack_type_name(MsgpackType type);

// Reads values in order from a byte string. Every call checks the bytes it
// needs against what is left, so truncated or hostile input gives an error,
// never a read past the end or a huge allocation. Errors name the byte offset.
class MsgpackReader {
 public:
  static constexpr std::size_t kDefaultMaxDepth = 1024;

  explicit MsgpackReader(std::string_view bytes, std::size_t max_depth = kDefaultMaxDepth)
      : bytes_(bytes), max_depth_(max_depth) {}
  // The reader keeps a view of the bytes: a temporary string would vanish under it.
  MsgpackReader(std::string&&, std::size_t = kDefaultMaxDepth) = delete;

  std::size_t offset() const { return pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t depth() const { return depth_; }

  // The kind of the next value; nothing is consumed.
  Result<MsgpackType> peek() const;

  Result<void> read_nil();
  Result<bool> read_bool();
  // Any integer form whose value is not negative.
  Result<std::uint64_t> read_uint();
  // Any str form; the bytes are not checked for UTF-8 here.
  Result<std::string_view> read_str();
  // Any bin form.
  Result<std::string_view> read_bin();

  // The element (entry) count of an array (map), which the caller then reads.
  // Each opens one nesting level that the caller closes with leave(); a level
  // beyond the reader's maximum depth is an error.
  Result<std::uint32_t> read_array();
  Result<std::uint32_t> read_map();
  void leave();

  // Steps over one whole value, its contents included.
  Result<void> skip();

 private:
  Error fail(std::string_view what) const;
  Error expected(std::string_view what) const;
  bool take(std::size_t n, std::string_view& out);
  bool read_be(int bytes, std::uint64_t& out);
  Result<std::uint32_t> container(bool map);
  Result<std::string_view> bytes_of(std::uint8_t op8, std::uint8_t fix_base, std::uint8_t fix_max,
                                    bool is_str, std::string_view what);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
};

}  // namespace quorvil
