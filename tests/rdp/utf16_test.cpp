#include "rdp/utf16.hpp"

#include <gtest/gtest.h>

namespace pallwyn::rdp {
namespace {

TEST(RdpUtf16, ToUtf8RefusesOrReplacesUnpairedSurrogates) {
  struct Row {
    std::u16string in;
    std::string strict;  // empty with valid == false when refused
    bool valid;
    std::string lossy;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Row rows[] = {
      {u"", "", true, ""},
      {u"ol\u00e1 \u20ac", "ol\xC3\xA1 \xE2\x82\xAC", true, "ol\xC3\xA1 \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {std::u16string{u'a', 0xD800}, "", false, "a" + R},              // high surrogate at the end
      {std::u16string{0xD83D, u'x'}, "", false, R + "x"},              // high surrogate, no low
      {std::u16string{0xDE00, 0xD83D}, "", false, R + R},              // low before high
      {std::u16string{u'x', 0xDFFF, u'y'}, "", false, "x" + R + "y"},  // lone low surrogate
  };
  for (const auto& r : rows) {
    bool valid = false;
    EXPECT_EQ(utf16_to_utf8(r.in, &valid), r.strict) << r.lossy;
    EXPECT_EQ(valid, r.valid) << r.lossy;
    EXPECT_EQ(utf16_to_utf8(r.in, &valid, true), r.lossy);
    EXPECT_TRUE(valid);
  }
}

TEST(RdpUtf16, FromUtf8ReplacesEachMalformedPieceOnce) {
  struct Row {
    std::string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"", u""},
      {"ol\xC3\xA1 \xE2\x82\xAC", u"ol\u00e1 \u20ac"},
      {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
      {"a\xC3", u"a\uFFFD"},  // cut at the end
      {"\xC3"
       "A",
       u"\uFFFDA"},                                       // the letter is kept
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong NUL
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // no lone surrogate comes out
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF\xFEz", u"\uFFFD\uFFFDz"},
  };
  for (const auto& r : rows) EXPECT_EQ(utf8_to_utf16(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace pallwyn::rdp
