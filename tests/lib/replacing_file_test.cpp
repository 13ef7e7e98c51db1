// The file an export writes before it replaces its target: nameless while it is written, put in
// place only as the very file written, never through another account's folder link, and never
// stopped by part names planted or left behind.
#include "lib/replacing_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherAccount = 4242;

void write_fd(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void age(const fs::path& p) {
  const struct timespec old[2] = {{0, 0}, {std::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(ReplacingFile, HasNoNameUntilPutInPlaceAndThenReplacesTheTarget) {
  TempDir dir;
  const auto target = dir / "a" / "out.csv";
  auto file = ReplacingFile::create(target.string());
  ASSERT_TRUE(file) << error_text(file.error());
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{});
  write_file(target, "old");
  write_fd(file->fd(), "new");
  ASSERT_TRUE(file->put_in_place());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"out.csv"});

  // A discarded one leaves the target and the folder as they were.
  auto dropped = ReplacingFile::create(target.string());
  ASSERT_TRUE(dropped);
  write_fd(dropped->fd(), "never");
  dropped->discard();
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir / "a"), std::vector<std::string>{"out.csv"});
}

TEST(ReplacingFile, PlantedPartNamesAreLeftAloneAndOurStaleOnesRemoved) {
  TempDir dir;
  const auto target = dir / "out.csv";
  std::vector<std::string> kept;
  // A browser's or the user's own partial files, however old: never the program's.
  for (int n = 0; n < 100; ++n) {
    const std::string name =
        "out.csv" + (n == 0 ? std::string() : "." + std::to_string(n)) + ".part";
    write_file(dir / name, "planted");
    if (n % 2 == 1) age(dir / name);
    kept.push_back(name);
  }
  write_file(dir / "out.csv.abcdef012345.part", "a browser's");
  age(dir / "out.csv.abcdef012345.part");
  kept.push_back("out.csv.abcdef012345.part");
  // The program's own: removed once stale, kept while fresh or when not a plain file of ours.
  write_file(dir / "out.csv.pallwyn-0123456789ab.part", "ours, killed long ago");
  age(dir / "out.csv.pallwyn-0123456789ab.part");
  write_file(dir / "out.csv.pallwyn-00000000000a.part", "ours, being written");
  kept.push_back("out.csv.pallwyn-00000000000a.part");
  fs::create_symlink(dir / "victim", dir / "out.csv.pallwyn-abcdef012345.part");
  kept.push_back("out.csv.pallwyn-abcdef012345.part");
  write_file(dir / "out.csv.notes.part", "not a part name of ours");
  age(dir / "out.csv.notes.part");
  kept.push_back("out.csv.notes.part");
  if (::geteuid() == 0) {
    write_file(dir / "out.csv.pallwyn-777777777777.part", "another account's");
    ASSERT_EQ(
        ::chown((dir / "out.csv.pallwyn-777777777777.part").c_str(), kOtherAccount, kOtherAccount),
        0);
    age(dir / "out.csv.pallwyn-777777777777.part");
    kept.push_back("out.csv.pallwyn-777777777777.part");
  }
  auto file = ReplacingFile::create(target.string());
  ASSERT_TRUE(file) << error_text(file.error());
  write_fd(file->fd(), "ours");
  ASSERT_TRUE(file->put_in_place());
  EXPECT_EQ(read_file(target), "ours");
  kept.push_back("out.csv");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_FALSE(fs::exists(dir / "victim"));
  EXPECT_EQ(read_file(dir / "out.csv.2.part"), "planted");
  EXPECT_EQ(read_file(dir / "out.csv.1.part"), "planted");
}

TEST(ReplacingFile, FollowsOwnFolderLinksAndRefusesAnotherAccountsOnes) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "shared");
  fs::create_symlink(dir / "real", dir / "shared" / "mine");
  auto own = ReplacingFile::create((dir / "shared" / "mine" / "e7.csv").string());
  ASSERT_TRUE(own) << error_text(own.error());
  write_fd(own->fd(), "own");
  ASSERT_TRUE(own->put_in_place());
  EXPECT_EQ(read_file(dir / "real" / "e7.csv"), "own");

  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another account needs root";
  fs::create_symlink(dir / "real", dir / "shared" / "sub");
  ASSERT_EQ(::lchown((dir / "shared" / "sub").c_str(), kOtherAccount, kOtherAccount), 0);
  fs::create_symlink("sub", dir / "shared" / "hop");  // our link onto theirs
  for (const char* through : {"sub", "hop"}) {
    SCOPED_TRACE(through);
    const auto folder = dir / "shared" / through;
    auto refused = ReplacingFile::create((folder / "e7.csv").string());
    ASSERT_FALSE(refused);
    EXPECT_NE(error_text(refused.error()).find(folder.string()), std::string::npos)
        << error_text(refused.error());
  }
  EXPECT_EQ(read_file(dir / "real" / "e7.csv"), "own");
}

TEST(ReplacingFile, PartNamesOfATarget) {
  const struct {
    const char* name;
    bool part;
  } cases[] = {
      {"out.csv.pallwyn-0a1b2c3d4e5f.part", true},
      {"out.csv.part", false},
      {"out.csv.1.part", false},
      {"out.csv.99.part", false},
      {"out.csv.0a1b2c3d4e5f.part", false},
      {"out.csv.pallwyn-0A1B2C3D4E5F.part", false},
      {"out.csv.pallwyn-0a1b2c3d4e5.part", false},
      {"out.csv.pallwyn-.part", false},
      {"out.csv..part", false},
      {"out.csv.x.part", false},
      {"out.csv", false},
      {"other.part", false},
      {"out.csv.pallwyn-0a1b2c3d4e5f.part.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_part_name_of(c.name, "out.csv"), c.part) << c.name;
}

}  // namespace
}  // namespace pallwyn::test
