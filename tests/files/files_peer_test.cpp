// File sessions against a real OpenSSH server (internal-sftp) on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>

#include "app/state.hpp"
#include "files/listing.hpp"
#include "files/operations.hpp"
#include "files/transfer.hpp"
#include "files_env.hpp"
#include "harness/recording_channel.hpp"
#include "sftp/client.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;
using test::FilesEnv;
using test::write_file;

std::vector<std::string> names(const RemoteListing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back(e.name);
  return out;
}

const RemoteEntry* find_entry(const RemoteListing& l, const std::string& name) {
  for (const auto& e : l.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

class FilesPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.sshd.ok());
    ASSERT_EQ(env_.connect("s1"), "") << env_.sshd.log();
  }
  Result<RemoteListing> list(const std::string& path) {
    auto session = env_.t.run(find_file_session(env_.t.app, "s1"));
    if (!session) return fail(session.error());
    return env_.t.run(read_remote_dir(*session, path));
  }
  // A file written over SFTP, so owned by the server's account; the remote path.
  std::string upload(const std::string& name, const std::string& content,
                     const std::string& remote_dir = "") {
    write_file(local_ / name, content);
    auto r = env_.t.run(upload_file(env_.t.app, "s1", (local_ / name).string(),
                                    remote_dir.empty() ? env_.dir() : remote_dir, nullptr, {}));
    EXPECT_TRUE(r) << error_text(r.error());
    return r ? *r : std::string();
  }
  FilesEnv env_;
  test::TempDir local_;
};

TEST_F(FilesPeerTest, ListingHasKindsPermissionsAndBrowserOrder) {
  env_.make_dir("Docs");
  env_.make_file("a");
  env_.make_file("B", "hello");
  env_.make_file("ab");
  env_.make_file("setuid");
  chmod(env_.dir("setuid").c_str(), 04755);
  fs::create_directory_symlink("Docs", env_.dir("lnk"));
  fs::create_symlink("missing", env_.dir("dead"));
  ASSERT_EQ(mkfifo(env_.dir("pipe").c_str(), 0644), 0);

  auto l = list(env_.dir() + "/./");
  ASSERT_TRUE(l) << error_text(l.error());
  EXPECT_EQ(l->path, env_.dir());
  EXPECT_EQ(names(*l),
            (std::vector<std::string>{"Docs", "lnk", "a", "ab", "B", "dead", "pipe", "setuid"}));
  const auto* docs = find_entry(*l, "Docs");
  EXPECT_EQ(docs->kind, EntryKind::Dir);
  EXPECT_EQ(docs->path, env_.dir("Docs"));
  EXPECT_EQ(docs->permissions, "drwxrwxrwx");
  const auto* lnk = find_entry(*l, "lnk");
  EXPECT_EQ(lnk->kind, EntryKind::Symlink);
  EXPECT_TRUE(lnk->is_dir);
  EXPECT_EQ(lnk->permissions->front(), 'l');
  const auto* dead = find_entry(*l, "dead");
  EXPECT_EQ(dead->kind, EntryKind::Symlink);
  EXPECT_FALSE(dead->is_dir);
  EXPECT_EQ(find_entry(*l, "pipe")->kind, EntryKind::Other);
  EXPECT_EQ(find_entry(*l, "setuid")->permissions, "-rwxr-xr-x");
  const auto* b = find_entry(*l, "B");
  EXPECT_EQ(b->kind, EntryKind::File);
  EXPECT_EQ(b->size, 5u);
  EXPECT_TRUE(b->modified.has_value());

  const Json j = to_json(*b);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "kind", "isDir", "size", "modified",
                                            "permissions"}));
}

TEST_F(FilesPeerTest, EmptyFolderAndMissingFolder) {
  env_.make_dir("empty");
  auto l = list(env_.dir("empty"));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->entries.empty());
  auto missing = list(env_.dir("nope"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Sftp>());
}

TEST_F(FilesPeerTest, HomeIsTheCanonicalStartFolder) {
  auto home = env_.t.run(sftp_home(env_.t.app, "s1"));
  ASSERT_TRUE(home) << error_text(home.error());
  EXPECT_FALSE(home->empty());
  EXPECT_EQ(home->front(), '/');
  auto none = env_.t.run(sftp_home(env_.t.app, "nobody"));
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "sessão não encontrada ou já encerrada");
}

TEST_F(FilesPeerTest, DisconnectForgetsTheSessionAndUnknownIdsChangeNothing) {
  env_.t.run(connect::close_file_session(env_.t.app, "other"));
  EXPECT_EQ(env_.session_count(), 1u);
  env_.t.run(connect::close_file_session(env_.t.app, "s1"));
  EXPECT_EQ(env_.session_count(), 0u);
  { EXPECT_TRUE(env_.t.app->state->file_ssh_clients.empty()); }
  EXPECT_FALSE(env_.t.run(sftp_home(env_.t.app, "s1")));
}

TEST_F(FilesPeerTest, ConnectingTwiceUnderOneIdReplacesTheSession) {
  auto first = env_.t.run(find_file_session(env_.t.app, "s1"));
  ASSERT_TRUE(first);
  ASSERT_EQ(env_.connect("s1"), "");
  auto second = env_.t.run(find_file_session(env_.t.app, "s1"));
  ASSERT_TRUE(second);
  EXPECT_NE(*first->sftp(), *second->sftp());
  // The replaced session was only let go, not closed: it still answers its holder.
  EXPECT_TRUE(env_.t.run((*first->sftp())->realpath(".")));
  EXPECT_EQ(env_.session_count(), 1u);
}

TEST_F(FilesPeerTest, MkdirRenameAndChmod) {
  ASSERT_TRUE(env_.t.run(sftp_mkdir(env_.t.app, "s1", env_.dir("new"))));
  EXPECT_TRUE(fs::is_directory(env_.dir("new")));
  EXPECT_FALSE(env_.t.run(sftp_mkdir(env_.t.app, "s1", env_.dir("new"))));

  ASSERT_TRUE(env_.t.run(sftp_rename(env_.t.app, "s1", env_.dir("new"), env_.dir("renamed"))));
  EXPECT_TRUE(fs::is_directory(env_.dir("renamed")));
  auto root = env_.t.run(sftp_rename(env_.t.app, "s1", "/", env_.dir("x")));
  ASSERT_FALSE(root);
  EXPECT_EQ(error_text(root.error()), "operação recusada na raiz do sistema de arquivos");

  ASSERT_EQ(upload("owned", "data"), env_.dir("owned"));
  struct Case {
    std::uint32_t mode;
    mode_t expected;
  };
  for (const Case c : {Case{0104755, 04755}, Case{0644, 0644}, Case{0, 0}}) {
    ASSERT_TRUE(env_.t.run(sftp_chmod(env_.t.app, "s1", {env_.dir("owned")}, c.mode)));
    struct stat st {};
    ASSERT_EQ(::stat(env_.dir("owned").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode;
  }
}

TEST_F(FilesPeerTest, DeleteRemovesWholeTreesButNeverFollowsLinksOrTouchesTheRoot) {
  env_.make_dir("outside");
  env_.make_file("outside/keep", "keep");
  env_.make_dir("tree/sub/deeper");
  env_.make_dir("tree/empty");
  env_.make_file("tree/f1");
  env_.make_file("tree/sub/f2");
  env_.make_file("tree/sub/deeper/f3");
  fs::create_directory_symlink(env_.dir("outside"), env_.dir("tree/sub/to_outside"));
  fs::create_directory_symlink(env_.dir("outside"), env_.dir("top_link"));
  env_.make_file("single");

  ASSERT_TRUE(env_.t.run(sftp_delete(env_.t.app, "s1", {})));
  auto r = env_.t.run(
      sftp_delete(env_.t.app, "s1", {env_.dir("tree"), env_.dir("top_link"), env_.dir("single")}));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.dir("tree"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.dir("top_link"))));
  EXPECT_FALSE(fs::exists(env_.dir("single")));
  EXPECT_EQ(test::read_file(env_.dir("outside/keep")), "keep");

  env_.make_file("first");
  auto root =
      env_.t.run(sftp_delete(env_.t.app, "s1", {env_.dir("first"), " / ", env_.dir("outside")}));
  ASSERT_FALSE(root);
  EXPECT_EQ(error_text(root.error()), "operação recusada na raiz do sistema de arquivos");
  EXPECT_FALSE(fs::exists(env_.dir("first")));
  EXPECT_TRUE(fs::exists(env_.dir("outside/keep")));
}

TEST_F(FilesPeerTest, WalkListsTheTreeInOrderWithoutLinks) {
  env_.make_dir("docs/sub");
  env_.make_file("docs/a.txt", "aaa");
  env_.make_file("docs/sub/b.txt");
  fs::create_symlink("a.txt", env_.dir("docs/link_file"));
  fs::create_directory_symlink("sub", env_.dir("docs/link_dir"));
  auto items = env_.t.run(sftp_walk(env_.t.app, "s1", env_.dir("docs") + "/", "docs"));
  ASSERT_TRUE(items) << error_text(items.error());
  std::vector<std::string> rels;
  for (const auto& i : *items) rels.push_back(i.rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"docs", "docs/a.txt", "docs/sub", "docs/sub/b.txt"}));
  EXPECT_EQ((*items)[0].path, env_.dir("docs") + "/");
  EXPECT_TRUE((*items)[0].is_dir);
  EXPECT_EQ((*items)[0].size, 0u);
  EXPECT_EQ((*items)[1].path, env_.dir("docs/a.txt"));
  EXPECT_EQ((*items)[1].size, 3u);
  EXPECT_TRUE((*items)[2].is_dir);

  for (const std::string root : {"/", "", " // "}) {
    auto refused = env_.t.run(sftp_walk(env_.t.app, "s1", root, "x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "operação recusada na raiz do sistema de arquivos");
  }
}

TEST_F(FilesPeerTest, WalkStopsListingBelowThirtyTwoLevels) {
  std::string rel = "chain";
  for (int i = 1; i <= 40; ++i) rel += "/d" + std::to_string(i);
  env_.make_dir(rel);
  auto items = env_.t.run(sftp_walk(env_.t.app, "s1", env_.dir("chain"), "chain"));
  ASSERT_TRUE(items) << error_text(items.error());
  ASSERT_EQ(items->size(), 33u);  // the walked folder and 32 levels below it
  EXPECT_TRUE(items->back().rel.ends_with("/d32"));
  EXPECT_TRUE(items->back().is_dir);
}

TEST_F(FilesPeerTest, WalkRefusesMoreThanTwentyThousandItems) {
  env_.make_dir("many/sub");
  // 19,999 items below the walked folder: one folder and 19,998 files.
  for (int i = 0; i < 19998; ++i) {
    std::ofstream(env_.dir("many/") + (i % 2 ? "sub/" : "") + "f" + std::to_string(i));
  }
  auto items = env_.t.run(sftp_walk(env_.t.app, "s1", env_.dir("many"), "many"));
  ASSERT_TRUE(items) << error_text(items.error());
  EXPECT_EQ(items->size(), 20000u);
  // A link is left out of the result but still counts against the limit.
  fs::create_symlink("f0", env_.dir("many/sub/zlink"));
  auto refused = env_.t.run(sftp_walk(env_.t.app, "s1", env_.dir("many"), "many"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "itens demais para baixar de uma vez (máximo 20000)");
}

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

TEST_F(FilesPeerTest, UploadAndDownloadStreamWithProgress) {
  const std::string content = pattern(3 * 1024 * 1024 + 17);
  write_file(local_ / "big.bin", content);
  auto up_progress = std::make_shared<test::ProgressChannel>();
  auto remote = env_.t.run(upload_file(env_.t.app, "s1", (local_ / "big.bin").string(), env_.dir(),
                                       up_progress, std::string("t1")));
  ASSERT_TRUE(remote) << error_text(remote.error());
  EXPECT_EQ(*remote, env_.dir("big.bin"));
  EXPECT_EQ(test::read_file(env_.dir("big.bin")), content);
  auto up = up_progress->messages();
  ASSERT_GE(up.size(), 2u);
  EXPECT_EQ(up.front().dump(), R"({"done":0,"total":3145745})");
  EXPECT_EQ(up.back().dump(), R"({"done":3145745,"total":3145745})");

  // Onto a longer file: replaced whole.
  write_file(local_ / "big.bin", "short");
  ASSERT_TRUE(env_.t.run(
      upload_file(env_.t.app, "s1", (local_ / "big.bin").string(), env_.dir(), nullptr, {})));
  EXPECT_EQ(test::read_file(env_.dir("big.bin")), "short");

  write_file(env_.dir("src.bin"), content);
  const auto dest = local_ / "x" / "y" / "z.bin";
  auto down_progress = std::make_shared<test::ProgressChannel>();
  auto n = env_.t.run(download_file(env_.t.app, "s1", env_.dir("src.bin"), dest.string(),
                                    down_progress, std::string("t2")));
  ASSERT_TRUE(n) << error_text(n.error());
  EXPECT_EQ(n->bytes, content.size());
  EXPECT_EQ(test::read_file(dest), content);
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  auto down = down_progress->messages();
  EXPECT_EQ(down.front().dump(), R"({"done":0,"total":3145745})");
  EXPECT_EQ(down.back().dump(), R"({"done":3145745,"total":3145745})");
  EXPECT_FALSE(cancel_transfer("t2"));  // ended: no longer registered

  // An empty file; a destination that is a link is replaced, its target untouched.
  write_file(env_.dir("empty"), "");
  write_file(local_ / "target", "target");
  fs::create_symlink(local_ / "target", local_ / "link");
  auto empty_progress = std::make_shared<test::ProgressChannel>();
  ASSERT_TRUE(env_.t.run(download_file(env_.t.app, "s1", env_.dir("empty"),
                                       (local_ / "link").string(), empty_progress, {})));
  EXPECT_FALSE(fs::is_symlink(local_ / "link"));
  EXPECT_EQ(test::read_file(local_ / "link"), "");
  EXPECT_EQ(test::read_file(local_ / "target"), "target");
  ASSERT_EQ(empty_progress->messages().size(), 2u);
  EXPECT_EQ(empty_progress->messages().back().dump(), R"({"done":0,"total":0})");
}

TEST_F(FilesPeerTest, UploadRefusesPathsWithoutAFileName) {
  for (const std::string bad : {"/", "/tmp/..", ""}) {
    auto r = env_.t.run(upload_file(env_.t.app, "s1", bad, env_.dir(), nullptr, {}));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(error_text(r.error()), "nome de arquivo local inválido") << bad;
  }
  // A folder as the source: the first read fails, and nothing is left on the server.
  fs::create_directory(local_ / "folder");
  auto r = env_.t.run(
      upload_file(env_.t.app, "s1", (local_ / "folder").string(), env_.dir(), nullptr, {}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<AppError::Io>());
  EXPECT_FALSE(fs::exists(env_.dir("folder")));
  EXPECT_TRUE(fs::is_empty(env_.dir()));
}

// An upload over an existing file: whenever it stops (killed, cancelled, failed), the old
// version is whole under its name; once complete, the new one is, with the old one's mode.
TEST_F(FilesPeerTest, AnUploadReplacesTheOldVersionOnlyWhenComplete) {
  // Made by the server's account, so that it may change the mode.
  ASSERT_EQ(upload("doc.bin", "old version"), env_.dir("doc.bin"));
  ASSERT_TRUE(env_.t.run(sftp_chmod(env_.t.app, "s1", {env_.dir("doc.bin")}, 0640)));
  const std::string content = pattern(64 * 1024 * 1024);
  write_file(local_ / "doc.bin", content);

  // Midway, as a kill -9 would find it, and then cancelled.
  auto progress = std::make_shared<test::ProgressChannel>();
  std::vector<std::string> seen_midway;
  progress->on_message = [&](const Json& m) {
    if (m["done"].get<std::uint64_t>() == 0 || !seen_midway.empty()) return;
    seen_midway.push_back(test::read_file(env_.dir("doc.bin")));
    cancel_transfer("u1");
  };
  auto cancelled = env_.t.run(upload_file(env_.t.app, "s1", (local_ / "doc.bin").string(),
                                          env_.dir(), progress, std::string("u1")));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(error_text(cancelled.error()), "Transferência cancelada");
  ASSERT_EQ(seen_midway.size(), 1u) << "no progress message midway";
  EXPECT_EQ(seen_midway[0], "old version");
  EXPECT_EQ(test::read_file(env_.dir("doc.bin")), "old version");

  ASSERT_TRUE(env_.t.run(
      upload_file(env_.t.app, "s1", (local_ / "doc.bin").string(), env_.dir(), nullptr, {})));
  EXPECT_EQ(test::read_file(env_.dir("doc.bin")), content);
  struct stat st {};
  ASSERT_EQ(::stat(env_.dir("doc.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the file itself: no temporary sibling left behind.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(env_.dir())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"doc.bin"});
}

// A folder of 100,000 files comes back whole, each name once, in the browser's order.
TEST_F(FilesPeerTest, AHundredThousandFileListingArrivesComplete) {
  constexpr int kFiles = 100000;
  fs::create_directory(env_.dir("many"));
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(env_.dir("many") + "/f" + std::to_string(i));
  }
  auto l = list(env_.dir("many"));
  ASSERT_TRUE(l) << error_text(l.error());
  ASSERT_EQ(l->entries.size(), static_cast<std::size_t>(kFiles));
  std::vector<std::string> got = names(*l);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "a name twice";
  EXPECT_EQ(got.front(), "f0");
  const Json answer = Json::parse(listing_json_text(*l));
  EXPECT_EQ(answer["entries"].size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(answer["entries"][kFiles - 1]["path"], env_.dir("many") + "/f99999");
}

// Where the server lacks posix-rename, the old version steps aside and is removed after.
TEST_F(FilesPeerTest, ReplacingWithoutPosixRenameKeepsOrReplacesTheOldVersion) {
  auto session = env_.t.run(find_file_session(env_.t.app, "s1"));
  ASSERT_TRUE(session);
  sftp::SftpClient& client = **session->sftp();
  ASSERT_TRUE(client.has_extension("posix-rename@openssh.com"));
  for (const bool posix : {true, false}) {
    SCOPED_TRACE(posix);
    write_file(env_.dir("target"), "old");
    write_file(env_.dir("new"), "new");
    ASSERT_TRUE(env_.t.run(
        sftp::replace_file(client, env_.dir("new"), env_.dir("target"), env_.dir("aside"), posix)));
    EXPECT_EQ(test::read_file(env_.dir("target")), "new");
    EXPECT_FALSE(fs::exists(env_.dir("new")));
    EXPECT_FALSE(fs::exists(env_.dir("aside")));
    // A source that is missing: the old version stays where it was.
    auto missing = env_.t.run(
        sftp::replace_file(client, env_.dir("gone"), env_.dir("target"), env_.dir("aside"), posix));
    EXPECT_FALSE(missing);
    EXPECT_EQ(test::read_file(env_.dir("target")), "new");
    EXPECT_FALSE(fs::exists(env_.dir("aside")));
  }
}

TEST_F(FilesPeerTest, CancelledTransfersLeaveNothingBehind) {
  // The flag is raised from the first progress message, which comes before the first read.
  const std::string content = pattern(1024 * 1024);
  write_file(local_ / "up.bin", content);
  auto progress = std::make_shared<test::ProgressChannel>();
  bool found = false;
  progress->on_message = [&](const Json&) {
    if (!found) found = cancel_transfer("t9");
  };
  auto up = env_.t.run(upload_file(env_.t.app, "s1", (local_ / "up.bin").string(), env_.dir(),
                                   progress, std::string("t9")));
  ASSERT_FALSE(up);
  EXPECT_EQ(error_text(up.error()), "Transferência cancelada");
  EXPECT_TRUE(found);
  EXPECT_FALSE(fs::exists(env_.dir("up.bin")));

  write_file(env_.dir("down.bin"), content);
  write_file(local_ / "old", "old content");
  found = false;
  auto down = env_.t.run(download_file(env_.t.app, "s1", env_.dir("down.bin"),
                                       (local_ / "old").string(), progress, std::string("t9")));
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().is<AppError::Cancelled>());
  EXPECT_EQ(test::read_file(local_ / "old"), "old content");
  EXPECT_FALSE(fs::exists(local_ / "old.part"));
  EXPECT_FALSE(cancel_transfer("t9"));
}

TEST_F(FilesPeerTest, ConcurrentTransfersShareOneSession) {
  std::vector<std::string> contents;
  for (int i = 0; i < 4; ++i) {
    contents.push_back(pattern(700 * 1024 + static_cast<std::size_t>(i)));
    write_file(env_.dir("c" + std::to_string(i)), contents.back());
  }
  std::vector<std::future<Result<Downloaded>>> running;
  for (int i = 0; i < 4; ++i) {
    running.push_back(
        asio::co_spawn(env_.t.app->runtime->executor(),
                       download_file(env_.t.app, "s1", env_.dir("c" + std::to_string(i)),
                                     (local_ / ("c" + std::to_string(i))).string(), nullptr, {}),
                       asio::use_future));
  }
  for (int i = 0; i < 4; ++i) {
    auto r = running[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(r) << error_text(r.error());
    EXPECT_EQ(test::read_file(local_ / ("c" + std::to_string(i))),
              contents[static_cast<std::size_t>(i)]);
  }
}

TEST_F(FilesPeerTest, WhatIsPlantedAtTheTemporaryNameIsNotWrittenThrough) {
  write_file(env_.dir("src"), "remote bytes");
  write_file(local_ / "victim", "victim");
  fs::create_symlink(local_ / "victim", local_ / "dest.part");
  // Every part name the old scheme tried, as 100 killed downloads left them.
  for (int n = 1; n < 100; ++n)
    write_file(local_ / ("dest." + std::to_string(n) + ".part"), "planted");
  auto r = env_.t.run(
      download_file(env_.t.app, "s1", env_.dir("src"), (local_ / "dest").string(), nullptr, {}));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(test::read_file(local_ / "dest"), "remote bytes");
  EXPECT_EQ(test::read_file(local_ / "victim"), "victim");
  EXPECT_EQ(test::read_file(local_ / "dest.1.part"), "planted");
  // Nothing of its own left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(local_.path()), fs::directory_iterator()), 102);
}

// A browser's partial downloads beside the target, however old, are the user's files.
TEST_F(FilesPeerTest, ADownloadLeavesPartialFilesItDidNotMake) {
  write_file(env_.dir("foo.iso"), "remote bytes");
  const std::vector<std::pair<std::string, int>> planted = {
      {"foo.iso.part", 11}, {"foo.iso.3.part", 11}, {"foo.iso.0123456789ab.part", 60}};
  for (const auto& [name, minutes] : planted) {
    write_file(local_ / name, "the user's");
    const struct timespec when[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - minutes * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (local_ / name).c_str(), when, 0), 0);
  }
  auto r = env_.t.run(download_file(env_.t.app, "s1", env_.dir("foo.iso"),
                                    (local_ / "foo.iso").string(), nullptr, {}));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(test::read_file(local_ / "foo.iso"), "remote bytes");
  for (const auto& [name, minutes] : planted)
    EXPECT_EQ(test::read_file(local_ / name), "the user's") << name;
}

TEST_F(FilesPeerTest, ADownloadKeepsTheRemotePermissionBits) {
  const mode_t old = ::umask(022);
  // Made by the server's account, so that it can still read its own 0600 file.
  ASSERT_EQ(upload("private", "secret"), env_.dir("private"));
  for (const std::uint32_t mode : {0600u, 0640u, 0755u}) {
    ASSERT_TRUE(env_.t.run(sftp_chmod(env_.t.app, "s1", {env_.dir("private")}, mode)));
    const fs::path dest = local_ / "kept";
    auto r = env_.t.run(
        download_file(env_.t.app, "s1", env_.dir("private"), dest.string(), nullptr, {}));
    ASSERT_TRUE(r) << error_text(r.error());
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & ~022u) << std::oct << mode;
  }
  ::umask(old);
}

}  // namespace
}  // namespace pallwyn::files
