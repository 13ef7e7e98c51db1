// Server names as text the page hands back: every byte string comes back as it was.
#include "text/byte_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pallwyn {
namespace {

TEST(ByteNames, EveryByteStringComesBackAndUtf8IsItsOwnText) {
  const struct {
    const char* what;
    std::string bytes;
    bool plain;
  } cases[] = {
      {"ascii", "/srv/a.txt", true},
      {"utf-8", "/srv/ol\xC3\xA1/\xE2\x82\xAC.txt", true},
      {"empty", "", true},
      {"latin-1", "/srv/caf\xE9.txt", false},
      {"a lone continuation byte", "a\x80", false},
      {"a cut sequence at the end", "a\xE2\x82", false},
      {"a surrogate encoded", "\xED\xA0\x80", false},
      {"an overlong slash", "\xC0\xAF", false},
      {"the escapes' own code points", "x\xF4\x8F\xBC\x80y\xF4\x8F\xBF\xBF", false},
      {"every byte",
       [] {
         std::string all;
         for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
         return all;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_plain_byte_name(c.bytes), c.plain);
    const auto text = byte_name_text(c.bytes);
    if (c.plain) {
      EXPECT_EQ(text, c.bytes);
    }
    EXPECT_EQ(byte_name_bytes(text), c.bytes);
    // "/" stays "/": the page cuts and joins such paths as it does any other.
    EXPECT_EQ(std::count(text.begin(), text.end(), '/'),
              std::count(c.bytes.begin(), c.bytes.end(), '/'));
  }
  EXPECT_EQ(byte_name_text("caf\xE9"), "caf\xF4\x8F\xBF\xA9");
}

}  // namespace
}  // namespace pallwyn
