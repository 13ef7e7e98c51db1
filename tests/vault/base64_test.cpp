#include "vault/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::vault {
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
  };
  for (auto [plain, enc] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), enc);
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
  };
  for (const char* s : bad) EXPECT_FALSE(base64_decode(s)) << s;
}

}  // namespace
}  // namespace pallwyn::vault
