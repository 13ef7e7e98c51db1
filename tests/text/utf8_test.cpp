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

// The view walks the same pieces as the decoder; the older rule makes one replacement of a lead
// byte and every continuation byte it took, however the sequence is wrong.
TEST(Utf8View, WalksPiecesUnderEitherCut) {
  struct Case {
    std::string in;
    std::u32string subparts;  // Utf8Cut::maximal_subpart
    std::u32string whole;     // Utf8Cut::whole_sequence
  } cases[] = {
      {"", U"", U""},
      {"a\xC3\xA7\U0001F600", U"a\u00E7\U0001F600", U"a\u00E7\U0001F600"},
      {"\xC0\xAF!", U"\uFFFD\uFFFD!", U"\uFFFD!"},                   // overlong
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD"},            // overlong
      {"\xED\xA0\x80x", U"\uFFFD\uFFFD\uFFFDx", U"\uFFFDx"},         // surrogate
      {"\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD"},            // low surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U"\uFFFD"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U"\uFFFD"},  // lead never used
      {"\xE2\x82", U"\uFFFD", U"\uFFFD"},                            // cut at the end
      {"\xE2\x82z", U"\uFFFDz", U"\uFFFDz"},                         // cut by a letter
      {"\xC3"
       "A",
       U"\uFFFDA", U"\uFFFDA"},
      {"\x80\xBF", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},  // stray continuation bytes
      {"\xFF\xFEz", U"\uFFFD\uFFFDz", U"\uFFFD\uFFFDz"},
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
       U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // five-byte form
  };
  for (const auto& c : cases) {
    for (const auto cut : {Utf8Cut::maximal_subpart, Utf8Cut::whole_sequence}) {
      std::u32string got;
      std::size_t bytes = 0;
      for (const Utf8Char ch : Utf8View(c.in, cut)) {
        EXPECT_EQ(ch.valid, ch.code_point != kReplacement) << c.in;
        EXPECT_GE(ch.length, 1u);
        got.push_back(ch.code_point);
        bytes += ch.length;
      }
      EXPECT_EQ(bytes, c.in.size()) << c.in;
      EXPECT_EQ(got, cut == Utf8Cut::maximal_subpart ? c.subparts : c.whole) << c.in;
    }
    EXPECT_EQ(decode_utf8(c.in), c.subparts) << c.in;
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
