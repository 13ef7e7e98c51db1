#include "lib/private_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "harness/temp_dir.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// TMPDIR pointed at a folder of the test for its lifetime.
class TmpdirAs {
 public:
  explicit TmpdirAs(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpdirAs() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PrivateDir, TempRootIsTmpdirWhenSetAndNotEmpty) {
  {
    TmpdirAs env("/var/tmp/x");
    EXPECT_EQ(temp_root(), "/var/tmp/x");
  }
  {
    TmpdirAs env("");
    EXPECT_EQ(temp_root(), "/tmp");
  }
  {
    TmpdirAs env(nullptr);
    EXPECT_EQ(temp_root(), "/tmp");
  }
}

TEST(PrivateDir, MakesOrClosesOurFolderAndRefusesLinksFilesAndOthers) {
  TempDir t;
  struct Row {
    const char* what;
    void (*plant)(const fs::path& at, const fs::path& elsewhere);
    bool ok;
    int err;
  };
  const Row rows[] = {
      {"missing: made 0700", [](const fs::path&, const fs::path&) {}, true, 0},
      {"ours, open to all: closed to 0700",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::all);
       },
       true, 0},
      {"a link to a folder of ours",
       [](const fs::path& at, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, at);
       },
       false, ENOTDIR},  // O_DIRECTORY with O_NOFOLLOW meets a link as "not a folder"
      {"a dangling link",
       [](const fs::path& at, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "missing", at);
       },
       false, ENOTDIR},
      {"a file", [](const fs::path& at, const fs::path&) { test::write_file(at, "x"); }, false,
       ENOTDIR},
  };
  int n = 0;
  for (const auto& r : rows) {
    const fs::path elsewhere = t.path() / ("elsewhere-" + std::to_string(n));
    const fs::path at = t.path() / ("private-" + std::to_string(n++));
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::others_all);
    r.plant(at, elsewhere);
    auto fd = open_private_dir(at, true);
    ASSERT_EQ(fd.has_value(), r.ok) << r.what;
    if (r.ok) {
      EXPECT_EQ(mode_of(at), 0700u) << r.what;
      struct stat st {};
      ASSERT_EQ(::fstat(fd->get(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    } else {
      EXPECT_TRUE(fd.error().refused) << r.what;
      EXPECT_EQ(fd.error().err, r.err) << r.what;
      // Nothing followed the link: the folder it points to keeps its mode.
      EXPECT_EQ(mode_of(elsewhere), 0707u) << r.what;
      EXPECT_FALSE(fs::exists(elsewhere / "missing")) << r.what;
    }
  }
  // Without `create`, a missing folder is a plain failure, not a refusal.
  auto missing = open_private_dir(t.path() / "never", false);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().refused);
  EXPECT_EQ(missing.error().err, ENOENT);
  EXPECT_FALSE(fs::exists(t.path() / "never"));
}

TEST(PrivateDir, AnotherUsersFolderIsRefusedAndLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  TempDir t;
  const fs::path at = t.path() / "foreign";
  fs::create_directory(at);
  fs::permissions(at, fs::perms::all);
  ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
  auto fd = open_private_dir(at, true);
  ASSERT_FALSE(fd);
  EXPECT_TRUE(fd.error().refused);
  EXPECT_EQ(fd.error().err, EPERM);
  EXPECT_EQ(mode_of(at), 0777u);  // not touched
}

TEST(PrivateTempDir, FreshFolderIs0700UnderTmpdirAndGoesWithItsContentsButNoLinkTarget) {
  TempDir t;
  TmpdirAs env(t.path().c_str());
  test::write_file(t.path() / "outside.txt", "keep");
  fs::path made;
  {
    auto dir = PrivateTempDir::make("pallwyn-test-");
    ASSERT_TRUE(dir) << error_text(dir.error());
    made = dir->path();
    EXPECT_EQ(made.parent_path(), t.path());
    EXPECT_TRUE(made.filename().string().starts_with("pallwyn-test-"));
    EXPECT_EQ(made.filename().string().size(), std::string("pallwyn-test-XXXXXX").size());
    EXPECT_EQ(mode_of(made), 0700u);

    auto second = PrivateTempDir::make("pallwyn-test-");
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), made);

    fs::create_directories(made / "a" / "b");
    test::write_file(made / "a" / "b" / "f", "x");
    fs::create_symlink(t.path() / "outside.txt", made / "a" / "link-out");
    fs::create_directory_symlink(t.path(), made / "a" / "link-up");

    PrivateTempDir moved = std::move(*dir);
    EXPECT_TRUE(dir->empty());
    EXPECT_EQ(moved.path(), made);
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test::read_file(t.path() / "outside.txt"), "keep");

  TmpdirAs missing((t.path() / "no-such-folder").c_str());
  auto failed = PrivateTempDir::make("pallwyn-test-");
  ASSERT_FALSE(failed);
  const auto* io = failed.error().get<AppError::Io>();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->error.code.value(), ENOENT);
}

}  // namespace
}  // namespace pallwyn
