#pragma once
// Real database servers for peer tests, each in its own temporary folder on a free loopback
// port, started by the test and stopped with it: PostgreSQL 15 and MariaDB, both offering TLS
// with a certificate from a test CA that names only "localhost" (so 127.0.0.1 is a host-name
// mismatch), and a user with a password.
//
// PostgreSQL refuses to run as root: it runs as the dedicated local account "pallwyn-db-test",
// which the harness creates on first use (root only) and which owns the server's folder.
// MariaDB runs as the test's own user. A missing program fails the test naming its package.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

// A CA and a server certificate signed by it, in `dir`: ca.pem, server.pem, server.key.
struct TestCertificates {
  std::filesystem::path ca;
  std::filesystem::path cert;
  std::filesystem::path key;
};
// `names`: the subjectAltName list, as openssl writes it ("DNS:localhost").
TestCertificates make_test_certificates(const std::filesystem::path& dir,
                                        const std::string& names = "DNS:localhost");

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool ok() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& database() const { return database_; }
  const TestCertificates& certificates() const { return certs_; }
  std::string log() const;

 private:
  bool start();
  void stop();

  TempDir temp_;
  std::filesystem::path dir_;
  TestCertificates certs_;
  std::string user_ = "pallwyn";
  std::string password_;
  std::string database_ = "postgres";
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

class MariadbServer {
 public:
  // `tls` false: the server offers no TLS at all.
  explicit MariadbServer(bool tls = true);
  ~MariadbServer();
  MariadbServer(const MariadbServer&) = delete;
  MariadbServer& operator=(const MariadbServer&) = delete;

  bool ok() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& database() const { return database_; }
  const TestCertificates& certificates() const { return certs_; }
  std::string log() const;
  // Runs SQL as the server's root over its local socket; false (test failed) on error.
  bool run_as_root(const std::string& sql, std::string* output = nullptr) const;

 private:
  bool start();
  void stop();

  TempDir temp_;
  std::filesystem::path dir_;
  TestCertificates certs_;
  std::string user_ = "pallwyn";
  std::string password_;
  std::string database_ = "pallwyn";
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool tls_ = true;
};

}  // namespace pallwyn::test
