// The download's temporary file against whatever someone planted under its name.
#include "lib/part_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "harness/temp_dir.hpp"

namespace pallwyn {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

TEST(PartFile, WhatIsPlantedUnderTheNameIsLeftAloneAndGetsNothing) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path target = dir / "sub" / "dest";
    fs::create_directories(target.parent_path());
    const fs::path planted = target.string() + ".part";
    c.plant(planted, dir.path());
    auto opened = open_part_file(target.string());
    ASSERT_GE(opened.fd, 0) << opened.error;
    EXPECT_EQ(opened.path, target.string() + ".1.part");
    ASSERT_EQ(::write(opened.fd, "new", 3), 3);
    ::close(opened.fd);
    EXPECT_EQ(read_file(opened.path), "new");
    c.check(planted, dir.path());
  }
}

TEST(PartFile, CreatesTheFoldersAndUsesThePlainNameWhenFree) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "dest";
  auto opened = open_part_file(target.string());
  ASSERT_GE(opened.fd, 0) << opened.error;
  ::close(opened.fd);
  EXPECT_EQ(opened.path, target.string() + ".part");
  struct stat st {};
  ASSERT_EQ(::stat(opened.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
}

// Another account's file put under the part's name while the download ran never takes the
// target's name.
TEST(PartFile, OnlyTheFileCreatedIsPutInPlace) {
  TempDir dir;
  const fs::path target = dir / "dest";
  write_file(target, "old");
  auto opened = open_part_file(target.string());
  ASSERT_GE(opened.fd, 0) << opened.error;
  ASSERT_EQ(::write(opened.fd, "ours", 4), 4);
  ::close(opened.fd);
  write_file(dir / "theirs", "theirs");
  fs::rename(dir / "theirs", opened.path);
  EXPECT_EQ(put_part_in_place(opened.path, opened.dev, opened.ino, target.string()), EEXIST);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(opened.path), "theirs");

  auto again = open_part_file(target.string());
  ASSERT_GE(again.fd, 0) << again.error;
  ASSERT_EQ(::write(again.fd, "ours", 4), 4);
  ::close(again.fd);
  EXPECT_EQ(put_part_in_place(again.path, again.dev, again.ino, target.string()), 0);
  EXPECT_EQ(read_file(target), "ours");
}

TEST(PartFile, TheDownloadModeIsTheRemoteBitsLessTheUmask) {
  const mode_t old = ::umask(027);
  EXPECT_EQ(download_mode(0100600), 0600u);
  EXPECT_EQ(download_mode(0100777), 0750u);
  EXPECT_EQ(download_mode(0104755), 0750u);  // set-id bits are not kept
  ::umask(old);
}

}  // namespace
}  // namespace pallwyn
