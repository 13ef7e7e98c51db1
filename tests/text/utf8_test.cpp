#include "text/utf8.hpp"

#include <gtest/gtest.h>

namespace pallwyn {
namespace {

// Each maximal subpart of a malformed sequence is one U+FFFD; the byte that broke the
// sequence starts the next one.
TEST(Utf8Decoding, ReplacesEachMaximalSubpartOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
    std::u32string code_points;
  } cases[] = {
      {"plain", "plain", U"plain"},
      {"", "", U""},
      {"a\xC3\xA7\xC3\xA3o", "a\xC3\xA7\xC3\xA3o", U"a\u00E7\u00E3o"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", U"\U0001F600"},
      {"a\xFFz", "a" + R + "z", U"a\uFFFDz"},
      {"\xE2\x82", R, U"\uFFFD"},                          // truncated three-byte sequence
      {"\xF0\x9F\x98", R, U"\uFFFD"},                      // truncated four-byte sequence
      {"\xF0\x90\x41", R + "A", U"\uFFFDA"},               // broken by a byte read again
      {"\xED\xA0\x80", R + R + R, U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xC0\xAF", R + R, U"\uFFFD\uFFFD"},                // overlong
      {"\xE0\x80\x80", R + R + R, U"\uFFFD\uFFFD\uFFFD"},  // overlong
      {"\xF4\x90\x80\x80", R + R + R + R, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80\xBF", R + R, U"\uFFFD\uFFFD"},                              // stray continuation bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_EQ(decode_utf8(c.in), c.code_points) << c.in;
    std::string encoded;
    const auto errors = for_each_code_point(c.in, [&](char32_t cp) { append_utf8(encoded, cp); });
    EXPECT_EQ(encoded, c.out) << c.in;
    EXPECT_EQ(errors == 0, c.in == c.out) << c.in;
  }
}

TEST(Utf8Encoding, WritesEachLength) {
  EXPECT_EQ(utf8_of(U'A'), "A");
  EXPECT_EQ(utf8_of(0x7FF), "\xDF\xBF");
  EXPECT_EQ(utf8_of(0x800), "\xE0\xA0\x80");
  EXPECT_EQ(utf8_of(0xFFFD), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_of(0x10FFFF), "\xF4\x8F\xBF\xBF");
}

}  // namespace
}  // namespace pallwyn
