// The editor's remote files over a real OpenSSH server (internal-sftp) on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "files/remote_text.hpp"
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

std::size_t names_in(const std::string& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The server's SFTP process dies of its file-size limit in the middle of the save, as when the
// link drops: the file on the server keeps its old text whole.
TEST(RemoteTextSave, ASaveCutShortLeavesTheFileAsItWas) {
  test::SshdOptions options;
  options.sftp_subsystem = "ulimit -f 128; exec /usr/lib/openssh/sftp-server";
  test::FilesEnv env(options);
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  const std::string old(280'000, 'o');
  test::write_file(env.dir("big.txt"), old);
  chmod(env.dir("big.txt").c_str(), 0666);
  auto saved = env.t.run(remote_text_write(env.t.app, "s", env.dir("big.txt"),
                                           std::string(280'000, 'n'), "utf-8", Eol::Lf));
  ASSERT_FALSE(saved);
  EXPECT_EQ(test::read_file(env.dir("big.txt")), old);
}

// In a sticky folder the server's account may write another account's file but not rename
// over it: the save fails, says so, leaves the file alone and removes its temporary.
TEST(RemoteTextSave, AServerThatWillNotRenameLeavesTheFileAndSaysItMayBeDamaged) {
  test::FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  const std::string dir = env.make_dir("sticky");
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  test::write_file(dir + "/f.txt", "old");
  chmod((dir + "/f.txt").c_str(), 0666);
  auto saved =
      env.t.run(remote_text_write(env.t.app, "s", dir + "/f.txt", "new", "utf-8", Eol::Lf));
  ASSERT_FALSE(saved);
  EXPECT_NE(error_text(saved.error()).find("o arquivo no servidor pode estar danificado"),
            std::string::npos)
      << error_text(saved.error());
  EXPECT_EQ(test::read_file(dir + "/f.txt"), "old");
  EXPECT_EQ(names_in(dir), 1u);
}

}  // namespace
}  // namespace pallwyn::files
