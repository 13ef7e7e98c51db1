// The FTP client against vsftpd: plain FTP in passive and active mode, explicit and implicit
// TLS with require_ssl_reuse, the certificate handed to the trust decision, transfers with
// progress and cancellation.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/tcp.hpp>
#include <filesystem>

#include "files/ftp_transfer.hpp"
#include "ftp/connection.hpp"
#include "ftp/errors.hpp"
#include "ftp/listing.hpp"
#include "ftp/session.hpp"
#include "ftp_env.hpp"
#include "harness/ftp_harness.hpp"
#include "harness/sshd_harness.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;
using ftp::Security;

struct Progress {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  files::ProgressFn fn() {
    return [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard lock(mutex);
      seen.emplace_back(done, total);
    };
  }
};

std::vector<std::string> names_of(const ftp::FtpListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The whole round of a file browser on one session, inside the server folder `base` (`disk`
// on this machine): folders, upload, listing, download, rename, text read and write,
// recursive removal.
void browse_and_transfer(FtpEnv& env, ftp::FtpSession& s, const std::string& base,
                         const fs::path& disk) {
  ASSERT_TRUE(env.run(s.open())) << "connect";
  EXPECT_TRUE(s.home().has_value());
  const std::string docs = ftp::join_path(base, "docs");
  ASSERT_TRUE(env.run(s.mkdir(docs)));
  ASSERT_TRUE(env.run(s.mkdir(docs + "/sub")));

  const std::string big = pattern_bytes(3 * 1024 * 1024 + 17);
  const fs::path up = env.local / "up.bin";
  write_file(up, big);
  Progress up_progress;
  auto uploaded = env.run(files::ftp_upload(s, up.string(), docs + "/a.bin", up_progress.fn(), {}));
  ASSERT_TRUE(uploaded) << why(uploaded.error());
  EXPECT_TRUE(file_text(disk / "docs/a.bin") == big);
  ASSERT_FALSE(up_progress.seen.empty());
  EXPECT_EQ(up_progress.seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{big.size()}));
  EXPECT_EQ(up_progress.seen.back(),
            std::make_pair(std::uint64_t{big.size()}, std::uint64_t{big.size()}));

  auto inner = env.run(s.write_file(docs + "/sub/b.txt", "inner"));
  ASSERT_TRUE(inner && !*inner);
  auto listing = env.run(s.list(docs));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(listing->path, docs);
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a.bin", "sub"}));
  for (const auto& e : listing->entries) {
    if (e.name == "a.bin") {
      EXPECT_EQ(e.size, big.size());
      EXPECT_EQ(e.type, ftp::EntryType::File);
      EXPECT_EQ(e.path, docs + "/a.bin");
      EXPECT_TRUE(e.permissions.has_value());
    } else {
      EXPECT_TRUE(e.is_dir);
    }
  }

  // Into folders that do not exist yet.
  const fs::path down = env.local / "x" / "y" / "a.bin";
  Progress down_progress;
  auto downloaded =
      env.run(files::ftp_download(s, docs + "/a.bin", down.string(), down_progress.fn(), {}));
  ASSERT_TRUE(downloaded) << why(downloaded.error());
  EXPECT_EQ(downloaded->bytes, big.size());
  EXPECT_TRUE(file_text(down) == big);
  EXPECT_FALSE(fs::exists(down.string() + ".part"));
  EXPECT_EQ(down_progress.seen.front(),
            std::make_pair(std::uint64_t{0}, std::uint64_t{big.size()}));

  ASSERT_TRUE(env.run(s.rename(docs + "/a.bin", docs + "/renamed.bin")));
  EXPECT_TRUE(fs::exists(disk / "docs/renamed.bin"));

  auto note = env.run(s.write_file(docs + "/note.txt", "first\nsecond\n"));
  ASSERT_TRUE(note && !*note);
  EXPECT_EQ(file_text(disk / "docs/note.txt"), "first\nsecond\n");
  auto read = env.run(s.read_file(docs + "/note.txt", 1024));
  ASSERT_TRUE(read) << why(read.error());
  EXPECT_EQ(read->bytes, "first\nsecond\n");
  EXPECT_FALSE(read->too_large);
  auto limited = env.run(s.read_file(docs + "/renamed.bin", 1024));
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->too_large, big.size());

  ASSERT_TRUE(env.run(s.remove(docs)));
  EXPECT_FALSE(fs::exists(disk / "docs"));
  auto top = env.run(s.list(base));
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->entries.empty());
  // One control connection served it all.
  EXPECT_EQ(s.connects(), 1u);
  env.run(s.close());
}

TEST(VsftpdPeer, PlainPassive) {
  Vsftpd server;
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port()));
  browse_and_transfer(env, *s, server.ftp_dir(), server.dir());
  EXPECT_TRUE(env.trust->seen().empty());
  const auto cmds = server.commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "PASV"), cmds.end());
}

TEST(VsftpdPeer, PlainActive) {
  Vsftpd server;
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port(), Security::None, "", false));
  browse_and_transfer(env, *s, server.ftp_dir(), server.dir());
  const auto cmds = server.commands();
  EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "PASV"), cmds.end());
  EXPECT_TRUE(std::any_of(cmds.begin(), cmds.end(),
                          [](const std::string& c) { return c.rfind("PORT 127,0,0,1,", 0) == 0; }));
}

std::vector<std::string> login_sequence(const Vsftpd& server) {
  std::vector<std::string> out;
  for (const auto& c : server.commands()) {
    out.push_back(c);
    if (c == "PWD") break;
  }
  return out;
}

TEST(VsftpdPeer, ExplicitTlsWithSessionReuse) {
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    VsftpdOptions options;
    options.tls = TestFtpTls::Explicit;
    Vsftpd server(options);
    ASSERT_TRUE(server.ok());
    FtpEnv env;
    auto s = env.session(FtpEnv::settings(server.port(), Security::Explicit, "", passive));
    browse_and_transfer(env, *s, server.ftp_dir(), server.dir());
    EXPECT_EQ(login_sequence(server),
              (std::vector<std::string>{"AUTH TLS", "PBSZ 0", "PROT P", "USER anonymous",
                                        "PASS <password>", "TYPE I", "FEAT", "PWD"}));
    const auto asked = env.trust->seen();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, server.port());
    EXPECT_EQ(asked[0].fingerprint, server.certificate().fingerprint);
    EXPECT_EQ(ftp::certificate_fingerprint(asked[0].der), asked[0].fingerprint);
    // require_ssl_reuse refuses data connections that do not resume the control session.
    EXPECT_EQ(server.log().find("session reuse required"), std::string::npos);
  }
}

TEST(VsftpdPeer, ImplicitTlsProtectsData) {
  VsftpdOptions options;
  options.tls = TestFtpTls::Implicit;
  Vsftpd server(options);
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port(), Security::Implicit));
  browse_and_transfer(env, *s, server.ftp_dir(), server.dir());
  // No AUTH TLS; PBSZ and PROT still go out, as vsftpd keeps data in clear without them.
  EXPECT_EQ(login_sequence(server),
            (std::vector<std::string>{"PBSZ 0", "PROT P", "USER anonymous", "PASS <password>",
                                      "TYPE I", "FEAT", "PWD"}));
  ASSERT_EQ(env.trust->seen().size(), 1u);
  EXPECT_EQ(env.trust->seen()[0].fingerprint, server.certificate().fingerprint);
}

TEST(VsftpdPeer, RefusedOrFailedTrustEndsTheConnect) {
  VsftpdOptions options;
  options.tls = TestFtpTls::Explicit;
  Vsftpd server(options);
  ASSERT_TRUE(server.ok());
  {
    FtpEnv env;
    env.trust->accept = false;
    auto s = env.session(FtpEnv::settings(server.port(), Security::Explicit));
    auto opened = env.run(s->open());
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_text(opened.error()), "certificado do servidor rejeitado");
    // QUIT went out before the failure; no login was tried.
    const auto cmds = server.commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), "QUIT");
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "USER anonymous"), cmds.end());
  }
  {
    FtpEnv env;
    env.trust->error = AppError::msg("prompt timed out");
    auto s = env.session(FtpEnv::settings(server.port(), Security::Explicit));
    auto opened = env.run(s->open());
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_text(opened.error()), "prompt timed out");
  }
}

TEST(VsftpdPeer, CancelledTransfersLeaveNothingBehind) {
  Vsftpd server;
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port()));
  ASSERT_TRUE(env.run(s->open()));
  const std::string big = pattern_bytes(64 * 1024 * 1024);
  write_file(server.dir() / "big.bin", big);
  const std::string base = server.ftp_dir();

  // Download: cancelled from its first progress message, after RETR went out; the
  // destination keeps its old content.
  const fs::path dest = env.local / "dest.bin";
  write_file(dest, "old content");
  runtime::CancellationToken cancel;
  auto on_progress = [&](std::uint64_t, std::uint64_t) { cancel.cancel(); };
  auto got =
      env.run(files::ftp_download(*s, base + "/big.bin", dest.string(), on_progress, cancel));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<AppError::Cancelled>()) << why(got.error());
  EXPECT_EQ(file_text(dest), "old content");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));

  // Upload: cancelled, the remote file is removed on a new connection.
  const fs::path src = env.local / "src.bin";
  write_file(src, big);
  runtime::CancellationToken cancel_up;
  auto on_up = [&](std::uint64_t, std::uint64_t) { cancel_up.cancel(); };
  auto put = env.run(files::ftp_upload(*s, src.string(), base + "/up.bin", on_up, cancel_up));
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().is<AppError::Cancelled>()) << why(put.error());
  EXPECT_FALSE(fs::exists(server.dir() / "up.bin"));

  // The session goes on with a fresh connection after each cancellation.
  auto listing = env.run(s->list(base));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"big.bin"}));
  EXPECT_EQ(s->connects(), 3u);
}

TEST(FtpConnect, TimeOutAndRefusal) {
  // A listener that never greets: the kernel completes the TCP handshake, nobody answers.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  FtpEnv env;
  auto settings = FtpEnv::settings(silent.local_endpoint().port());
  settings.connect_timeout_secs = 0;  // counts as 1 second
  auto s = env.session(settings);
  auto opened = env.run(s->open());
  ASSERT_FALSE(opened);
  EXPECT_EQ(failure_text(opened.error()),
            "tempo esgotado ao conectar em 127.0.0.1:" + std::to_string(settings.port));

  const auto closed_port = free_loopback_port();
  auto refused = env.run(env.session(FtpEnv::settings(closed_port))->open());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(ftp::is_retryable(refused.error())) << why(refused.error());
}

}  // namespace
}  // namespace pallwyn::test
