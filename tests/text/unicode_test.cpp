#include "text/unicode.hpp"

#include <gtest/gtest.h>

#include "text/text.hpp"

namespace pallwyn {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u00a0\u2003\u3000x\u2029\u0085", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not White_Space
      {"\u00e9", "\u00e9"},
      {"   ", ""},
      {"", ""},
      {"\xC0\xA0x\xC2", "\xC0\xA0x\xC2"},  // an overlong space or a cut sequence is no space
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(WhiteSpace, LengthOfTheLeadingCharacter) {
  const std::pair<const char*, std::size_t> cases[] = {
      {" x", 1}, {"\u00a0x", 2}, {"\u3000", 3}, {"x ", 0}, {"", 0}, {"\xE3\x80", 0},
  };
  for (auto [in, n] : cases) EXPECT_EQ(white_space_length(in), n) << in;
}

TEST(ScalarValues, CountCharactersNotBytes) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"", 0}, {"abc", 3}, {"p\u00e4ss", 4}, {"\U0001F600!", 2}, {"a\xE2\x82z", 3},
  };
  for (auto [in, n] : cases) EXPECT_EQ(count_scalar_values(in), n) << in;
}

TEST(LowerCase, MapsEachCharacterAndKeepsMalformedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Srv1.Example", "srv1.example"},
      {"\u00c1RVORE", "\u00e1rvore"},
      {"\u0394\u0399\u039a", "\u03b4\u03b9\u03ba"},
      {"A\xFF\xE2\x82Z", "a\xFF\xE2\x82z"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(lowercase_unicode(in), out) << in;
}

TEST(AsciiSpace, TrimsOnlyAsciiSpace) {
  EXPECT_EQ(trim_ascii_space(" \t x y \r\n"), "x y");
  EXPECT_EQ(trim_ascii_space("\u00a0x"), "\u00a0x");
  EXPECT_EQ(trim_ascii_space("  "), "");
}

TEST(NumberText, ShortestForm) {
  EXPECT_EQ(number_to_text(42), "42");
  EXPECT_EQ(number_to_text(-7LL), "-7");
  EXPECT_EQ(number_to_text(0.1), "0.1");
  EXPECT_EQ(number_to_text(1e300), "1e+300");
}

}  // namespace
}  // namespace pallwyn
