#include "lib/paths.hpp"

#include <gtest/gtest.h>

namespace pallwyn {
namespace {

TEST(ResolveDataDir, PreferenceOrder) {
  using O = std::optional<std::string>;
  struct Case {
    O xdg, home, passwd;
    O expected;  // none: cannot be resolved
  } cases[] = {
      {"/x/data", "/home/u", "/pw", "/x/data/com.pallwyn.app"},
      {"rel/data", "/home/u", "/pw", "/home/u/.local/share/com.pallwyn.app"},
      {"", "/home/u", "/pw", "/home/u/.local/share/com.pallwyn.app"},
      {std::nullopt, "/home/u", "/pw", "/home/u/.local/share/com.pallwyn.app"},
      {std::nullopt, "", "/pw", "/pw/.local/share/com.pallwyn.app"},
      {std::nullopt, std::nullopt, "/pw", "/pw/.local/share/com.pallwyn.app"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = resolve_data_dir({c.xdg, c.home, c.passwd});
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.xdg.value_or("-") << " " << c.home.value_or("-");
      EXPECT_EQ(got->string(), *c.expected);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

}  // namespace
}  // namespace pallwyn
