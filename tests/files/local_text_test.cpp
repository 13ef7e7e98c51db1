#include "files/local_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/temp_dir.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using textcodec::Eol;

std::string text_of(const AppError& e) { return display_app_error(e); }

void set_mtime(const fs::path& p, time_t secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(LocalTextRead, SizeLimitIsCheckedFirstAndInclusive) {
  TempDir dir;
  const auto at_limit = dir / "at_limit.txt";
  write_file(at_limit, std::string(textcodec::kMaxEditorBytes, 'x'));
  auto ok = text_read(at_limit, std::nullopt);
  ASSERT_TRUE(ok.has_value()) << text_of(ok.error());
  EXPECT_EQ(ok->text.size(), textcodec::kMaxEditorBytes);

  const auto over = dir / "over.bin";
  write_file(over, std::string(textcodec::kMaxEditorBytes + 1, '\0'));
  auto refused = text_read(over, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(text_of(refused.error()),
            "arquivo grande demais para o editor (11 MB; máximo 10 MB). Use \"Editar no "
            "computador\" ou baixe o arquivo.");
}

TEST(LocalTextRead, EndlessDeviceStopsAtTheLimit) {
  // A size of 0 in the metadata must not mean "read until the end".
  auto got = text_read("/dev/zero", std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(text_of(got.error()).find("(11 MB; máximo 10 MB)"), std::string::npos)
      << text_of(got.error());
}

TEST(LocalTextRead, PipeWithoutWriterDoesNotHang) {
  TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto got = text_read(fifo, std::nullopt);
  ASSERT_TRUE(got.has_value()) << text_of(got.error());
  EXPECT_EQ(got->text, "");
}

TEST(LocalTextRead, DetectsAndPassesStamp) {
  TempDir dir;
  const auto p = dir / "a.txt";
  write_file(p, "ol\xE1\r\nmundo\r\n");
  set_mtime(p, 1'600'000'000);
  auto got = text_read(p, std::nullopt);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->text, "ol\xC3\xA1\nmundo\n");
  EXPECT_EQ(got->encoding, "latin1");
  EXPECT_EQ(got->eol, Eol::Crlf);
  EXPECT_EQ(got->mtime, 1'600'000'000u);

  auto labelled = text_read(p, "windows-1252");
  ASSERT_TRUE(labelled.has_value());
  EXPECT_EQ(labelled->encoding, "windows-1252");

  set_mtime(p, -86400);  // before 1970
  auto early = text_read(p, std::nullopt);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->mtime, std::nullopt);
  EXPECT_EQ(text_mtime(p), std::nullopt);
}

TEST(LocalTextRead, FolderAndMissingFile) {
  TempDir dir;
  auto folder = text_read(dir.path(), std::nullopt);
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().is<AppError::Io>());
  set_mtime(dir.path(), 1'500'000'000);
  EXPECT_EQ(text_mtime(dir.path()), 1'500'000'000u);

  auto missing = text_read(dir / "nope", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<AppError::Io>());
  EXPECT_EQ(text_of(missing.error()).rfind("Erro de E/S: ", 0), 0u) << text_of(missing.error());
  EXPECT_EQ(text_mtime(dir / "nope"), std::nullopt);
}

TEST(LocalTextWrite, CreatesEncodesAndReturnsTheStampOfTheFile) {
  TempDir dir;
  const auto p = dir / "new.txt";
  const mode_t mask = ::umask(022);
  auto stamp = text_write(p, "a\nb\xC3\xA9", "utf-16le", Eol::Crlf);
  ::umask(mask);
  ASSERT_TRUE(stamp.has_value()) << text_of(stamp.error());
  EXPECT_EQ(read_file(p), std::string("\xFF\xFE"
                                      "a\0\r\0\n\0b\0\xE9\0",
                                      12));
  EXPECT_EQ(mode_of(p), 0644u);
  ASSERT_TRUE(stamp->has_value());
  EXPECT_EQ(*stamp, text_mtime(p));

  auto no_folder = text_write(dir / "missing" / "x.txt", "a", "utf-8", Eol::Lf);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().is<AppError::Io>());

  auto onto_folder = text_write(dir.path(), "a", "utf-8", Eol::Lf);
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(onto_folder.error().is<AppError::Io>());
}

TEST(LocalTextWrite, RefusedTextLeavesTheFileAlone) {
  TempDir dir;
  const auto p = dir / "keep.txt";
  write_file(p, "old");
  for (const char* label : {"latin1", "nonsense"}) {
    auto got = text_write(p, "pre\xC3\xA7o: 5 \xE2\x82\xAC", label, Eol::Lf);
    ASSERT_FALSE(got.has_value()) << label;
    EXPECT_TRUE(got.error().is<AppError::Msg>());
  }
  EXPECT_EQ(read_file(p), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(LocalTextWrite, KeepsLinksModeAndNeighbours) {
  TempDir dir;
  const auto target = dir / "real.txt";
  const auto link = dir / "link.txt";
  write_file(target, "old content that is longer");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink("real.txt", link);
  // A file that happens to carry the name a naive writer would use for its temporary copy.
  write_file(dir / "real.txt.tmp", "mine");

  auto got = text_write(link, "new", "utf-8", Eol::Lf);
  ASSERT_TRUE(got.has_value()) << text_of(got.error());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(read_file(dir / "real.txt.tmp"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);

  auto read_back = text_read(link, std::nullopt);
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(read_back->text, "new");

  // A dangling link creates its target.
  fs::create_symlink("later.txt", dir / "dangling");
  ASSERT_TRUE(text_write(dir / "dangling", "x", "utf-8", Eol::Lf).has_value());
  EXPECT_EQ(read_file(dir / "later.txt"), "x");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
}

TEST(LocalTextWrite, HardLinkedFileStaysOneFile) {
  TempDir dir;
  write_file(dir / "a", "old");
  fs::create_hard_link(dir / "a", dir / "b");
  ASSERT_TRUE(text_write(dir / "a", "new", "utf-8", Eol::Lf).has_value());
  EXPECT_EQ(read_file(dir / "b"), "new");
}

}  // namespace
}  // namespace pallwyn::files
