// File sessions where the server misbehaves: no SFTP at all, a stalled SFTP start, and a
// hand-written fake SFTP responder (behind a real sshd, as its "sftp" subsystem) that sends
// names no real server sends and sizes it does not keep. Also: sessions shared with a
// terminal, which end with it.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>

#include "app/state.hpp"
#include "files/listing.hpp"
#include "files/operations.hpp"
#include "files/transfer.hpp"
#include "files_env.hpp"
#include "harness/build_paths.hpp"
#include "harness/recording_channel.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;
using test::FilesEnv;

// The fake responder copied into a folder of its own, which the server's account can read.
class FakeSftp {
 public:
  explicit FakeSftp(std::string mode) : mode_(std::move(mode)) {
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::copy_file(pallwyn::test::source_file("tests/files/fake_sftp_server.py"),
                  dir_ / "fake_sftp_server.py");
    set_name("ok");
  }
  std::string command() const {
    return "/usr/bin/python3 " + (dir_ / "fake_sftp_server.py").string() + " " + mode_;
  }
  // The name the fake lists after "ok.txt".
  void set_name(const std::string& name) { test::write_file(dir_ / "name", name); }

 private:
  test::TempDir dir_;
  std::string mode_;
};

test::SshdOptions with_subsystem(std::string command) {
  test::SshdOptions o;
  o.sftp_subsystem = std::move(command);
  return o;
}

// An SSH terminal on the env's server under `id`; its event channel.
std::shared_ptr<test::RecordingChannel> open_terminal(FilesEnv& env, const std::string& id) {
  auto channel = std::make_shared<test::RecordingChannel>();
  auto node = test::sftp_node(env.sshd.port());
  node.protocol = records::Protocol::Ssh;
  auto r = env.t.run(
      terminal::open_ssh_terminal(env.t.app, id, node, test::account_secret(), 80, 24, channel));
  EXPECT_TRUE(r) << error_text(r.error());
  return channel;
}

TEST(FilesFaults, ServerWithoutSftpIsRefusedAndLeavesNothing) {
  FilesEnv env(with_subsystem(""));
  ASSERT_TRUE(env.sshd.ok());
  const std::string text = env.connect("s");
  EXPECT_TRUE(text.starts_with("o servidor não aceitou SFTP: ")) << text;
  EXPECT_EQ(env.session_count(), 0u);
  EXPECT_TRUE(env.t.app->state->file_ssh_clients.empty());
}

TEST(FilesFaults, ConnectionKindsWithoutAFileBrowserAreRefused) {
  FilesEnv env;
  auto node = test::sftp_node(env.sshd.port());
  node.protocol = records::Protocol::Telnet;
  auto r = env.t.run(files_connect(env.t.app, "s", node, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "esta conexão não tem navegador de arquivos");
}

class HostileNames : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileNames, AreRefusedWhenAFolderIsRead) {
  FakeSftp fake("names");
  FilesEnv env(with_subsystem(fake.command()));
  ASSERT_TRUE(env.sshd.ok());
  fake.set_name(GetParam());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  auto session = env.t.run(find_file_session(env.t.app, "s"));
  ASSERT_TRUE(session);
  auto listing = env.t.run(read_remote_dir(*session, "."));
  ASSERT_FALSE(listing);
  EXPECT_TRUE(listing.error().is<AppError::Sftp>());
  // Neither a walk nor a recursive delete may act on such a name.
  EXPECT_FALSE(env.t.run(sftp_walk(env.t.app, "s", "/fake", "fake")));
  EXPECT_FALSE(env.t.run(sftp_delete(env.t.app, "s", {"/fake"})));
}

TEST(FilesFaults, TheFakeListsAnOrdinaryNameFine) {
  FakeSftp fake("names");
  FilesEnv env(with_subsystem(fake.command()));
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  auto session = env.t.run(find_file_session(env.t.app, "s"));
  ASSERT_TRUE(session);
  auto listing = env.t.run(read_remote_dir(*session, "."));
  ASSERT_TRUE(listing) << error_text(listing.error());
  EXPECT_EQ(listing->path, "/fake");
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(listing->entries[1].path, "/fake/ok.txt");
}

// A server that lists one name twice: a folder download would write both to one local file.
TEST(FilesFaults, AWalkGivesANameListedTwiceANameOfItsOwnAndSaysSo) {
  FakeSftp fake("names");
  FilesEnv env(with_subsystem(fake.command()));
  ASSERT_TRUE(env.sshd.ok());
  fake.set_name("ok.txt");
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  auto walk = env.t.run(sftp_walk(env.t.app, "s", "/fake", "fake"));
  ASSERT_TRUE(walk) << error_text(walk.error());
  ASSERT_EQ(walk->size(), 3u);
  EXPECT_EQ(to_json((*walk)[1]), (Json{{"path", "/fake/ok.txt"},
                                       {"rel", "fake/ok (2).txt"},
                                       {"isDir", false},
                                       {"size", 100},
                                       {"renamedFrom", "fake/ok.txt"}}));
  EXPECT_EQ(
      to_json((*walk)[2]),
      (Json{{"path", "/fake/ok.txt"}, {"rel", "fake/ok.txt"}, {"isDir", false}, {"size", 100}}));
}

TEST(FilesFaults, AFolderThatNeverEndsIsRefusedAtItsLimit) {
  FakeSftp fake("endless");
  FilesEnv env(with_subsystem(fake.command()));
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  auto session = env.t.run(find_file_session(env.t.app, "s"));
  ASSERT_TRUE(session);
  auto listing = env.t.run(read_remote_dir(*session, "."));
  ASSERT_FALSE(listing);
  EXPECT_EQ(error_text(listing.error()), "SFTP: more than 500000 entries in /fake");
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values(std::string("../escape"), std::string("a/b"),
                                           std::string("/etc"), std::string(""),
                                           std::string("nul\0byte", 8)));

// A server whose file is shorter than it announced: the download fails, the old target stays
// as it was and no part file is left beside it. One that sends past the announced size (a file
// that grew while it was copied, or a server that never ends) is copied up to that size and
// marked so, not failed; nothing past it is read.
TEST(FilesFaults, DownloadOfAnotherSizeThanAnnouncedEndsAtTheAnnouncedSize) {
  const struct {
    const char* mode;
    const char* error;  // none: ends with the announced size
    std::string content;
  } cases[] = {
      {"short", "o download terminou antes do fim do arquivo (10 de 100 bytes)", "previous"},
      {"long", nullptr, std::string(100, 'y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeSftp fake(c.mode);
    FilesEnv env(with_subsystem(fake.command()));
    ASSERT_TRUE(env.sshd.ok());
    ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
    test::TempDir local;
    test::write_file(local / "dest", "previous");
    auto progress = std::make_shared<test::ProgressChannel>();
    auto r = env.t.run(
        download_file(env.t.app, "s", "/fake/file", (local / "dest").string(), progress, {}));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(error_text(r.error()), c.error);
    } else {
      ASSERT_TRUE(r) << error_text(r.error());
      EXPECT_EQ(r->bytes, 100u);
      EXPECT_TRUE(r->grew);
      EXPECT_EQ(progress->messages().back(),
                (Json{{"done", 100}, {"total", 100}, {"grown", true}}));
    }
    EXPECT_EQ(test::read_file(local / "dest"), c.content);
    EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);
  }
}

TEST(FilesFaults, AStalledSftpStartBlocksNoOtherSession) {
  FakeSftp fake("stall");
  FilesEnv stalled(with_subsystem(fake.command()));
  FilesEnv healthy;
  ASSERT_TRUE(stalled.sshd.ok());
  ASSERT_TRUE(healthy.sshd.ok());
  // Both sessions live in one application: the healthy env's state is the one used.
  auto& app = healthy.t.app;
  auto channel = std::make_shared<test::RecordingChannel>();
  auto node = test::sftp_node(stalled.sshd.port());
  node.protocol = records::Protocol::Ssh;
  ASSERT_TRUE(healthy.t.run(
      terminal::open_ssh_terminal(app, "term", node, test::account_secret(), 80, 24, channel)));

  // The terminal's SFTP start never gets an answer.
  auto pending = asio::co_spawn(app->runtime->executor(), sftp_home(app, "term"), asio::use_future);
  // Meanwhile another session connects and works, and the stalled id can be closed.
  ASSERT_EQ(healthy.connect("other"), "");
  EXPECT_TRUE(healthy.t.run(sftp_home(app, "other")));
  // Done while the stalled start is still waiting: nothing waited for it.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  healthy.t.run(connect::close_file_session(app, "other"));
  healthy.t.run(connect::close_file_session(app, "term"));
  // Ending the terminal ends the stalled start.
  ASSERT_TRUE(
      terminal::send_terminal_input(*app->state, "term", TerminalInput{TerminalInput::Close{}}));
  EXPECT_FALSE(channel->wait_closed().is_null());
  auto stalled_result = pending.get();
  EXPECT_FALSE(stalled_result);
  EXPECT_EQ(healthy.session_count(), 0u);
}

TEST(FilesFaults, TerminalSharedSessionLivesAndEndsWithTheTerminal) {
  FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  auto channel = open_terminal(env, "term");
  auto home = env.t.run(sftp_home(env.t.app, "term"));
  ASSERT_TRUE(home) << error_text(home.error());
  auto first = env.t.run(find_file_session(env.t.app, "term"));
  auto again = env.t.run(find_file_session(env.t.app, "term"));
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first->sftp(), *again->sftp());
  { EXPECT_TRUE(env.t.app->state->file_ssh_clients.empty()); }
  // files_disconnect closes only the SFTP session; the terminal runs on, and the next command
  // opens a new session on its connection.
  env.t.run(connect::close_file_session(env.t.app, "term"));
  EXPECT_TRUE(terminal::send_terminal_input(
      *env.t.app->state, "term",
      TerminalInput{TerminalInput::Data{{'e', 'c', 'h', 'o', ' ', 'h', 'i', '\r'}}}));
  EXPECT_TRUE(channel->wait_output("hi"));
  auto reopened = env.t.run(find_file_session(env.t.app, "term"));
  ASSERT_TRUE(reopened);
  EXPECT_NE(*reopened->sftp(), *first->sftp());

  ASSERT_TRUE(terminal::send_terminal_input(*env.t.app->state, "term",
                                            TerminalInput{TerminalInput::Close{}}));
  EXPECT_FALSE(channel->wait_closed().is_null());
  EXPECT_EQ(env.session_count(), 0u);
  auto gone = env.t.run(sftp_home(env.t.app, "term"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(error_text(gone.error()), "sessão não encontrada ou já encerrada");
  // A command still holding the old session gets a failure, not a crash.
  EXPECT_FALSE(env.t.run((*reopened->sftp())->realpath(".")));
}

}  // namespace
}  // namespace pallwyn::files
