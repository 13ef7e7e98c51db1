// The file browser's commands on FTP connections: files_connect against vsftpd in plain,
// explicit and implicit TLS (require_ssl_reuse), the certificate asked through the
// application's trust prompt and kept under "ftps:", and every file command of a session; the
// scripted server for a download whose completion reply fails and a cancelled transfer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "files/listing.hpp"
#include "files/operations.hpp"
#include "files/remote_text.hpp"
#include "files/session.hpp"
#include "files/transfer.hpp"
#include "files_env.hpp"
#include "ftp/errors.hpp"
#include "ftp/ftp_env.hpp"
#include "harness/ftp_harness.hpp"
#include "hostkey/trust.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

records::ConnectionNode ftp_node(std::uint16_t port, records::FtpSecurity security,
                                 std::string user = {}) {
  records::ConnectionNode n;
  n.id = "ftp-files";
  n.protocol = records::Protocol::Ftp;
  records::FtpConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.username = std::move(user);
  config.security = security;
  config.connect_timeout_secs = 10;
  n.ftp = config;
  return n;
}

std::optional<records::Secret> password(std::string text) {
  records::Secret s;
  s.password = std::move(text);
  return s;
}

std::vector<std::string> names(const files::RemoteListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  return out;
}

// One browser's round on a session: start folder, folders, upload and download with progress,
// listing in the browser's order, the editor's read and write, permissions, rename, walk and
// recursive delete.
void browse(TestApp& t, const std::string& id, const std::string& base, const fs::path& disk) {
  auto home = t.run(files::sftp_home(t.app, id));
  ASSERT_TRUE(home) << error_text(home.error());
  const std::string docs = files::join_remote_path(base, "docs");
  ASSERT_TRUE(t.run(files::sftp_mkdir(t.app, id, docs)));
  ASSERT_TRUE(t.run(files::sftp_mkdir(t.app, id, docs + "/Sub")));

  TempDir local;
  const std::string payload = pattern_bytes(2 * 1024 * 1024 + 5);
  write_file(local.path() / "b.bin", payload);
  auto up_channel = std::make_shared<ProgressChannel>();
  auto sent = t.run(files::upload_file(t.app, id, (local.path() / "b.bin").string(), docs,
                                       up_channel, std::string("t1")));
  ASSERT_TRUE(sent) << error_text(sent.error());
  EXPECT_EQ(*sent, docs + "/b.bin");
  EXPECT_TRUE(file_text(disk / "docs/b.bin") == payload);
  const auto up = up_channel->messages();
  ASSERT_GE(up.size(), 2u);
  EXPECT_EQ(up.front(), (Json{{"done", 0}, {"total", payload.size()}}));
  EXPECT_EQ(up.back(), (Json{{"done", payload.size()}, {"total", payload.size()}}));

  auto written = t.run(files::remote_text_write(t.app, id, docs + "/a.txt", "Olá\nmundo\n",
                                                "latin1", textcodec::Eol::Crlf));
  ASSERT_TRUE(written) << error_text(written.error());
  EXPECT_FALSE(written->has_value()) << "FTP has no modification stamp";
  EXPECT_EQ(file_text(disk / "docs/a.txt"), "Ol\xE1\r\nmundo\r\n");
  auto read = t.run(files::remote_text_read(t.app, id, docs + "/a.txt", std::nullopt));
  ASSERT_TRUE(read) << error_text(read.error());
  EXPECT_EQ(read->text, "Olá\nmundo\n");
  EXPECT_EQ(read->eol, textcodec::Eol::Crlf);
  EXPECT_FALSE(read->mtime.has_value());
  auto stamp = t.run(files::remote_mtime(t.app, id, docs + "/a.txt"));
  ASSERT_TRUE(stamp);
  EXPECT_FALSE(stamp->has_value());

  auto session = t.run(files::find_file_session(t.app, id));
  ASSERT_TRUE(session);
  auto listing = t.run(files::read_remote_dir(*session, docs));
  ASSERT_TRUE(listing) << error_text(listing.error());
  EXPECT_EQ(listing->path, docs);
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"Sub", "a.txt", "b.bin"}));
  EXPECT_EQ(files::entry_kind_name(listing->entries[0].kind), "dir");
  EXPECT_TRUE(listing->entries[0].is_dir);
  EXPECT_EQ(listing->entries[2].size, payload.size());
  EXPECT_EQ(listing->entries[2].path, docs + "/b.bin");

  // Into folders that do not exist yet; the copy replaces nothing until it is whole.
  const fs::path down = local.path() / "x" / "y" / "b.bin";
  auto down_channel = std::make_shared<ProgressChannel>();
  auto got = t.run(
      files::download_file(t.app, id, docs + "/b.bin", down.string(), down_channel, std::nullopt));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(got->bytes, payload.size());
  EXPECT_TRUE(file_text(down) == payload);
  EXPECT_FALSE(fs::exists(down.string() + ".part"));
  EXPECT_EQ(down_channel->messages().back(),
            (Json{{"done", payload.size()}, {"total", payload.size()}}));

  // A line break never reaches the server.
  auto bad = t.run(files::sftp_chmod(t.app, id, {docs + "/a.txt\r\nDELE x"}, 0644));
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "nome de arquivo inválido");

  ASSERT_TRUE(t.run(files::sftp_rename(t.app, id, docs + "/a.txt", docs + "/Sub/c.txt")));
  EXPECT_TRUE(fs::exists(disk / "docs/Sub/c.txt"));
  auto walk = t.run(files::sftp_walk(t.app, id, docs, "docs"));
  ASSERT_TRUE(walk) << error_text(walk.error());
  std::vector<std::string> rels;
  for (const auto& w : *walk) rels.push_back(w.rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"docs", "docs/Sub", "docs/Sub/c.txt", "docs/b.bin"}));

  auto root = t.run(files::sftp_delete(t.app, id, {"/"}));
  ASSERT_FALSE(root);
  EXPECT_EQ(error_text(root.error()), "operação recusada na raiz do sistema de arquivos");
  ASSERT_TRUE(t.run(files::sftp_delete(t.app, id, {docs})));
  EXPECT_FALSE(fs::exists(disk / "docs"));
}

TEST(FtpFileSessions, BrowseOverPlainExplicitAndImplicitTls) {
  using records::FtpSecurity;
  for (const auto& [security, tls] : {std::pair{FtpSecurity::None, TestFtpTls::None},
                                      std::pair{FtpSecurity::Explicit, TestFtpTls::Explicit},
                                      std::pair{FtpSecurity::Implicit, TestFtpTls::Implicit}}) {
    SCOPED_TRACE(static_cast<int>(security));
    VsftpdOptions options;
    options.tls = tls;
    options.require_ssl_reuse = true;
    Vsftpd server(options);
    ASSERT_TRUE(server.ok());
    TestApp t;
    const std::string id = "ftp-1";
    auto connected =
        t.run(files::files_connect(t.app, id, ftp_node(server.port(), security), std::nullopt));
    ASSERT_TRUE(connected) << error_text(connected.error());
    browse(t, id, server.ftp_dir(), server.dir());

    const auto prompts = t.shell->events("ssh://hostkey");
    if (security == FtpSecurity::None) {
      EXPECT_TRUE(prompts.empty());
    } else {
      ASSERT_EQ(prompts.size(), 1u);
      EXPECT_EQ(prompts[0]["kind"], "ftps");
      EXPECT_EQ(prompts[0]["host"], "127.0.0.1");
      EXPECT_EQ(prompts[0]["port"], server.port());
      EXPECT_EQ(prompts[0]["algorithm"], "X.509");
      EXPECT_EQ(prompts[0]["fingerprint"], server.certificate().fingerprint);
      const auto known = hostkey::known_hosts_list(t.app);
      ASSERT_EQ(known.size(), 1u);
      EXPECT_EQ(known[0].key, "ftps:[127.0.0.1]:" + std::to_string(server.port()));
      // A second tab on the same server passes silently while the certificate stays the same.
      ASSERT_TRUE(t.run(
          files::files_connect(t.app, "ftp-2", ftp_node(server.port(), security), std::nullopt)));
      EXPECT_EQ(t.shell->events("ssh://hostkey").size(), 1u);
      t.run(connect::close_file_session(t.app, "ftp-2"));
    }
    t.run(connect::close_file_session(t.app, id));
    auto gone = t.run(files::sftp_home(t.app, id));
    ASSERT_FALSE(gone);
    EXPECT_EQ(error_text(gone.error()), "sessão não encontrada ou já encerrada");
    const auto cmds = server.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "QUIT"), cmds.end());
  }
}

TEST(FtpFileSessions, ARefusedCertificateOrLoginLeavesNoSession) {
  VsftpdOptions options;
  options.tls = TestFtpTls::Explicit;
  Vsftpd server(options);
  ASSERT_TRUE(server.ok());
  TestApp t;
  t.shell->on_hostkey = [](const Json&) { return std::optional<bool>(false); };
  auto refused = t.run(files::files_connect(
      t.app, "x", ftp_node(server.port(), records::FtpSecurity::Explicit), std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "certificado do servidor rejeitado");
  EXPECT_TRUE(hostkey::known_hosts_list(t.app).empty());
  const auto cmds = server.commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "QUIT"), cmds.end());
  EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "USER anonymous"), cmds.end());
  EXPECT_FALSE(t.run(files::find_file_session(t.app, "x")));

  // A record without its FTP part, and a wrong password on a server that checks it.
  auto node = ftp_node(server.port(), records::FtpSecurity::None);
  node.ftp.reset();
  auto bare = t.run(files::files_connect(t.app, "y", node, std::nullopt));
  ASSERT_FALSE(bare);
  EXPECT_EQ(error_text(bare.error()), "conexão sem configuração FTP");
  ScriptedFtp scripted;
  ASSERT_TRUE(scripted.ok());
  auto wrong = t.run(files::files_connect(
      t.app, "z", ftp_node(scripted.port(), records::FtpSecurity::None, scripted.user()),
      password("nope")));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(error_text(wrong.error()), "autenticação recusada (usuário ou senha incorretos)");
  EXPECT_EQ(wrong.error().kind(), ErrorKind::AuthRefused);
  EXPECT_FALSE(t.run(files::find_file_session(t.app, "z")));
}

// A files tab still connected when the program ends: its session in the application's state
// must not keep the application.
TEST(FtpFileSessionsMended, ASessionStillOpenAtTheEndLetsTheApplicationGo) {
  Vsftpd server;
  ASSERT_TRUE(server.ok());
  std::weak_ptr<AppContext> gone;
  {
    TestApp t;
    gone = t.app;
    ASSERT_TRUE(t.run(files::files_connect(
        t.app, "open", ftp_node(server.port(), records::FtpSecurity::None), std::nullopt)));
    ASSERT_TRUE(t.run(files::sftp_home(t.app, "open")));
  }
  EXPECT_TRUE(gone.expired());
}

TEST(FtpFileSessionsMended, ADownloadReplacesItsTargetOnlyAfterTheCompletionReply) {
  ScriptedFtpOptions options;
  options.fail_completion = {"RETR:1"};
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "new content");
  fs::create_directory(server.root() / "sub");
  TestApp t;
  ASSERT_TRUE(t.run(files::files_connect(
      t.app, "s", ftp_node(server.port(), records::FtpSecurity::None, server.user()),
      password(server.password()))));
  TempDir local;
  const fs::path dest = local.path() / "a.txt";
  write_file(dest, "old");
  auto failed = t.run(files::download_file(t.app, "s", "/a.txt", dest.string(),
                                           std::make_shared<ProgressChannel>(), std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(ftp::reply_code(failed.error()), 451);
  EXPECT_EQ(file_text(dest), "old");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  // The server's refusal was read, so the connection is still in step and stays.
  auto session = t.run(files::find_file_session(t.app, "s"));
  ASSERT_TRUE(session);
  EXPECT_EQ((*session->ftp())->connects(), 1u);
  // A transfer that fails on this side leaves the completion reply unread: its connection is
  // dropped, and the next command gets its own reply on a new one, not the transfer's 226.
  write_file(local.path() / "blocker", "x");
  auto local_failure = t.run(
      files::download_file(t.app, "s", "/a.txt", (local.path() / "blocker" / "a.txt").string(),
                           std::make_shared<ProgressChannel>(), std::nullopt));
  ASSERT_FALSE(local_failure);
  // The folder's fault: the folder is named.
  EXPECT_NE(error_text(local_failure.error()).find((local.path() / "blocker").string()),
            std::string::npos)
      << debug_app_error(local_failure.error());
  auto listing = t.run(files::read_remote_dir(*session, "/sub"));
  ASSERT_TRUE(listing) << error_text(listing.error());
  EXPECT_EQ(listing->path, "/sub");
  EXPECT_TRUE(listing->entries.empty());
  EXPECT_EQ((*session->ftp())->connects(), 2u);
  auto ok = t.run(files::download_file(t.app, "s", "/a.txt", dest.string(),
                                       std::make_shared<ProgressChannel>(), std::nullopt));
  ASSERT_TRUE(ok) << error_text(ok.error());
  EXPECT_EQ(file_text(dest), "new content");
}

TEST(FtpFileSessionsMended, ACancelledTransferEndsAndItsConnectionIsReplaced) {
  ScriptedFtpOptions options;
  options.throttle_bytes_per_sec = 256 * 1024;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "slow.bin", pattern_bytes(32 * 1024 * 1024));
  TestApp t;
  ASSERT_TRUE(t.run(files::files_connect(
      t.app, "s", ftp_node(server.port(), records::FtpSecurity::None, server.user()),
      password(server.password()))));
  TempDir local;
  const fs::path dest = local.path() / "slow.bin";
  auto channel = std::make_shared<ProgressChannel>();
  // Cancelled from the progress channel once bytes flow, as the page's button would.
  channel->on_message = [](const Json& m) {
    if (m["done"].get<std::uint64_t>() > 0) files::cancel_transfer("t7");
  };
  auto got = t.run(
      files::download_file(t.app, "s", "/slow.bin", dest.string(), channel, std::string("t7")));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<AppError::Cancelled>()) << debug_app_error(got.error());
  EXPECT_EQ(error_text(got.error()), "Transferência cancelada");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  EXPECT_FALSE(files::cancel_transfer("t7"));
  auto session = t.run(files::find_file_session(t.app, "s"));
  ASSERT_TRUE(session);
  auto listing = t.run(files::read_remote_dir(*session, "/"));
  ASSERT_TRUE(listing) << error_text(listing.error());
  EXPECT_EQ((*session->ftp())->connects(), 2u);
}

// The editor's save over FTP keeps what the file is: its mode (the server's umask and a refused
// SITE CHMOD do not take bits), its owner and group, its links; a link is saved through to its
// file; a file the server account may write is saved where the folder is not writable.
TEST(FtpFileSessionsMended, AnEditorSaveKeepsTheFilesModeOwnerAndLinks) {
  Vsftpd server;
  ASSERT_TRUE(server.ok());
  if (::geteuid() != 0) GTEST_SKIP() << "vsftpd's own account needs root";
  const passwd* ftp_account = ::getpwnam("ftp");
  ASSERT_NE(ftp_account, nullptr);
  TestApp t;
  ASSERT_TRUE(t.run(files::files_connect(
      t.app, "f", ftp_node(server.port(), records::FtpSecurity::None), std::nullopt)));
  auto save = [&](const std::string& name) {
    return t.run(files::remote_text_write(t.app, "f", server.ftp_dir() + "/" + name, "new\n",
                                          "utf-8", textcodec::Eol::Lf));
  };
  auto make = [&](const std::string& name, mode_t mode, uid_t owner) {
    const auto path = server.dir() / name;
    write_file(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), owner, ftp_account->pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  auto stat_of = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::lstat((server.dir() / name).c_str(), &st), 0) << name;
    return st;
  };
  const struct {
    const char* name;
    mode_t mode;
    bool ftp_owns;
  } cases[] = {
      {"private.txt", 0600, true},
      {"script.sh", 0755, true},
      {"theirs.txt", 0666, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.name, c.mode, c.ftp_owns ? ftp_account->pw_uid : 0);
    const auto before = stat_of(c.name);
    auto saved = save(c.name);
    ASSERT_TRUE(saved) << error_text(saved.error());
    EXPECT_EQ(file_text(server.dir() / c.name), "new\n");
    const auto after = stat_of(c.name);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }

  make("linked.txt", 0644, ftp_account->pw_uid);
  fs::create_hard_link(server.dir() / "linked.txt", server.dir() / "other-name.txt");
  ASSERT_TRUE(save("linked.txt"));
  EXPECT_EQ(file_text(server.dir() / "other-name.txt"), "new\n");
  EXPECT_EQ(stat_of("linked.txt").st_nlink, 2u);

  make("real.txt", 0640, ftp_account->pw_uid);
  fs::create_symlink("real.txt", server.dir() / "link.txt");
  auto through = save("link.txt");
  ASSERT_TRUE(through) << error_text(through.error());
  EXPECT_EQ(file_text(server.dir() / "real.txt"), "new\n");
  EXPECT_TRUE(fs::is_symlink(server.dir() / "link.txt"));
  EXPECT_EQ(stat_of("real.txt").st_mode & 07777, 0640u);

  // A folder the server's account may not write, holding a file it may.
  fs::create_directory(server.dir() / "closed");
  make("closed/open.txt", 0666, 0);
  ASSERT_EQ(::chmod((server.dir() / "closed").c_str(), 0755), 0);
  auto closed = save("closed/open.txt");
  ASSERT_TRUE(closed) << error_text(closed.error());
  EXPECT_EQ(file_text(server.dir() / "closed/open.txt"), "new\n");
  // And one it may not: nothing changes, and the answer says what stayed.
  make("closed/locked.txt", 0644, 0);
  auto refused = save("closed/locked.txt");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(error_text(refused.error())
                  .starts_with("o servidor recusou a gravação de locked.txt; o arquivo no servidor "
                               "ficou como estava ("))
      << error_text(refused.error());
  EXPECT_EQ(file_text(server.dir() / "closed/locked.txt"), "old\n");
}

// A server that refuses RNFR leaves the file untouched: the save writes it in place instead, and
// never says the file may be damaged.
TEST(FtpFileSessionsMended, ARefusedRenameSavesInPlace) {
  ScriptedFtpOptions options;
  options.refuse_rename = true;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "t.txt", "old");
  TestApp t;
  ASSERT_TRUE(t.run(files::files_connect(
      t.app, "s", ftp_node(server.port(), records::FtpSecurity::None, server.user()),
      password(server.password()))));
  auto saved =
      t.run(files::remote_text_write(t.app, "s", "/t.txt", "new", "utf-8", textcodec::Eol::Lf));
  ASSERT_TRUE(saved) << error_text(saved.error());
  EXPECT_EQ(file_text(server.root() / "t.txt"), "new");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(server.root()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.txt"});
}

}  // namespace
}  // namespace pallwyn::test
