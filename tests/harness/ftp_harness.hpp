#pragma once
// Real FTP servers for peer tests, each on a free loopback port with its own generated
// configuration, certificate and served folder in a temporary folder:
// - vsftpd: anonymous logins with a writable folder, plain, explicit or implicit TLS (with
//   require_ssl_reuse). As root it runs as designed, the anonymous user chrooted into the
//   served folder; otherwise as the launching user (run_as_launching_user), which has no
//   chroot, so the writable folder is then named by its real path;
// - pure-ftpd: a virtual user with a password, MLSD, optional explicit TLS (root only: the
//   virtual user maps to the "nobody" account);
// - a scripted pyftpdlib server (ftp_script_server.py) for failures no real server shows on
//   demand: 421 replies, dropped connections, a refused MLSD, another certificate on data
//   connections, a failed completion reply. It records every connection and command in an event
//   log.
// A program that is missing fails the test with the Debian package to install.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

// A self-signed certificate and its key, made by openssl.
struct TestCertificate {
  std::filesystem::path cert;      // PEM
  std::filesystem::path key;       // PEM
  std::filesystem::path combined;  // certificate and key in one PEM file
  // "SHA256:" and the unpadded base64 digest of the DER form, computed by openssl.
  std::string fingerprint;
};
TestCertificate make_test_certificate(const std::filesystem::path& dir, const std::string& name);

// True when the process `pid` holds a socket listening on 127.0.0.1:`port`.
bool process_listens(pid_t pid, std::uint16_t port);

enum class TestFtpTls { None, Explicit, Implicit };

struct VsftpdOptions {
  TestFtpTls tls = TestFtpTls::None;
  bool require_ssl_reuse = true;
  std::vector<std::string> config;  // extra configuration lines
};

class Vsftpd {
 public:
  explicit Vsftpd(VsftpdOptions options = {});
  ~Vsftpd();
  Vsftpd(const Vsftpd&) = delete;
  Vsftpd& operator=(const Vsftpd&) = delete;

  bool ok() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  // The writable folder: its path on the server, and on this machine.
  const std::string& ftp_dir() const { return ftp_dir_; }
  const std::filesystem::path& dir() const { return writable_; }
  const TestCertificate& certificate() const { return cert_; }
  // The server's protocol log: "FTP command: Client "127.0.0.1", "USER anonymous"" lines.
  std::string log() const;
  // The commands received, in order, from the protocol log.
  std::vector<std::string> commands() const;
  void stop();

 private:
  bool launch();

  VsftpdOptions options_;
  TempDir temp_;
  std::filesystem::path dir_;
  std::filesystem::path root_;
  std::filesystem::path writable_;
  std::string ftp_dir_;
  bool privileged_ = false;
  TestCertificate cert_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct PureFtpdOptions {
  bool tls = false;  // explicit TLS offered (and required for the login)
};

// A server process with one user and a password, serving `root()` as "/"; stopped when it goes.
class FtpUserServer {
 public:
  ~FtpUserServer();
  FtpUserServer(const FtpUserServer&) = delete;
  FtpUserServer& operator=(const FtpUserServer&) = delete;

  bool ok() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& root() const { return root_; }
  const TestCertificate& certificate() const { return cert_; }
  void stop();

 protected:
  // Its files in `folder` of a temporary folder, the served one in "root" below it.
  FtpUserServer(const std::string& folder, std::string password);

  TempDir temp_;
  std::filesystem::path dir_;
  std::filesystem::path root_;
  TestCertificate cert_;
  std::string user_ = "tester";
  std::string password_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The virtual user's folder is the root.
class PureFtpd final : public FtpUserServer {
 public:
  explicit PureFtpd(PureFtpdOptions options = {});

  // Makes a file or folder below the root that the server's account may change.
  void make_file(const std::string& rel, const std::string& content) const;
  void make_dir(const std::string& rel) const;

 private:
  PureFtpdOptions options_;
};

struct ScriptedFtpOptions {
  bool tls = false;                            // explicit TLS, required for login and data
  bool other_data_cert = false;                // data connections present a second certificate
  bool refuse_mlsd = false;                    // FEAT names MLST, MLSD is answered 500
  bool refuse_size = false;                    // SIZE is answered 502
  std::optional<std::uint64_t> announce_size;  // SIZE answers this, whatever the file holds
  // "VERB:N": after replying to the first N commands VERB the server closes the control
  // connection without a word, as an idle time-out or a NAT box would.
  std::vector<std::string> close_after;
  std::optional<int> throttle_bytes_per_sec;  // plain data connections only
  // "VERB:N": the first N commands VERB (over all connections) get "421" and the connection
  // is closed.
  std::vector<std::string> fail_421;
  // "VERB:N": the first N transfers of VERB send their data and then answer "451" instead of
  // "226".
  std::vector<std::string> fail_completion;
  // RNTO is answered "553" when its target exists (servers that never rename over a file), or
  // "550" always.
  bool refuse_rename_over = false;
  bool refuse_rename = false;
  // After this many bytes of a STOR have arrived, the server drops the data and control
  // connections without a reply, as a lost link would.
  std::optional<std::uint64_t> drop_stor_after;
  // The login's password given as its SHA-256 (hex) in place of the harness's own, so that a
  // test searching its memory for the password never held it whole.
  std::optional<std::string> password_sha256;
};

class ScriptedFtp final : public FtpUserServer {
 public:
  explicit ScriptedFtp(ScriptedFtpOptions options = {});

  // "connect", "disconnect", and "VERB arg" for every command, in order.
  std::vector<std::string> events() const;
  std::size_t count(const std::string& event_prefix) const;
  // Waits until the event log holds `n` events starting with `prefix` (or the server ended);
  // false if that did not happen within a generous guard time.
  bool wait_for(const std::string& prefix, std::size_t n = 1) const;
  std::string log() const;

 private:
  ScriptedFtpOptions options_;
  TestCertificate data_cert_;
};

}  // namespace pallwyn::test
