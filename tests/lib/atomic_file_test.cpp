#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "harness/temp_dir.hpp"
#include "lib/atomic_file.hpp"

namespace pallwyn {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

TEST(WriteFileAtomic, CreatesReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir / "store.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")));
  EXPECT_EQ(read_file(target), "first");
  // A stale temporary from an earlier failed save is truncated and reused.
  write_file(dir / "store.json.tmp", std::string(4096, 'x'));
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second")));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(dir / "store.json.tmp"));
}

TEST(WriteFileAtomic, ModeArgumentAppliesToNewFile) {
  TempDir dir;
  const auto target = dir / "secret.json";
  const mode_t old = umask(022);
  ASSERT_TRUE(write_file_atomic(target, std::string_view("x"), 0600));
  umask(old);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteFileAtomic, SymlinkIsReplacedAndItsTargetKept) {
  TempDir dir;
  write_file(dir / "real.json", "original");
  fs::create_symlink(dir / "real.json", dir / "link.json");
  ASSERT_TRUE(write_file_atomic(dir / "link.json", std::string_view("new")));
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(dir / "link.json"), "new");
  EXPECT_EQ(read_file(dir / "real.json"), "original");
}

TEST(WriteFileAtomic, ReadOnlyFolderFailsAndKeepsTarget) {
  TempDir dir;
  const auto ro = dir / "ro";
  fs::create_directory(ro);
  write_file(ro / "store.json", "kept");
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Root ignores folder permissions, so the attempt runs as an unprivileged user.
  fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    auto r = write_file_atomic(ro / "store.json", std::string_view("lost"));
    _exit(r ? 1 : (r.error().is<AppError::Io>() ? 0 : 2));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: write succeeded, 2: not an I/O error, 3: setuid";
  EXPECT_EQ(read_file(ro / "store.json"), "kept");
  EXPECT_FALSE(fs::exists(ro / "store.json.tmp"));
}

TEST(WriteFileAtomic, MissingFolderIsAnIoError) {
  TempDir dir;
  auto r = write_file_atomic(dir / "nope" / "store.json", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<AppError::Io>());
}

// A saver killed at random moments must always leave the old or the new content.
TEST(WriteFileAtomic, KilledSaverNeverLeavesATornFile) {
  TempDir dir;
  const auto target = dir / "store.json";
  const std::string a(64 * 1024, 'a');
  const std::string b(96 * 1024, 'b');
  ASSERT_TRUE(write_file_atomic(target, std::string_view(a)));
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)write_file_atomic(target, std::string_view(i % 2 ? a : b));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + 137 * round));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const auto content = read_file(target);
    ASSERT_TRUE(content == a || content == b) << "round " << round << ": " << content.size();
  }
}

}  // namespace
}  // namespace pallwyn
