// The download's temporary file against whatever someone planted under part names, or a run
// killed with -9 left there.
#include "lib/part_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

void age(const fs::path& p) {
  const struct timespec old[2] = {{0, 0}, {std::time(nullptr) - 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

Result<std::string> download(const fs::path& target, const std::string& bytes) {
  auto part = open_download_part(target.string());
  if (!part) return fail(part.error());
  if (::write(part->fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return fail(AppError::io_errno(errno));
  if (auto placed = finish_download_part(*part, 0640); !placed) return fail(placed.error());
  return read_file(target);
}

TEST(DownloadPart, WhatIsPlantedUnderPartNamesIsLeftAloneAndBlocksNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& part, const fs::path& dir)> plant;
    std::function<void(const fs::path& part, const fs::path& dir)> check;
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& part, const fs::path&) { write_file(part, "planted"); },
       [](const fs::path& part, const fs::path&) { EXPECT_EQ(read_file(part), "planted"); }},
      {"a link to a file",
       [](const fs::path& part, const fs::path& dir) {
         write_file(dir / "victim", "victim");
         fs::create_symlink(dir / "victim", part);
       },
       [](const fs::path&, const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "victim"), "victim");
       }},
      {"a dangling link",
       [](const fs::path& part, const fs::path& dir) { fs::create_symlink(dir / "absent", part); },
       [](const fs::path&, const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "absent")); }},
      // Opening a FIFO for writing would wait for a reader forever.
      {"a FIFO",
       [](const fs::path& part, const fs::path&) { ASSERT_EQ(::mkfifo(part.c_str(), 0666), 0); },
       [](const fs::path& part, const fs::path&) { EXPECT_TRUE(fs::is_fifo(part)); }},
      // What 100 killed downloads of the old scheme left: every name it would try is taken.
      {"100 fresh part names",
       [](const fs::path& part, const fs::path&) {
         const auto target = part.string().substr(0, part.string().size() - 5);
         write_file(part, "planted");
         for (int n = 1; n < 100; ++n) write_file(target + "." + std::to_string(n) + ".part", "x");
       },
       [](const fs::path& part, const fs::path&) { EXPECT_EQ(read_file(part), "planted"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "sub" / "dest";
    fs::create_directories(target.parent_path());
    const fs::path planted = target.string() + ".part";
    c.plant(planted, dir.path());
    const auto before = names_in(target.parent_path());
    auto got = download(target, "new");
    ASSERT_TRUE(got) << error_text(got.error());
    EXPECT_EQ(*got, "new");
    auto after = names_in(target.parent_path());
    after.erase(std::remove(after.begin(), after.end(), "dest"), after.end());
    EXPECT_EQ(after, before);
    c.check(planted, dir.path());
  }
}

TEST(DownloadPart, OurStalePartsGoAndNoNameIsSeenWhileItIsWritten) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "dest";
  fs::create_directories(target.parent_path());
  static constexpr char kHex[] = "0123456789abcdef";
  for (int n = 0; n < 100; ++n) {
    // Ours, left by killed runs; beside them a browser's partial downloads, just as old.
    const auto ours =
        target.string() + ".pallwyn-0000000000" + kHex[n / 16] + kHex[n % 16] + ".part";
    write_file(ours, "left by a kill");
    age(ours);
  }
  std::vector<std::string> theirs;
  for (int n = 0; n < 100; ++n) {
    theirs.push_back("dest" + (n ? "." + std::to_string(n) : std::string()) + ".part");
    write_file(target.parent_path() / theirs.back(), "a browser's");
    age(target.parent_path() / theirs.back());
  }
  std::sort(theirs.begin(), theirs.end());
  auto part = open_download_part(target.string());
  ASSERT_TRUE(part) << error_text(part.error());
  // Nameless where the file system allows it, else under one random part name of its own.
  auto writing = names_in(target.parent_path());
  for (const auto& name : theirs) writing.erase(std::find(writing.begin(), writing.end(), name));
  ASSERT_LE(writing.size(), 1u);
  if (!writing.empty()) {
    EXPECT_TRUE(is_part_name_of(writing[0], "dest")) << writing[0];
    EXPECT_EQ(writing[0].size(), std::string("dest.pallwyn-0123456789ab.part").size())
        << writing[0];
  }
  ASSERT_EQ(::write(part->fd(), "x", 1), 1);
  ASSERT_TRUE(finish_download_part(*part, std::nullopt));
  auto after = theirs;
  after.push_back("dest");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(names_in(target.parent_path()), after);
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(DownloadPart, AFolderThatCannotHoldItIsNamed) {
  TempDir dir;
  write_file(dir / "blocker", "x");
  auto part = open_download_part((dir / "blocker" / "dest").string());
  ASSERT_FALSE(part);
  EXPECT_NE(error_text(part.error()).find((dir / "blocker").string()), std::string::npos)
      << error_text(part.error());
}

TEST(DownloadPart, TheDownloadModeIsTheRemoteBitsLessTheUmask) {
  const mode_t old = ::umask(027);
  EXPECT_EQ(download_mode(0100600), 0600u);
  EXPECT_EQ(download_mode(0100777), 0750u);
  EXPECT_EQ(download_mode(0104755), 0750u);  // set-id bits are not kept
  ::umask(old);
}

}  // namespace
}  // namespace pallwyn::test
