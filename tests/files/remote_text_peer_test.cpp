// The editor's remote files over a real OpenSSH server (internal-sftp) on loopback.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "files/remote_text.hpp"
#include "files/save_backup.hpp"
#include "files_env.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;
using textcodec::Eol;

class RemoteTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.sshd.ok());
    ASSERT_EQ(env_.connect("s"), "") << env_.sshd.log();
  }
  void sized_file(const std::string& name, std::size_t size) {
    std::ofstream f(env_.dir(name), std::ios::binary);
    const std::string line(1023, 'a');
    std::size_t left = size;
    while (left > 0) {
      const std::size_t n = std::min(left, line.size() + 1);
      f.write((line + "\n").data(), static_cast<long>(n));
      left -= n;
    }
  }
  test::FilesEnv env_;
};

TEST_F(RemoteTextTest, ReadDetectsEncodingAndLineEndsAndCarriesTheStamp) {
  test::write_file(env_.dir("t.txt"), "ol\xC3\xA1\r\nmundo\r\n");
  auto file = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("t.txt"), std::nullopt));
  ASSERT_TRUE(file) << error_text(file.error());
  EXPECT_EQ(file->text, "ol\xC3\xA1\nmundo\n");
  EXPECT_EQ(file->eol, Eol::Crlf);
  struct stat st {};
  ASSERT_EQ(::stat(env_.dir("t.txt").c_str(), &st), 0);
  EXPECT_EQ(file->mtime, static_cast<std::uint64_t>(st.st_mtime));

  auto latin = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("t.txt"), "latin1"));
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->encoding, "latin1");
  EXPECT_EQ(latin->text, "ol\xC3\x83\xC2\xA1\nmundo\n");

  test::write_file(env_.dir("bin"), std::string("ab\0cd", 5));
  auto binary = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("bin"), std::nullopt));
  ASSERT_FALSE(binary);
  EXPECT_EQ(error_text(binary.error()),
            "arquivo binário: o editor de texto não abre este tipo de arquivo");

  auto missing = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("none"), std::nullopt));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Sftp>());
}

TEST_F(RemoteTextTest, TenMebibytesOpenOneByteMoreIsRefusedWithoutOpeningTheFile) {
  sized_file("limit.txt", 10'485'760);
  auto at_limit = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("limit.txt"), "utf-8"));
  ASSERT_TRUE(at_limit) << error_text(at_limit.error());
  EXPECT_EQ(at_limit->text.size(), 10'485'760u);

  sized_file("over.txt", 10'485'761);
  // Unreadable: only a refusal from the size alone can give the size message.
  chmod(env_.dir("over.txt").c_str(), 0);
  auto over = env_.t.run(remote_text_read(env_.t.app, "s", env_.dir("over.txt"), std::nullopt));
  ASSERT_FALSE(over);
  EXPECT_EQ(error_text(over.error()),
            "arquivo grande demais para o editor (11 MB; máximo 10 MB). Use \"Editar no "
            "computador\" ou baixe o arquivo.");
}

TEST_F(RemoteTextTest, WriteReplacesTheFileAndItsStampMatchesTheNextOne) {
  test::write_file(env_.dir("w.txt"), std::string(5000, 'z'));
  chmod(env_.dir("w.txt").c_str(), 0666);
  auto stamp = env_.t.run(
      remote_text_write(env_.t.app, "s", env_.dir("w.txt"), "a\nb\n", "utf-8", Eol::Crlf));
  ASSERT_TRUE(stamp) << error_text(stamp.error());
  EXPECT_EQ(test::read_file(env_.dir("w.txt")), "a\r\nb\r\n");
  ASSERT_TRUE(stamp->has_value());
  auto again = env_.t.run(remote_mtime(env_.t.app, "s", env_.dir("w.txt")));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *stamp);

  auto created = env_.t.run(
      remote_text_write(env_.t.app, "s", env_.dir("new.txt"), "\xE2\x82\xAC", "utf-16le", Eol::Lf));
  ASSERT_TRUE(created) << error_text(created.error());
  EXPECT_EQ(test::read_file(env_.dir("new.txt")), std::string("\xFF\xFE\xAC\x20", 4));
  // No temporary is left beside them, and the saved file keeps the old one's bits.
  EXPECT_EQ(std::distance(fs::directory_iterator(env_.dir()), fs::directory_iterator()), 2);
  EXPECT_EQ(fs::status(env_.dir("w.txt")).permissions(), fs::perms(0666));
}

TEST_F(RemoteTextTest, EncodingFailuresSendNothingAndMissingFilesHaveNoStamp) {
  auto unmappable = env_.t.run(remote_text_write(env_.t.app, "s", env_.dir("euro.txt"),
                                                 "5 \xE2\x82\xAC", "latin1", Eol::Lf));
  ASSERT_FALSE(unmappable);
  EXPECT_TRUE(unmappable.error().is<AppError::Msg>());
  EXPECT_FALSE(fs::exists(env_.dir("euro.txt")));
  // The encoding is checked before the session: an unknown session does not hide it.
  auto unknown = env_.t.run(
      remote_text_write(env_.t.app, "nobody", env_.dir("x"), "x", "no-such-label", Eol::Lf));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_text(unknown.error()), "codificação desconhecida: no-such-label");

  auto gone = env_.t.run(remote_mtime(env_.t.app, "s", env_.dir("gone")));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is<AppError::Sftp>());
}

}  // namespace
}  // namespace pallwyn::files

namespace pallwyn::files {
namespace {

uid_t account_uid() {
  const passwd* pw = ::getpwnam(test::ssh_test_account().user.c_str());
  return pw ? pw->pw_uid : 0;
}

gid_t account_gid() {
  const passwd* pw = ::getpwnam(test::ssh_test_account().user.c_str());
  return pw ? pw->pw_gid : 0;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The copies of old content a save in place keeps, named after `name`.
std::vector<std::string> backups_of(const std::string& name) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(save_backup_folder(), ec)) {
    const std::string file = e.path().filename().string();
    if (file.starts_with(name + ".")) out.push_back(e.path().string());
  }
  return out;
}

// The server's SFTP process dies of its file-size limit in the middle of the save, as when the
// link drops: a file of the account's own is replaced only whole, so it keeps its old text;
// another account's file, written in place, leaves its old text on this machine and says where.
TEST(RemoteTextSave, ASaveCutShortLeavesTheFileAsItWasOrItsOldTextHere) {
  test::SshdOptions options;
  options.sftp_subsystem = "ulimit -f 128; exec /usr/lib/openssh/sftp-server";
  test::FilesEnv env(options);
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to the test account needs root";
  const std::string old(280'000, 'o');
  test::write_file(env.dir("big.txt"), old);
  ASSERT_EQ(::chown(env.dir("big.txt").c_str(), account_uid(), account_gid()), 0);
  auto saved = env.t.run(remote_text_write(env.t.app, "s", env.dir("big.txt"),
                                           std::string(280'000, 'n'), "utf-8", Eol::Lf));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(test::read_file(env.dir("big.txt")) == old);

  // The cut ended that session's server; the next save has one of its own.
  ASSERT_EQ(env.connect("s2"), "") << env.sshd.log();
  const std::string theirs = "cut-" + std::to_string(::getpid()) + ".txt";
  test::write_file(env.dir(theirs), old);
  chmod(env.dir(theirs).c_str(), 0666);
  auto cut = env.t.run(remote_text_write(env.t.app, "s2", env.dir(theirs),
                                         std::string(280'000, 'n'), "utf-8", Eol::Lf));
  ASSERT_FALSE(cut);
  const auto kept = backups_of(theirs);
  ASSERT_EQ(kept.size(), 1u) << error_text(cut.error());
  EXPECT_TRUE(test::read_file(kept[0]) == old);
  EXPECT_NE(error_text(cut.error()).find("o conteúdo anterior foi guardado em " + kept[0]),
            std::string::npos)
      << error_text(cut.error());
  EXPECT_EQ(stat_of(kept[0]).st_mode & 0777, 0600u);
  fs::remove(kept[0]);
}

// A save keeps what the file is: its mode, owner, group and links; a link is saved through to
// its file; a file the account may write is saved also where the folder is not writable (or is
// sticky and the file another account's); what the server refuses leaves the file and says so.
TEST(RemoteTextSave, ASaveKeepsTheFilesModeOwnerGroupAndLinks) {
  test::FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  if (::geteuid() != 0) GTEST_SKIP() << "files of two accounts need root";
  const uid_t account = account_uid();
  const std::string tag = std::to_string(::getpid());
  auto save = [&](const std::string& path) {
    return env.t.run(remote_text_write(env.t.app, "s", path, "new", "utf-8", Eol::Lf));
  };
  struct Case {
    std::string what;
    std::string path;
    mode_t mode;
    uid_t owner;
  };
  const std::string open_dir = env.make_dir("open");
  const std::string closed_dir = env.make_dir("closed");
  const std::string sticky_dir = env.make_dir("sticky");
  fs::permissions(sticky_dir, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(closed_dir, fs::perms(0755));
  const std::vector<Case> cases = {
      {"the account's private file", open_dir + "/private-" + tag, 0600, account},
      {"the account's script", open_dir + "/script-" + tag, 0755, account},
      {"another account's file", open_dir + "/theirs-" + tag, 0666, 0},
      {"in a folder the account may not write", closed_dir + "/f-" + tag, 0666, 0},
      {"another account's file in a sticky folder", sticky_dir + "/f-" + tag, 0666, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(c.path, "old");
    ASSERT_EQ(::chown(c.path.c_str(), c.owner, c.owner == 0 ? 0 : account_gid()), 0);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    const auto before = stat_of(c.path);
    auto saved = save(c.path);
    ASSERT_TRUE(saved) << error_text(saved.error());
    EXPECT_EQ(test::read_file(c.path), "new");
    const auto after = stat_of(c.path);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(backups_of(fs::path(c.path).filename().string()).empty());
  }

  // Two names of one file: both show the new text.
  const std::string linked = open_dir + "/linked-" + tag;
  test::write_file(linked, "old");
  ASSERT_EQ(::chown(linked.c_str(), account, account_gid()), 0);
  fs::create_hard_link(linked, open_dir + "/other-name-" + tag);
  ASSERT_TRUE(save(linked));
  EXPECT_EQ(test::read_file(open_dir + "/other-name-" + tag), "new");
  EXPECT_EQ(stat_of(linked).st_nlink, 2u);

  // Through a link to the file it leads to; the link stays a link.
  const std::string real = open_dir + "/real-" + tag;
  test::write_file(real, "old");
  ASSERT_EQ(::chown(real.c_str(), account, account_gid()), 0);
  fs::create_symlink("real-" + tag, open_dir + "/link-" + tag);
  ASSERT_TRUE(save(open_dir + "/link-" + tag));
  EXPECT_EQ(test::read_file(real), "new");
  EXPECT_TRUE(fs::is_symlink(open_dir + "/link-" + tag));

  // Neither the folder nor the file may be written: nothing changes, and the answer says so.
  const std::string locked = closed_dir + "/locked-" + tag;
  test::write_file(locked, "old");
  ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
  auto refused = save(locked);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(error_text(refused.error())
                  .starts_with("o servidor recusou a gravação de locked-" + tag +
                               "; o arquivo no servidor ficou como estava ("))
      << error_text(refused.error());
  EXPECT_EQ(test::read_file(locked), "old");
  EXPECT_TRUE(backups_of("locked-" + tag).empty());
}

}  // namespace
}  // namespace pallwyn::files
