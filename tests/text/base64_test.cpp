#include "text/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn {
namespace {

std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len = 0; len <= all.size(); ++len) {
    const std::string in = all.substr(all.size() - len);
    const std::string enc = base64_encode(in);
    ASSERT_EQ(enc.size() % 4, 0u);
    auto dec = base64_decode(enc);
    ASSERT_TRUE(dec) << enc;
    EXPECT_EQ(as_text(*dec), in);
  }
}

TEST(Base64, MatchesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
      {"\xfb", "+w=="},
      {"\xfb\xff\xbf", "+/+/"},
      {"hi", "aGk="},
      {"h", "aA=="},
  };
  for (auto [plain, enc] : cases) {
    const std::string_view text(plain);
    EXPECT_EQ(base64_encode(text), enc);
    std::string unpadded(enc);
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64_encode_unpadded(
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
              unpadded);
    auto dec = base64_decode(enc);
    ASSERT_TRUE(dec) << enc;
    EXPECT_EQ(as_text(*dec), plain);
  }
}

TEST(Base64, RefusesEveryNonCanonicalForm) {
  const char* bad[] = {
      "Zg",         // unpadded
      "Zm8",        // unpadded
      "Zg=",        // short padding
      "Zh==",       // unused bits set in the last data character
      "Zm9=",       // unused bits set (two-byte tail)
      "Zg==Zg==",   // padding inside
      "=Zg=",       // padding first
      "Z===",       // three padding characters
      "====",       // only padding
      "Zm9v\n",     // line break
      "Zm 9v",      // space
      " Zm9v",      // leading space
      "Zm9v-_==",   // URL-safe alphabet
      "Zm9v_w==",   // URL-safe alphabet
      "Zm9vYg=\n",  // broken padding with a newline
      "\xc3\xa9QQ=",
      "aGk",       // unpadded
      "aGl=",      // spare bits set
      "aB==",      // spare bits set
      "a===",      // three padding characters
      "aG=k",      // padding in the middle of the last group
      "aGk=aGk=",  // padding inside
      "aG k",      // space inside
      "aGk\n",     // line break at the end
      "aGk=\n",    // line break after the padding
      "aGk=\r\n",  // CR LF after the padding
      "\taGk=",    // tab in front
      "aG\x00k",   // NUL inside
      "aGk=====",  // padding as a whole group
      "Zm9v=",     // one padding character too many
      "Zm9v==",    // two padding characters too many
      "Zm*v",      // a character of no alphabet
      "Zm9v\xff\xff\xff\xff",
  };
  for (const char* s : bad) EXPECT_FALSE(base64_decode(s)) << s;
  // A NUL in the middle must not end the text early.
  EXPECT_FALSE(base64_decode(std::string_view("aGk=\0AAA", 8)));
}

}  // namespace
}  // namespace pallwyn
