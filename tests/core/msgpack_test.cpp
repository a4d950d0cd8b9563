/*
 * Checks the MessagePack writer and reader byte by byte. Writer tests compare the output, as hex
 * text, with the expected encoding on both sides of each size limit. Reader tests feed hand-made
 * bytes or the writer's output and look at the value, the offset and whether the input is used up.
 * Bad input has to come back as an error result, including false lengths and nesting that is too
 * deep.
 */
#include "core/msgpack.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace msgpack_test {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The bytes are read as unsigned, since a plain char may be negative and would give a negative
  // index into digits. For 0xcc, both the shift and the mask give 12, which is the digit c.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string head(const std::string& bytes, std::size_t n) {
  return hex(bytes.substr(0, n));
}

TEST(MsgpackWriter, UnsignedIntegersTakeTheShortestForm) {
  // The values sit in pairs around each change of form: 127 fits in one byte, while 128 needs the
  // prefix cc. Multi-byte values are big-endian, so 256 becomes 01 00.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00"},
      {127, "7f"},
      {128, "cc 80"},
      {255, "cc ff"},
      {256, "cd 01 00"},
      {65535, "cd ff ff"},
      {65536, "ce 00 01 00 00"},
      {0xFFFFFFFFu, "ce ff ff ff ff"},
      {0x100000000u, "cf 00 00 00 01 00 00 00 00"},
      {UINT64_MAX, "cf ff ff ff ff ff ff ff ff"},
  };
  for (auto [value, expected] : cases) {
    MsgpackWriter w;
    w.uint(value);
    EXPECT_EQ(hex(w.bytes()), expected) << value;
  }
}

TEST(MsgpackWriter, LengthsTakeTheShortestHeader) {
  struct Case {
    std::size_t length;
    const char* str;
    const char* array;
    const char* map;
    const char* bin;
  };
  const Case cases[] = {
      {0, "a0", "90", "80", "c4 00"},
      {15, "af", "9f", "8f", "c4 0f"},
      {16, "b0", "dc 00 10", "de 00 10", "c4 10"},
      {31, "bf", "dc 00 1f", "de 00 1f", "c4 1f"},
      {32, "d9 20", "dc 00 20", "de 00 20", "c4 20"},
      {255, "d9 ff", "dc 00 ff", "de 00 ff", "c4 ff"},
      {256, "da 01 00", "dc 01 00", "de 01 00", "c5 01 00"},
      {65535, "da ff ff", "dc ff ff", "de ff ff", "c5 ff ff"},
      {65536, "db 00 01 00 00", "dd 00 01 00 00", "df 00 01 00 00", "c6 00 01 00 00"},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'x');
    MsgpackWriter s, a, m, b;
    s.str(text);
    // array and map write just a header, and the elements would follow as separate calls. Their
    // whole output can therefore be compared, while str and bin also carry the text.
    a.array(c.length);
    m.map(c.length);
    b.bin(text);
    // What remains after taking off the text is the header. For length 32 the output has 34 bytes,
    // so the header is the first 2, d9 20.
    const std::size_t header_size = s.bytes().size() - c.length;
    EXPECT_EQ(head(s.bytes(), header_size), c.str) << c.length;
    EXPECT_EQ(hex(a.bytes()), c.array) << c.length;
    EXPECT_EQ(head(b.bytes(), b.bytes().size() - c.length), c.bin) << c.length;
    EXPECT_EQ(hex(m.bytes()), c.map) << c.length;
  }
}

TEST(MsgpackWriter, NilAndBooleans) {
  MsgpackWriter w;
  w.nil();
  w.boolean(false);
  w.boolean(true);
  EXPECT_EQ(hex(w.bytes()), "c0 c2 c3");
}

TEST(MsgpackReader, ReadsEveryIntegerFormWithANonNegativeValue) {
  // Longer forms than needed are accepted, and so are signed forms as long as the value is not
  // negative. The explicit lengths keep the zero bytes, at which a plain literal would be cut off.
  const std::pair<std::string, std::uint64_t> ok[] = {
      {"\x05", 5},
      {std::string("\xcc\x05", 2), 5},
      {std::string("\xcd\x00\x05", 3), 5},
      {std::string("\xce\x00\x00\x00\x05", 5), 5},
      {std::string("\xcf\x00\x00\x00\x00\x00\x00\x00\x05", 9), 5},
      {std::string("\xd0\x05", 2), 5},
      {std::string("\xd1\x7f\xff", 3), 32767},
      {std::string("\xd3\x7f\xff\xff\xff\xff\xff\xff\xff", 9), INT64_MAX},
  };
  for (const auto& [bytes, value] : ok) {
    MsgpackReader r(bytes);
    auto v = r.read_uint();
    ASSERT_TRUE(v.ok()) << hex(bytes) << ": " << v.error().message();
    EXPECT_EQ(*v, value);
    EXPECT_TRUE(r.at_end());
  }
  const std::string bad[] = {
      "\xff",                      // negative fixint
      std::string("\xd0\xff", 2),  // int 8, -1
      std::string("\xd3\x80\x00\x00\x00\x00\x00\x00\x00", 9),
      std::string("\xcd\x00", 2),              // truncated
      "\xc3",                                  // a boolean
      std::string("\xca\x00\x00\x00\x00", 5),  // a float
  };
  for (const auto& bytes : bad) {
    MsgpackReader r(bytes);
    EXPECT_FALSE(r.read_uint().ok()) << hex(bytes);
    // The offset must stay at 0 even when the type byte was fine and the number behind it was cut
    // short, so a caller can try another read at the same place.
    EXPECT_EQ(r.offset(), 0u) << "a failed read consumes nothing: " << hex(bytes);
  }
}

TEST(MsgpackReader, RefusesLengthsBeyondTheInput) {
  const std::string bad[] = {
      std::string("\xa5hell", 5),                  // fixstr of 5, 4 bytes left
      std::string("\xdb\xff\xff\xff\xff", 5),      // str 32 of 4 GiB
      std::string("\xdd\xff\xff\xff\xff\x00", 6),  // array 32 of 4 G elements
      std::string("\xc4\x10", 2),                  // bin 8 of 16, nothing left
  };
  for (const auto& bytes : bad) {
    MsgpackReader r(bytes);
    EXPECT_FALSE(r.skip().ok()) << hex(bytes);
  }
  // A value takes at least one byte, so the 3 bytes left cannot hold 4 values. The header alone is
  // enough to refuse the map.
  const std::string short_map("\xdf\x00\x00\x00\x02\xc0\xc0\xc0", 8);  // 2 entries need 4 values
  MsgpackReader r(short_map);
  EXPECT_FALSE(r.read_map().ok());
}

std::string nested_arrays(std::size_t levels) {
  // The byte 0x91 opens an array of one element, so each level holds the next and the innermost
  // holds nil.
  return std::string(levels, '\x91') + '\xc0';
}

TEST(MsgpackReader, NestingDepthIsBounded) {
  const std::string limit = nested_arrays(1024);
  const std::string over = nested_arrays(1025);
  const std::string three = nested_arrays(3);
  MsgpackReader at_limit(limit);
  EXPECT_TRUE(at_limit.skip().ok());
  EXPECT_TRUE(at_limit.at_end());
  // The depth counts open levels, so it is back at 0 once the value has been skipped.
  EXPECT_EQ(at_limit.depth(), 0u);

  MsgpackReader beyond(over);
  auto r = beyond.skip();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("nesting deeper than 1024"), std::string::npos);

  // The second argument lowers the limit: three levels are one too many for 2.
  MsgpackReader small(three, 2);
  EXPECT_FALSE(small.skip().ok());
}

TEST(MsgpackReader, SkipsEveryKindOfValue) {
  MsgpackWriter w;
  w.map(2);
  w.str("k");
  w.array(3);
  w.nil();
  w.bin("xyz");
  w.uint(1u << 20);
  w.str("k2");
  w.boolean(true);
  // The writer's part ends here. The forms below are appended by hand to cover kinds that it was
  // not asked to write.
  std::string bytes = w.take();
  bytes += std::string("\xcb\x00\x00\x00\x00\x00\x00\x00\x00", 9);  // float 64
  bytes += std::string("\xd4\x01\x02", 3);                          // fixext 1
  bytes += std::string("\xc7\x02\x05\xaa\xbb", 5);                  // ext 8 of 2
  bytes += std::string("\xd2\xff\xff\xff\xfe", 5);                  // int 32, -2
  bytes += '\xe0';                                                  // -32
  MsgpackReader r(bytes);
  // The six values are the map with all its contents, which counts as one, then the float, the two
  // extension values and the two negative integers.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(r.skip().ok()) << i;
  EXPECT_TRUE(r.at_end());

  MsgpackReader reserved(std::string_view("\xc1"));
  EXPECT_FALSE(reserved.skip().ok());
}

TEST(MsgpackReader, ReadsTextsOfEveryForm) {
  MsgpackWriter w;
  // A length of 70000 is above 65535, so this text needs the header with a 32-bit length.
  const std::string long_text(70000, 'q');
  w.str("");
  w.str(long_text);
  w.bin("b");
  MsgpackReader r(w.bytes());
  EXPECT_EQ(*r.read_str(), "");
  EXPECT_EQ(*r.read_str(), long_text);
  // The refused read leaves the offset where it was, so read_bin on the next line gets the same
  // value.
  EXPECT_FALSE(r.read_str().ok()) << "bin is no str";
  EXPECT_EQ(*r.read_bin(), "b");
  EXPECT_TRUE(r.at_end());
}

}  // namespace msgpack_test
}  // namespace quorvil
