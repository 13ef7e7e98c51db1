#include "lib/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

TEST(WriteFileAtomic, CreatesReplacesAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir / "store.json";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second")));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

// Whatever sits at the old fixed temporary name is never reused, followed or given our data,
// and does not decide the stored file's permission bits.
TEST(WriteFileAtomic, LeftoversAtTheTemporaryNameAreLeftAlone) {
  TempDir dir;
  const auto target = dir / "vault.json";
  const auto stale = dir / "vault.json.tmp";
  write_file(stale, std::string(4096, 'x'));
  fs::permissions(stale, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  ASSERT_TRUE(write_file_atomic(target, std::string_view("sealed"), 0600));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(stale), std::string(4096, 'x'));

  fs::remove(stale);
  write_file(dir / "victim", "untouched");
  fs::create_symlink(dir / "victim", stale);
  ASSERT_TRUE(write_file_atomic(target, std::string_view("again"), 0600));
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
  EXPECT_EQ(read_file(target), "again");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST(WriteFileAtomic, UmaskStillLimitsTheDefaultMode) {
  TempDir dir;
  const mode_t old = umask(022);
  ASSERT_TRUE(write_file_atomic(dir / "shared.json", std::string_view("x")));
  umask(old);
  EXPECT_EQ(fs::status(dir / "shared.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// Two writers of one data folder (two processes) each save whole files: the target is always
// one of them, never a mix, and no temporary file is left.
TEST(WriteFileAtomic, ConcurrentWritersDoNotShareATemporaryFile) {
  TempDir dir;
  const auto target = dir / "store.json";
  const std::string a(256 * 1024, 'a');
  const std::string b(128 * 1024, 'b');
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 50; ++i)
      if (!write_file_atomic(target, std::string_view(text))) ++failures;
  };
  std::thread t1(writer, std::cref(a));
  std::thread t2(writer, std::cref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  const auto content = read_file(target);
  EXPECT_TRUE(content == a || content == b) << content.size();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(WriteFileAtomic, FailedRenameRemovesItsTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "store.json");  // a rename over a folder fails
  auto r = write_file_atomic(dir / "store.json", std::string_view("x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<AppError::Io>());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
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
  EXPECT_EQ(names_in(ro), std::vector<std::string>{"store.json"});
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

// What a save killed with -9 leaves in the data folder goes at the next start; a save that
// still runs, and anything that is not such a sibling of ours, stays.
TEST(WriteFileAtomic, SiblingsOfKilledRunsAreRemovedAtTheNextStart) {
  TempDir dir;
  // A writer that is gone for sure: a child that has ended and been reaped.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getppid());
  write_file(dir / "vault.json", "the vault");
  write_file(dir / ("vault.json.tmp." + dead + ".0a1b2c3d4e5f"), "encrypted copy");
  write_file(dir / ("known_hosts.json.tmp." + dead + ".ffffffffffff"), "copy");
  write_file(dir / ("mine.json.tmp." + std::to_string(::getpid()) + ".000000000000"), "copy");
  write_file(dir / ("running.json.tmp." + alive + ".0a1b2c3d4e5f"), "a save in flight");
  write_file(dir / ("notes.tmp." + dead + ".xyz"), "not ours");
  fs::create_directory(dir / ("folder.tmp." + dead + ".0a1b2c3d4e5f"));
  fs::create_symlink(dir / "vault.json", dir / ("link.tmp." + dead + ".0a1b2c3d4e5f"));
  EXPECT_EQ(remove_stale_atomic_siblings(dir.path()), 3u);
  EXPECT_EQ(
      names_in(dir.path()),
      (std::vector<std::string>{"folder.tmp." + dead + ".0a1b2c3d4e5f",
                                "link.tmp." + dead + ".0a1b2c3d4e5f", "notes.tmp." + dead + ".xyz",
                                "running.json.tmp." + alive + ".0a1b2c3d4e5f", "vault.json"}));
  EXPECT_EQ(read_file(dir / "vault.json"), "the vault");
}

}  // namespace
}  // namespace pallwyn::test
