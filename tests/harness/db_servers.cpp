#include "harness/db_servers.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "harness/sshd_harness.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";
constexpr const char* kPgAccount = "pallwyn-db-test";
constexpr const char* kMariadbd = "/usr/sbin/mariadbd";
constexpr const char* kMariadbInstall = "/usr/bin/mariadb-install-db";
constexpr const char* kMariadbClient = "/usr/bin/mariadb";
constexpr const char* kOpenssl = "/usr/bin/openssl";

std::string random_password() {
  unsigned char bytes[12];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account PostgreSQL runs as; created once, under a lock shared by parallel tests.
std::optional<Account> postgres_account() {
  if (geteuid() != 0) {
    ADD_FAILURE() << "the PostgreSQL peer tests run as root: they create the account "
                  << kPgAccount;
    return std::nullopt;
  }
  const int lock = ::open("/tmp/pallwyn-db-test-account.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  flock(lock, LOCK_EX);
  if (!getpwnam(kPgAccount)) {
    std::string out;
    if (run_program({"/usr/sbin/useradd", "--system", "--no-create-home", "--shell",
                     "/usr/sbin/nologin", kPgAccount},
                    &out) != 0)
      ADD_FAILURE() << "useradd " << kPgAccount << " failed: " << out;
  }
  flock(lock, LOCK_UN);
  ::close(lock);
  const passwd* pw = getpwnam(kPgAccount);
  if (!pw) return std::nullopt;
  return Account{pw->pw_uid, pw->pw_gid};
}

// Starts `argv` with standard error and output going to `log`, as `account` when given.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log,
            std::optional<Account> account) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (account) {
      setgroups(0, nullptr);
      if (setgid(account->gid) != 0 || setuid(account->uid) != 0) _exit(126);
    }
    setpgid(0, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return {};
  return read_file(p);
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void stop_process(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  wait_exit(pid);
  pid = -1;
}

void chown_tree(const fs::path& root, const Account& a) {
  ::chown(root.c_str(), a.uid, a.gid);
  for (const auto& e : fs::recursive_directory_iterator(root))
    ::chown(e.path().c_str(), a.uid, a.gid);
}

}  // namespace

TestCertificates make_test_certificates(const fs::path& dir, const std::string& names) {
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  if (!require_program(kOpenssl, "openssl")) return c;
  fs::create_directories(dir);
  write_file(dir / "ext.cnf", "subjectAltName=" + names +
                                  "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  const std::vector<std::vector<std::string>> steps = {
      {kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", (dir / "ca.key").string(), "-out", c.ca.string(), "-days", "2", "-subj",
       "/CN=Pallwyn Test CA"},
      {kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", c.key.string(), "-out", (dir / "server.csr").string(), "-subj",
       "/CN=pallwyn-test-server"},
      {kOpenssl, "x509", "-req", "-in", (dir / "server.csr").string(), "-CA", c.ca.string(),
       "-CAkey", (dir / "ca.key").string(), "-CAcreateserial", "-out", c.cert.string(), "-days",
       "2", "-extfile", (dir / "ext.cnf").string()},
  };
  for (const auto& argv : steps) {
    std::string out;
    if (run_program(argv, &out) != 0) {
      ADD_FAILURE() << "openssl failed: " << out;
      break;
    }
  }
  return c;
}

// ---- PostgreSQL ----

PostgresServer::PostgresServer() : dir_(temp_.path() / "pg"), password_(random_password()) {
  const std::string initdb = std::string(kPgBin) + "/initdb";
  if (!require_program(initdb, "postgresql-15")) return;
  const auto account = postgres_account();
  if (!account) return;
  ::chmod(temp_.path().c_str(), 0755);
  fs::create_directories(dir_);
  certs_ = make_test_certificates(dir_ / "tls");
  write_file(dir_ / "pwfile", password_ + "\n");
  chown_tree(dir_, *account);
  ::chmod(certs_.key.c_str(), 0600);
  const fs::path init_log = dir_ / "initdb.log";
  const pid_t init = spawn({initdb, "-D", (dir_ / "data").string(), "-U", user_,
                            "--pwfile=" + (dir_ / "pwfile").string(), "--auth-host=scram-sha-256",
                            "--auth-local=trust", "--no-locale", "-E", "UTF8", "--no-sync"},
                           init_log, account);
  if (wait_exit(init) != 0) {
    ADD_FAILURE() << "initdb failed: " << file_text(init_log);
    return;
  }
  start();
}

PostgresServer::~PostgresServer() { stop(); }

std::string PostgresServer::log() const { return file_text(dir_ / "server.log"); }

bool PostgresServer::start() {
  const auto account = postgres_account();
  for (int attempt = 0; attempt < 10; ++attempt) {
    port_ = free_loopback_port();
    const std::size_t log_start = log().size();
    pid_ = spawn({std::string(kPgBin) + "/postgres",
                  "-D",
                  (dir_ / "data").string(),
                  "-c",
                  "listen_addresses=127.0.0.1",
                  "-c",
                  "port=" + std::to_string(port_),
                  "-c",
                  "unix_socket_directories=" + dir_.string(),
                  "-c",
                  "ssl=on",
                  "-c",
                  "ssl_cert_file=" + certs_.cert.string(),
                  "-c",
                  "ssl_key_file=" + certs_.key.string(),
                  "-c",
                  "fsync=off",
                  "-c",
                  "shared_buffers=16MB",
                  "-c",
                  "max_connections=30"},
                 dir_ / "server.log", account);
    // Waiting only: no outcome depends on how long it takes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
      const std::string text = log();
      if (text.find("ready to accept connections", log_start) != std::string::npos) return true;
      if (exited(pid_)) {
        pid_ = -1;
        if (text.find("Address already in use", log_start) != std::string::npos) break;
        ADD_FAILURE() << "postgres exited: " << text;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ADD_FAILURE() << "postgres did not start: " << log();
      stop();
      return false;
    }
  }
  ADD_FAILURE() << "postgres found no free port: " << log();
  return false;
}

void PostgresServer::stop() { stop_process(pid_, SIGINT); }  // fast shutdown

// ---- MariaDB ----

MariadbServer::MariadbServer(bool tls)
    : dir_(temp_.path() / "mariadb"), password_(random_password()), tls_(tls) {
  if (!require_program(kMariadbd, "mariadb-server") ||
      !require_program(kMariadbInstall, "mariadb-server") ||
      !require_program(kMariadbClient, "mariadb-client"))
    return;
  // Its own temporary folder: servers set up side by side would collide on table names there.
  fs::create_directories(dir_ / "tmp");
  certs_ = make_test_certificates(dir_ / "tls");
  std::string out;
  if (run_program(
          {kMariadbInstall, "--no-defaults", "--datadir=" + (dir_ / "data").string(),
           "--user=" + std::string(getpwuid(geteuid())->pw_name), "--skip-test-db",
           "--tmpdir=" + (dir_ / "tmp").string(), "--auth-root-authentication-method=socket"},
          &out) != 0) {
    ADD_FAILURE() << "mariadb-install-db failed: " << out;
    return;
  }
  if (!start()) return;
  if (!run_as_root("CREATE USER '" + user_ + "'@'127.0.0.1' IDENTIFIED BY '" + password_ +
                   "'; GRANT ALL ON *.* TO '" + user_ + "'@'127.0.0.1'; CREATE DATABASE " +
                   database_ + ";"))
    stop();
}

MariadbServer::~MariadbServer() { stop(); }

std::string MariadbServer::log() const { return file_text(dir_ / "server.log"); }

bool MariadbServer::run_as_root(const std::string& sql, std::string* output) const {
  std::string out;
  const int rc = run_program({kMariadbClient, "--no-defaults", "-S", (dir_ / "sock").string(), "-u",
                              "root", "-N", "-B", "-e", sql},
                             &out);
  if (output) *output = out;
  if (rc != 0) ADD_FAILURE() << "mariadb refused: " << sql << ": " << out;
  return rc == 0;
}

bool MariadbServer::start() {
  const std::string me = getpwuid(geteuid())->pw_name;
  for (int attempt = 0; attempt < 10; ++attempt) {
    port_ = free_loopback_port();
    const std::size_t log_start = log().size();
    std::vector<std::string> argv = {kMariadbd,
                                     "--no-defaults",
                                     "--datadir=" + (dir_ / "data").string(),
                                     "--socket=" + (dir_ / "sock").string(),
                                     "--port=" + std::to_string(port_),
                                     "--bind-address=127.0.0.1",
                                     "--user=" + me,
                                     "--pid-file=" + (dir_ / "mariadbd.pid").string(),
                                     "--skip-name-resolve",
                                     "--innodb-buffer-pool-size=16M",
                                     "--skip-log-bin",
                                     "--tmpdir=" + (dir_ / "tmp").string()};
    if (tls_) {
      argv.push_back("--ssl-cert=" + certs_.cert.string());
      argv.push_back("--ssl-key=" + certs_.key.string());
    }
    pid_ = spawn(argv, dir_ / "server.log", std::nullopt);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
      const std::string text = log();
      if (text.find("ready for connections", log_start) != std::string::npos) return true;
      if (exited(pid_)) {
        pid_ = -1;
        if (text.find("Address already in use", log_start) != std::string::npos ||
            text.find("Can't start server: Bind", log_start) != std::string::npos)
          break;
        ADD_FAILURE() << "mariadbd exited: " << text;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ADD_FAILURE() << "mariadbd did not start: " << log();
      stop();
      return false;
    }
  }
  ADD_FAILURE() << "mariadbd found no free port: " << log();
  return false;
}

void MariadbServer::stop() { stop_process(pid_, SIGTERM); }

}  // namespace pallwyn::test
