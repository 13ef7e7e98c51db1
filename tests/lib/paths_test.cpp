#include "lib/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/temp_dir.hpp"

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

// The usual umask leaves new folders readable by everyone; the data folder holds cookies and
// trusted keys.
TEST(CreateDataDir, OwnerOnlyWhetherNewOrThereBefore) {
  const mode_t old_mask = ::umask(022);
  test::TempDir root;
  const auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const auto fresh = root / "share" / "com.pallwyn.app";
  ASSERT_TRUE(create_data_dir(fresh).has_value());
  EXPECT_EQ(mode_of(fresh), 0700u);

  const auto before = root / "before";
  std::filesystem::create_directory(before);
  ::chmod(before.c_str(), 0755);
  ASSERT_TRUE(create_data_dir(before).has_value());
  EXPECT_EQ(mode_of(before), 0700u);

  // A data folder moved elsewhere and linked back: the folder it names is made private.
  const auto moved = root / "moved";
  std::filesystem::create_directory(moved);
  ::chmod(moved.c_str(), 0775);
  std::filesystem::create_directory_symlink(moved, root / "linked");
  ASSERT_TRUE(create_data_dir(root / "linked").has_value());
  EXPECT_EQ(mode_of(moved), 0700u);
  ::umask(old_mask);
}

}  // namespace
}  // namespace pallwyn
