#include "pty/arg_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::pty {
namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> want;
};

TEST(SplitArgs, QuotesGroupWhiteSpaceSeparatesNothingEscapes) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t  ", {}},
      {"-l", {"-l"}},
      {"  one   two  ", {"one", "two"}},
      {"\"one two\" three", {"one two", "three"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"one\\ two", {"one\\", "two"}},
      {"pre\"mid dle\"post x", {"premid dlepost", "x"}},
      {"\"open quote runs on", {"open quote runs on"}},
      {"tab\tnew\nline\rcr\vvt\fff", {"tab", "new", "line", "cr", "vt", "ff"}},
      // U+00A0 no-break space and U+3000 ideographic space separate like a space.
      {"a\u00a0b\u3000c", {"a", "b", "c"}},
      // Inside quotes white space of any kind is kept.
      {"\"a\u00a0b\"", {"a\u00a0b"}},
      // Non-space multi-byte characters stay whole.
      {"caf\u00e9 \u00fcber", {"caf\u00e9", "\u00fcber"}},
      {"-c 'echo hi'", {"-c", "'echo", "hi'"}},
      // Hostile: an overlong spelling of a space (or a quote) is malformed, not a separator,
      // and its bytes stay as typed.
      {"a\xC0\xA0"
       "b \xC0\xA2"
       "c",
       {"a\xC0\xA0"
        "b",
        "\xC0\xA2"
        "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_args(c.text), c.want) << "text: [" << c.text << "]";
  }
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_space("  /bin/sh \t"), "/bin/sh");
  EXPECT_EQ(trim_space("\u3000zsh\u00a0"), "zsh");
  EXPECT_EQ(trim_space("a b"), "a b");
  EXPECT_EQ(trim_space("   "), "");
  EXPECT_EQ(trim_space("caf\u00e9"), "caf\u00e9");
}

}  // namespace
}  // namespace pallwyn::pty
