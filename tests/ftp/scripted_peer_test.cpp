// The reconnect rule and the failure paths against a scripted pyftpdlib server (no real
// server answers 421, drops connections, refuses MLSD or swaps certificates on demand),
// and MLSD, logins and SITE CHMOD against pure-ftpd.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "files/ftp_transfer.hpp"
#include "ftp/errors.hpp"
#include "ftp/session.hpp"
#include "ftp_env.hpp"
#include "harness/ftp_harness.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;
using ftp::Security;

std::shared_ptr<ftp::FtpSession> scripted_session(FtpEnv& env, const ScriptedFtp& server,
                                                  Security security = Security::None) {
  return env.session(FtpEnv::settings(server.port(), security, server.user()), server.password());
}

std::vector<std::string> names_of(const ftp::FtpListing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FtpReconnectRule, A421RunsTheOperationOnceMoreOnANewConnection) {
  ScriptedFtpOptions options;
  options.fail_421 = {"CWD:1"};
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "a");
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  auto listing = env.run(s->list("/"));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(server.count("connect"), 2u);
  EXPECT_EQ(server.count("CWD"), 2u);
  // The start folder of the first login survives; the second login asks no PWD for it.
  EXPECT_EQ(s->home(), "/");
  EXPECT_EQ(server.count("PWD"), 1u + 1u);  // first login, and the listing's own PWD
}

TEST(FtpReconnectRule, ASecondFailureIsReported) {
  ScriptedFtpOptions options;
  options.fail_421 = {"CWD:2"};
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  auto listing = env.run(s->list("/"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(ftp::reply_code(listing.error()), 421);
  EXPECT_EQ(server.count("connect"), 2u);
}

TEST(FtpReconnectRule, OtherRefusalsAreNotRetriedAndKeepTheConnection) {
  ScriptedFtp server;
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  auto missing = env.run(s->list("/no-such-folder"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(ftp::reply_code(missing.error()), 550);
  auto again = env.run(s->list("/"));
  ASSERT_TRUE(again) << why(again.error());
  EXPECT_EQ(server.count("connect"), 1u);
  EXPECT_EQ(s->connects(), 1u);
}

TEST(FtpReconnectRule, AnIdleDropCostsExactlyOneReconnect) {
  ScriptedFtpOptions options;
  options.close_after = {"PWD:1"};  // the login's last command
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "a");
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  ASSERT_TRUE(server.wait_for("disconnect")) << server.log();
  auto listing = env.run(s->list("/"));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(server.count("connect"), 2u);
  EXPECT_EQ(s->connects(), 2u);
}

TEST(FtpListingFallback, RefusedMlsdFallsBackToListForTheSession) {
  ScriptedFtpOptions options;
  options.refuse_mlsd = true;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "abc");
  fs::create_directory(server.root() / "sub");
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  EXPECT_TRUE(s->mlsd());  // FEAT names MLST
  for (int i = 0; i < 2; ++i) {
    auto listing = env.run(s->list("/"));
    ASSERT_TRUE(listing) << why(listing.error());
    EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"a.txt", "sub"}));
    for (const auto& e : listing->entries) {
      // LIST lines carry a mode text, MLSD lines never do.
      EXPECT_TRUE(e.permissions.has_value()) << e.name;
      if (e.name == "a.txt") {
        EXPECT_EQ(e.size, 3u);
      }
    }
  }
  EXPECT_FALSE(s->mlsd());
  EXPECT_EQ(server.count("MLSD"), 1u);
  EXPECT_EQ(server.count("LIST"), 2u);
  EXPECT_EQ(server.count("connect"), 1u);
}

TEST(FtpTlsPinning, AnotherCertificateOnTheDataConnectionIsRefused) {
  ScriptedFtpOptions options;
  options.tls = true;
  options.other_data_cert = true;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "abc");
  FtpEnv env;
  auto s = scripted_session(env, server, Security::Explicit);
  auto opened = env.run(s->open());
  ASSERT_TRUE(opened) << why(opened.error());
  auto listing = env.run(s->list("/"));
  ASSERT_FALSE(listing);
  const auto* f = listing.error().get<AppError::Ftp>();
  ASSERT_NE(f, nullptr) << why(listing.error());
  EXPECT_EQ(f->error.kind, FtpError::Kind::Tls);
  EXPECT_NE(failure_text(listing.error()).find("o canal de dados apresentou outro certificado"),
            std::string::npos)
      << why(listing.error());
  const fs::path dest = env.local / "a.txt";
  auto got = env.run(files::ftp_download(*s, "/a.txt", dest.string(), {}, {}));
  ASSERT_FALSE(got);
  EXPECT_FALSE(fs::exists(dest));
  // TLS failures are not retried; each failed transfer drops its connection, and the next
  // connection's certificate is put to the trust decision again.
  EXPECT_EQ(server.count("connect"), 2u);
  EXPECT_EQ(env.trust->seen().size(), 2u);
}

TEST(FtpTransfersMended, ADownloadIsPutInPlaceOnlyAfterTheServerConfirmedIt) {
  ScriptedFtpOptions options;
  options.fail_completion = {"RETR:1"};
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "new content");
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  const fs::path dest = env.local / "a.txt";
  write_file(dest, "old");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto record = [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); };
  auto failed = env.run(files::ftp_download(*s, "/a.txt", dest.string(), record, {}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(ftp::reply_code(failed.error()), 451);
  EXPECT_EQ(file_text(dest), "old");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  // No final message for a failed transfer.
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 11}}));

  auto ok = env.run(files::ftp_download(*s, "/a.txt", dest.string(), {}, {}));
  ASSERT_TRUE(ok) << why(ok.error());
  EXPECT_EQ(file_text(dest), "new content");
}

TEST(FtpTransfersMended, FewerBytesThanAnnouncedAreNotPutInPlace) {
  // The server announces a million bytes, sends a thousand and still answers 226.
  ScriptedFtpOptions options;
  options.announce_size = 1'000'000;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.bin", std::string(1000, 'x'));
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  const fs::path dest = env.local / "a.bin";
  write_file(dest, "old");
  auto cut = env.run(files::ftp_download(*s, "/a.bin", dest.string(), {}, {}));
  ASSERT_FALSE(cut);
  EXPECT_EQ(error_text(cut.error()),
            "o download terminou antes do fim do arquivo (1000 de 1000000 bytes)");
  EXPECT_EQ(file_text(dest), "old");
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

TEST(FtpTransfersMended, AFailedTransferDropsItsConnectionSoNoReplyIsStale) {
  ScriptedFtp server;
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", pattern_bytes(4 * 1024 * 1024));
  fs::create_directory(server.root() / "sub");
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  // The local side fails after RETR: the temporary file cannot be made under a regular file.
  write_file(env.local / "blocker", "x");
  auto failed = env.run(
      files::ftp_download(*s, "/a.txt", (env.local / "blocker" / "a.txt").string(), {}, {}));
  ASSERT_FALSE(failed);
  // The folder's fault, and the folder is named.
  EXPECT_NE(failure_text(failed.error()).find((env.local / "blocker").string()), std::string::npos)
      << why(failed.error());
  // The next command gets its own reply on a new connection, not the transfer's 226.
  auto listing = env.run(s->list("/sub"));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(listing->path, "/sub");
  EXPECT_TRUE(listing->entries.empty());
  EXPECT_EQ(s->connects(), 2u);
}

// The names in the server's folder, sorted.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A server that goes on sending past the size it announced (a file that grows while it is
// copied, or one that never ends) is stopped at that size and the copy is the file as announced,
// and part names planted or left beside the target by killed downloads block nothing.
TEST(FtpTransfersMended, MoreBytesThanAnnouncedEndTheDownloadThereAndPartNamesBlockNothing) {
  ScriptedFtpOptions options;
  options.announce_size = 1000;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.bin", pattern_bytes(8 * 1024 * 1024));
  write_file(server.root() / "b.bin", std::string(1000, 'b'));
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  const fs::path dest = env.local / "a.bin";
  write_file(dest, "old");
  std::uint64_t most = 0;
  auto record = [&](std::uint64_t d, std::uint64_t) { most = std::max(most, d); };
  auto over = env.run(files::ftp_download(*s, "/a.bin", dest.string(), record, {}));
  ASSERT_TRUE(over) << why(over.error());
  EXPECT_EQ(over->bytes, 1000u);
  EXPECT_TRUE(over->grew);
  EXPECT_LE(most, 1000u);
  EXPECT_TRUE(file_text(dest) == pattern_bytes(8 * 1024 * 1024).substr(0, 1000));
  EXPECT_EQ(folder_names(env.local.path()), std::vector<std::string>{"a.bin"});

  const fs::path other = env.local / "b.bin";
  for (int n = 0; n < 100; ++n)
    write_file(other.string() + (n ? "." + std::to_string(n) : "") + ".part", "planted");
  auto ok = env.run(files::ftp_download(*s, "/b.bin", other.string(), {}, {}));
  ASSERT_TRUE(ok) << why(ok.error());
  EXPECT_EQ(file_text(other), std::string(1000, 'b'));
  EXPECT_EQ(file_text(other.string() + ".part"), "planted");
  EXPECT_EQ(folder_names(env.local.path()).size(), 102u);
}

// An upload goes to a temporary name and is renamed over the old version only once the server
// confirmed it: whatever fails, the old version stays whole and no temporary is left.
TEST(FtpTransfersMended, AnUploadReplacesTheOldVersionOnlyWhenComplete) {
  struct Case {
    const char* what;
    ScriptedFtpOptions options;
    bool uploaded;
  };
  auto with = [](auto set) {
    ScriptedFtpOptions o;
    set(o);
    return o;
  };
  const std::vector<Case> cases = {
      {"completion refused", with([](auto& o) { o.fail_completion = {"STOR:1"}; }), false},
      {"no rename over a file", with([](auto& o) { o.refuse_rename_over = true; }), true},
      {"no rename at all", with([](auto& o) { o.refuse_rename = true; }), false},
      {"plain", {}, true},
  };
  for (const auto& c : cases) {
    ScriptedFtp server(c.options);
    ASSERT_TRUE(server.ok()) << c.what;
    write_file(server.root() / "a.txt", "old version");
    FtpEnv env;
    auto s = scripted_session(env, server);
    ASSERT_TRUE(env.run(s->open())) << c.what;
    write_file(env.local / "a.txt", pattern_bytes(256 * 1024));
    auto put = env.run(files::ftp_upload(*s, (env.local / "a.txt").string(), "/a.txt", {}, {}));
    EXPECT_EQ(static_cast<bool>(put), c.uploaded) << c.what;
    EXPECT_EQ(file_text(server.root() / "a.txt"),
              c.uploaded ? pattern_bytes(256 * 1024) : std::string("old version"))
        << c.what;
    EXPECT_EQ(folder_names(server.root()), std::vector<std::string>{"a.txt"}) << c.what;
    EXPECT_EQ(server.count("STOR /a.txt"), 0u) << c.what;  // never the final name itself
  }
}

// The editor's save is stored as an upload is: a link lost in the middle of it, or a refused
// completion, leaves the old text whole and no temporary; a server that will not rename at all
// leaves it too, and the answer says the file may be damaged.
TEST(FtpTransfersMended, AnEditorSaveReplacesTheFileOnlyWhenComplete) {
  enum class Outcome { Saved, Failed, NotPlaced };
  struct Case {
    const char* what;
    ScriptedFtpOptions options;
    Outcome outcome;
  };
  auto with = [](auto set) {
    ScriptedFtpOptions o;
    set(o);
    return o;
  };
  const std::vector<Case> cases = {
      {"link lost mid-store", with([](auto& o) { o.drop_stor_after = 100'000; }), Outcome::Failed},
      {"completion refused", with([](auto& o) { o.fail_completion = {"STOR:1"}; }),
       Outcome::Failed},
      {"no rename over a file", with([](auto& o) { o.refuse_rename_over = true; }), Outcome::Saved},
      {"no rename at all", with([](auto& o) { o.refuse_rename = true; }), Outcome::NotPlaced},
      {"plain", {}, Outcome::Saved},
  };
  const std::string old(280'000, 'o');
  const std::string text = pattern_bytes(280'000, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedFtp server(c.options);
    ASSERT_TRUE(server.ok());
    write_file(server.root() / "t.txt", old);
    FtpEnv env;
    auto s = scripted_session(env, server);
    ASSERT_TRUE(env.run(s->open()));
    auto saved = env.run(s->write_file("/t.txt", text));
    switch (c.outcome) {
      case Outcome::Saved:
        ASSERT_TRUE(saved && !*saved) << (saved ? why((*saved)->error) : why(saved.error()));
        break;
      case Outcome::Failed:
        EXPECT_FALSE(saved);
        break;
      case Outcome::NotPlaced:
        ASSERT_TRUE(saved);
        EXPECT_TRUE(*saved);
        break;
    }
    EXPECT_TRUE(file_text(server.root() / "t.txt") == (c.outcome == Outcome::Saved ? text : old));
    EXPECT_EQ(folder_names(server.root()), std::vector<std::string>{"t.txt"});
    EXPECT_EQ(server.count("STOR /t.txt"), 0u);
  }
}

TEST(FtpTransfers, WithoutSizeTheTotalIsKnownOnlyAtTheEnd) {
  ScriptedFtpOptions options;
  options.refuse_size = true;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "a.txt", "twelve bytes");
  FtpEnv env;
  auto s = scripted_session(env, server);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto record = [&](std::uint64_t d, std::uint64_t t) { progress.emplace_back(d, t); };
  auto got = env.run(files::ftp_download(*s, "/a.txt", (env.local / "a.txt").string(), record, {}));
  ASSERT_TRUE(got) << why(got.error());
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{12}, std::uint64_t{12}));
  // An oversized text file without SIZE: at most the limit plus one byte is read. The file is
  // large enough that the server is still sending when we close, so it answers 426.
  write_file(server.root() / "big.txt", std::string(8 * 1024 * 1024, 'x'));
  auto read = env.run(s->read_file("/big.txt", 1000));
  ASSERT_TRUE(read) << why(read.error());
  EXPECT_EQ(read->too_large, 1001u);
}

TEST(FtpTransfers, CancelReachesATransferInFlight) {
  ScriptedFtpOptions options;
  options.throttle_bytes_per_sec = 256 * 1024;
  ScriptedFtp server(options);
  ASSERT_TRUE(server.ok());
  write_file(server.root() / "slow.bin", pattern_bytes(64 * 1024 * 1024));
  FtpEnv env;
  auto s = scripted_session(env, server);
  ASSERT_TRUE(env.run(s->open()));
  runtime::CancellationToken cancel;
  std::atomic<bool> started{false};
  auto on_progress = [&](std::uint64_t done, std::uint64_t) {
    if (done > 0) started = true;
  };
  std::thread canceller([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.cancel();
  });
  const fs::path dest = env.local / "slow.bin";
  auto got = env.run(files::ftp_download(*s, "/slow.bin", dest.string(), on_progress, cancel));
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<AppError::Cancelled>()) << why(got.error());
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

TEST(FtpLogin, UserPasswordAndRefusal) {
  ScriptedFtp server;
  ASSERT_TRUE(server.ok());
  FtpEnv env;
  auto wrong = env.session(FtpEnv::settings(server.port(), Security::None, server.user()), "nope");
  auto refused = env.run(wrong->open());
  ASSERT_FALSE(refused);
  EXPECT_EQ(failure_text(refused.error()), "autenticação recusada (usuário ou senha incorretos)");
  // Blanks around the name are not part of it.
  auto padded =
      env.session(FtpEnv::settings(server.port(), Security::None, " \t" + server.user() + "\u00a0"),
                  server.password());
  auto opened = env.run(padded->open());
  ASSERT_TRUE(opened) << why(opened.error());
  const auto events = server.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "USER " + server.user()), events.end());
}

// ---- pure-ftpd --------------------------------------------------------------------------

TEST(PureFtpdPeer, MlsdListingSiteChmodAndRemoval) {
  PureFtpd server;
  ASSERT_TRUE(server.ok());
  server.make_dir("docs");
  server.make_file("docs/a.txt", "hello");
  server.make_file("b.txt", "bee");
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port(), Security::None, server.user()),
                       server.password());
  ASSERT_TRUE(env.run(s->open()));
  EXPECT_TRUE(s->mlsd());
  auto listing = env.run(s->list("."));
  ASSERT_TRUE(listing) << why(listing.error());
  EXPECT_EQ(listing->path, "/");
  EXPECT_EQ(names_of(*listing), (std::vector<std::string>{"b.txt", "docs"}));
  for (const auto& e : listing->entries) {
    EXPECT_FALSE(e.permissions.has_value()) << e.name;  // machine listing
    EXPECT_TRUE(e.modified.has_value()) << e.name;
    if (e.name == "docs") {
      EXPECT_TRUE(e.is_dir);
    }
    if (e.name == "b.txt") {
      EXPECT_EQ(e.size, 3u);
    }
  }
  EXPECT_TRUE(s->mlsd());

  ASSERT_TRUE(env.run(s->chmod("/b.txt", 0100640)));
  struct stat st {};
  ASSERT_EQ(::stat((server.root() / "b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to a folder goes as a link; what it points to stays.
  server.make_dir("target");
  server.make_file("target/keep.txt", "keep");
  fs::create_directory_symlink("target", server.root() / "lnk");
  ASSERT_TRUE(env.run(s->remove("/lnk")));
  EXPECT_FALSE(fs::is_symlink(server.root() / "lnk"));
  EXPECT_EQ(file_text(server.root() / "target/keep.txt"), "keep");

  ASSERT_TRUE(env.run(s->remove("/docs")));
  EXPECT_FALSE(fs::exists(server.root() / "docs"));
}

TEST(PureFtpdPeer, ExplicitTlsTransfers) {
  PureFtpdOptions options;
  options.tls = true;
  PureFtpd server(options);
  ASSERT_TRUE(server.ok());
  server.make_file("a.txt", "over tls");
  FtpEnv env;
  auto s = env.session(FtpEnv::settings(server.port(), Security::Explicit, server.user()),
                       server.password());
  auto opened = env.run(s->open());
  ASSERT_TRUE(opened) << why(opened.error());
  const fs::path dest = env.local / "a.txt";
  auto got = env.run(files::ftp_download(*s, "/a.txt", dest.string(), {}, {}));
  ASSERT_TRUE(got) << why(got.error());
  EXPECT_EQ(file_text(dest), "over tls");
  write_file(env.local / "up.txt", "uploaded");
  auto put = env.run(files::ftp_upload(*s, (env.local / "up.txt").string(), "/up.txt", {}, {}));
  ASSERT_TRUE(put) << why(put.error());
  EXPECT_EQ(file_text(server.root() / "up.txt"), "uploaded");
  ASSERT_EQ(env.trust->seen().size(), 1u);
  EXPECT_EQ(env.trust->seen()[0].fingerprint, server.certificate().fingerprint);
}

}  // namespace
}  // namespace pallwyn::test
