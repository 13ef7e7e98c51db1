#include "harness/sshd_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

namespace pallwyn::test {
namespace {

constexpr const char* kAccount = "pallwyn-ssh-test";
constexpr const char* kAccountDir = "/var/lib/pallwyn-ssh-test";
constexpr const char* kSshd = "/usr/sbin/sshd";

std::string random_password() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  unsigned char bytes[24];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr const char* kOwnAccount = OwnPasswordAccount::kUser;

// Runs chpasswd with "<user>:<parts...>" written part by part into its input.
bool set_password(const char* user, const std::vector<std::string>& parts) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[0], 0);
    execl("/usr/sbin/chpasswd", "chpasswd", nullptr);
    _exit(127);
  }
  ::close(pipe_fds[0]);
  const auto put = [&](std::string_view s) {
    return ::write(pipe_fds[1], s.data(), s.size()) == static_cast<ssize_t>(s.size());
  };
  bool written = put(user) && put(":");
  for (const auto& part : parts) written = written && put(part);
  written = written && put("\n");
  ::close(pipe_fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestAccount setup_account() {
  TestAccount account{kAccount, ""};
  if (geteuid() != 0) {
    ADD_FAILURE() << "the sshd peer tests run as root: they create the local account " << kAccount;
    return account;
  }
  if (!require_program("/usr/sbin/useradd", "passwd") ||
      !require_program("/usr/sbin/chpasswd", "passwd")) {
    return account;
  }
  mkdir(kAccountDir, 0700);
  const std::string lock_path = std::string(kAccountDir) + "/lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << lock_path;
    if (lock >= 0) ::close(lock);
    return account;
  }
  if (!getpwnam(kAccount)) {
    run_program({"/usr/sbin/useradd", "--system", "--shell", "/bin/sh", "--home-dir",
                 "/nonexistent", "--no-create-home", kAccount});
  }
  const std::filesystem::path password_file = std::string(kAccountDir) + "/password";
  std::string password = slurp(password_file);
  if (password.empty()) {
    password = random_password();
    std::string out;
    const int rc = [&] {
      const std::string input = std::string(kAccount) + ":" + password + "\n";
      int pipe_fds[2];
      if (pipe(pipe_fds) != 0) return -1;
      const pid_t pid = fork();
      if (pid == 0) {
        dup2(pipe_fds[0], 0);
        ::close(pipe_fds[1]);
        execl("/usr/sbin/chpasswd", "chpasswd", nullptr);
        _exit(127);
      }
      ::close(pipe_fds[0]);
      (void)!::write(pipe_fds[1], input.data(), input.size());
      ::close(pipe_fds[1]);
      int status = 0;
      waitpid(pid, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }();
    if (rc != 0) {
      ADD_FAILURE() << "chpasswd failed for " << kAccount;
      password.clear();
    } else {
      const int fd = ::open(password_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      (void)!::write(fd, password.data(), password.size());
      ::close(fd);
    }
  }
  flock(lock, LOCK_UN);
  ::close(lock);
  if (!getpwnam(kAccount)) ADD_FAILURE() << "could not create the account " << kAccount;
  account.password = password;
  return account;
}

}  // namespace

OwnPasswordAccount::OwnPasswordAccount(const std::vector<std::string>& password_parts) {
  if (geteuid() != 0) {
    ADD_FAILURE() << "the sshd peer tests run as root: they create the local account "
                  << kOwnAccount;
    return;
  }
  if (!require_program("/usr/sbin/useradd", "passwd") ||
      !require_program("/usr/sbin/chpasswd", "passwd")) {
    return;
  }
  mkdir(kAccountDir, 0700);
  const std::string lock_path = std::string(kAccountDir) + "/own.lock";
  lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Another run's test may hold the account: this one waits for it.
  if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << lock_path;
    return;
  }
  if (!getpwnam(kOwnAccount)) {
    run_program({"/usr/sbin/useradd", "--system", "--shell", "/bin/sh", "--home-dir",
                 "/nonexistent", "--no-create-home", kOwnAccount});
  }
  if (!getpwnam(kOwnAccount)) {
    ADD_FAILURE() << "could not create the account " << kOwnAccount;
    return;
  }
  ok_ = set_password(kOwnAccount, password_parts);
  if (!ok_) ADD_FAILURE() << "chpasswd failed for " << kOwnAccount;
}

OwnPasswordAccount::~OwnPasswordAccount() {
  // The password a test chose is in its source: no one logs in with it once the test is done.
  if (ok_ && !set_password(kOwnAccount, {random_password()}))
    ADD_FAILURE() << "chpasswd failed for " << kOwnAccount;
  if (lock_ >= 0) ::close(lock_);
}

const TestAccount& ssh_test_account() {
  static const TestAccount account = setup_account();
  return account;
}

bool require_program(const std::string& program, const std::string& package) {
  if (access(program.c_str(), X_OK) == 0) return true;
  ADD_FAILURE() << program << " is missing: install the Debian package " << package
                << " (scripts/install-deps)";
  return false;
}

int run_program(const std::vector<std::string>& argv, std::string* output) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void make_key(const std::filesystem::path& path, const std::string& type,
              const std::string& passphrase) {
  if (!require_program("/usr/bin/ssh-keygen", "openssh-client")) return;
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + ".pub");
  std::vector<std::string> argv = {
      "/usr/bin/ssh-keygen", "-q", "-t",         type, "-N", passphrase, "-C",
      "pallwyn-test",        "-f", path.string()};
  std::string out;
  if (run_program(argv, &out) != 0) ADD_FAILURE() << "ssh-keygen failed: " << out;
}

void sign_key(const std::filesystem::path& ca_key, const std::filesystem::path& key, bool host_cert,
              const std::string& principals, const std::string& validity,
              const std::string& identity) {
  std::vector<std::string> argv = {"/usr/bin/ssh-keygen", "-q", "-s",
                                   ca_key.string(),       "-I", identity};
  if (host_cert) argv.push_back("-h");
  if (!principals.empty()) {
    argv.push_back("-n");
    argv.push_back(principals);
  }
  if (!validity.empty()) {
    argv.push_back("-V");
    argv.push_back(validity);
  }
  argv.push_back(key.string() + ".pub");
  std::string out;
  if (run_program(argv, &out) != 0) ADD_FAILURE() << "ssh-keygen -s failed: " << out;
}

std::vector<std::string> openssh_batch_options(const std::filesystem::path& key) {
  return {"-o", "BatchMode=yes",
          "-o", "StrictHostKeyChecking=no",
          "-o", "UserKnownHostsFile=/dev/null",
          "-o", "LogLevel=ERROR",
          "-F", "/dev/null",
          "-i", key.string()};
}

std::uint16_t free_loopback_port() {
  // Below the kernel's ephemeral range (32768 and up on Linux), so that no outgoing connection
  // of a test running alongside takes the port before its server binds it.
  for (;;) {
    unsigned char r[2];
    RAND_bytes(r, sizeof r);
    const auto port = static_cast<std::uint16_t>(20000 + ((r[0] << 8) | r[1]) % 12000);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
}

Sshd::Sshd(SshdOptions options) : options_(std::move(options)), dir_(temp_.path() / "sshd") {
  if (!require_program(kSshd, "openssh-server")) return;
  if (ssh_test_account().password.empty()) return;
  std::filesystem::create_directories(dir_);
  // The account reads authorized_keys with its own rights.
  chmod(temp_.path().c_str(), 0755);
  chmod(dir_.c_str(), 0755);
  // Privilege separation wants its empty directory.
  mkdir("/run/sshd", 0755);
  make_key(host_key(), options_.host_key_type);
  if (options_.host_ca_key) {
    sign_key(*options_.host_ca_key, host_key(), true, options_.host_cert_principals,
             options_.host_cert_validity, "host");
  }
  port_ = free_loopback_port();
  launch(true);
}

Sshd::~Sshd() { stop(); }

void Sshd::write_config() {
  std::ostringstream c;
  // sshd keeps the first value of a keyword: the test's own lines come first.
  for (const auto& line : options_.config) c << line << "\n";
  if (!options_.rekey_limit.empty()) c << "RekeyLimit " << options_.rekey_limit << "\n";
  c << "Port " << port_ << "\n"
    << "ListenAddress 127.0.0.1\n"
    << "HostKey " << host_key().string() << "\n";
  if (options_.host_ca_key) c << "HostCertificate " << host_key().string() << "-cert.pub\n";
  c << "PidFile none\n"
    << "UsePAM " << (options_.use_pam ? "yes" : "no") << "\n"
    << "StrictModes no\n"
    << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
    << "AllowUsers " << kAccount << " " << kOwnAccount << "\n"
    << "PermitRootLogin no\n"
    << "AllowTcpForwarding yes\n"
    << "LogLevel VERBOSE\n";
  if (!options_.sftp_subsystem.empty()) c << "Subsystem sftp " << options_.sftp_subsystem << "\n";
  if (options_.trusted_user_ca)
    c << "TrustedUserCAKeys " << options_.trusted_user_ca->string() << "\n";
  write_file(dir_ / "sshd_config", c.str());
  std::string keys;
  for (const auto& k : options_.authorized_keys) keys += k + (k.ends_with("\n") ? "" : "\n");
  write_file(dir_ / "authorized_keys", keys);
  chmod((dir_ / "authorized_keys").c_str(), 0644);
}

bool Sshd::start() { return launch(false); }

bool Sshd::launch(bool may_move) {
  for (int attempt = 0;; ++attempt) {
    write_config();
    std::string check;
    if (run_program({kSshd, "-t", "-f", (dir_ / "sshd_config").string()}, &check) != 0) {
      ADD_FAILURE() << "sshd refuses its configuration: " << check;
      return false;
    }
    const std::string log_path = (dir_ / "sshd.log").string();
    const std::size_t log_start = log().size();
    const pid_t pid = fork();
    if (pid == 0) {
      const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(log, 2);
      const int devnull = ::open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      execl(kSshd, kSshd, "-D", "-e", "-f", (dir_ / "sshd_config").c_str(), nullptr);
      _exit(127);
    }
    pid_ = pid;
    // Ours is listening once it says so: a listener found on the port could be another test's
    // server that took the port first. Waiting only; no outcome depends on how long it takes.
    const std::string listening =
        "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (std::chrono::steady_clock::now() < guard) {
      if (log().find(listening, log_start) != std::string::npos) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
      ADD_FAILURE() << "sshd did not listen on port " << port_ << ": " << log();
      stop();
      return false;
    }
    pid_ = -1;
    const bool taken = log().find("Address already in use", log_start) != std::string::npos;
    if (!taken || !may_move || attempt >= 20) {
      ADD_FAILURE() << "sshd exited: " << log();
      return false;
    }
    port_ = free_loopback_port();  // someone took the port meanwhile: another one
  }
}

void Sshd::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void Sshd::drop_connections() {
  if (pid_ <= 0) return;
  // The connection processes descend from the listener: its children and theirs. sshd may
  // still be forking one (its post-login child comes a moment after the login succeeds), and
  // a child born after the parent is killed would be left to init holding the connection.
  // So every one found is stopped first, and the search goes on until it finds no more.
  auto descendants = [this] {
    std::vector<std::pair<pid_t, pid_t>> table;  // pid, parent
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      table.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents = {pid_};
    while (!parents.empty()) {
      const pid_t p = parents.back();
      parents.pop_back();
      for (const auto& [pid, parent] : table) {
        if (parent == p) {
          found.push_back(pid);
          parents.push_back(pid);
        }
      }
    }
    return found;
  };
  std::set<pid_t> doomed;
  for (int round = 0; round < 100; ++round) {
    bool fresh = false;
    for (pid_t pid : descendants()) {
      if (doomed.insert(pid).second) {
        kill(pid, SIGSTOP);
        fresh = true;
      }
    }
    if (!fresh && round > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t pid : doomed) kill(pid, SIGKILL);
}

void Sshd::replace_host_key() {
  stop();
  make_key(host_key(), options_.host_key_type);
  if (options_.host_ca_key) {
    sign_key(*options_.host_ca_key, host_key(), true, options_.host_cert_principals,
             options_.host_cert_validity, "host");
  }
  start();
}

std::string Sshd::host_key_fingerprint() const {
  std::string out;
  run_program({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", host_key().string() + ".pub"},
              &out);
  std::istringstream in(out);
  std::string bits, fp;
  in >> bits >> fp;
  return fp;
}

std::string Sshd::log() const { return slurp(dir_ / "sshd.log"); }

}  // namespace pallwyn::test
