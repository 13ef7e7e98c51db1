#pragma once
// Real OpenSSH servers for peer tests: a generated configuration and host key in a temporary
// folder, a free loopback port, started by the test and stopped with it.
//
// The servers authenticate a dedicated local account, "pallwyn-ssh-test", which the harness
// creates on first use (root only) with a random password kept in a root-only file, and a
// second one whose password a test chooses (OwnPasswordAccount); nothing else of the machine is
// touched. A program that is missing fails the test with the Debian
// package to install.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

struct TestAccount {
  std::string user;
  std::string password;
};
// Creates the account when missing. Fails the current test (and returns an empty account)
// when that is not possible.
const TestAccount& ssh_test_account();

// A second dedicated account, "pallwyn-ssh-own", whose password the test holding it chooses:
// a test that searches this process's memory for the password logs in with it. The password
// reaches chpasswd in its parts, so this process never holds it whole. The account is held (a
// lock shared with every other process) while the object lives, and left with a random password.
class OwnPasswordAccount {
 public:
  static constexpr const char* kUser = "pallwyn-ssh-own";
  explicit OwnPasswordAccount(const std::vector<std::string>& password_parts);
  ~OwnPasswordAccount();
  OwnPasswordAccount(const OwnPasswordAccount&) = delete;
  OwnPasswordAccount& operator=(const OwnPasswordAccount&) = delete;
  // False (with the test failed) when the account or its password could not be set.
  bool ok() const { return ok_; }

 private:
  int lock_ = -1;
  bool ok_ = false;
};

// Fails the current test naming `package` when `program` is not there.
bool require_program(const std::string& program, const std::string& package);

// Runs a program to its end; its standard output and error go to `output` when given.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// A fresh key pair made by ssh-keygen: `<path>` and `<path>.pub`.
void make_key(const std::filesystem::path& path, const std::string& type = "ed25519",
              const std::string& passphrase = "");

// Signs `<key>.pub` with the CA key, leaving `<key>-cert.pub`. `validity` as ssh-keygen's -V.
void sign_key(const std::filesystem::path& ca_key, const std::filesystem::path& key, bool host_cert,
              const std::string& principals, const std::string& validity = "",
              const std::string& identity = "test");

// OpenSSH's own client as a benchmark's baseline against a test sshd: the options that keep it
// from asking, from reading the user's configuration and known hosts, and the key `key`. They
// go between the program ("/usr/bin/ssh", "/usr/bin/sftp") and its own options.
std::vector<std::string> openssh_batch_options(const std::filesystem::path& key);

// A loopback port that nothing is bound to now, below the ephemeral range; a server started
// on it must still check that it got it.
std::uint16_t free_loopback_port();

struct SshdOptions {
  std::string host_key_type = "ed25519";
  bool use_pam = false;
  std::vector<std::string> config;  // extra sshd_config lines
  // The server's RekeyLimit ("1M", "4M 2s"); empty: sshd's own default.
  std::string rekey_limit;
  // Authorised public keys (their ".pub" text) for the test account.
  std::vector<std::string> authorized_keys;
  std::optional<std::filesystem::path> trusted_user_ca;  // public key file
  // When set, the host key is signed by this CA into a HostCertificate.
  std::optional<std::filesystem::path> host_ca_key;
  std::string host_cert_principals = "127.0.0.1,localhost";
  std::string host_cert_validity;
  // The command of the "sftp" subsystem; empty: the server offers no SFTP.
  std::string sftp_subsystem = "internal-sftp";
};

class Sshd {
 public:
  explicit Sshd(SshdOptions options = {});
  ~Sshd();
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;

  // False (with the test failed) when the server did not come up.
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path host_key() const { return dir_ / "host_key"; }
  // The host public key's blob fingerprint ("SHA256:...") and its type name.
  std::string host_key_fingerprint() const;
  std::string log() const;

  // A new host key (same port): the "changed host key" case.
  void replace_host_key();
  void stop();
  // Starts again on the same port after stop().
  bool resume() { return pid_ > 0 || start(); }
  // Ends every open connection (the per-connection server processes); the listener stays.
  void drop_connections();

 private:
  void write_config();
  bool start();  // on the same port
  // Starts sshd and waits until it listens; `may_move` picks another port when this one was
  // taken meanwhile.
  bool launch(bool may_move);

  SshdOptions options_;
  TempDir temp_;
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace pallwyn::test
