#include "harness/ftp_harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/build_paths.hpp"
#include "harness/sshd_harness.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOpenssl = "/usr/bin/openssl";
// pure-ftpd cannot be installed beside vsftpd; scripts/install-deps unpacks it here.
constexpr const char* kPureFtpdUnpacked = "/usr/local/lib/pallwyn-peers/pure-ftpd";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string random_text(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  std::vector<unsigned char> bytes(n);
  RAND_bytes(bytes.data(), static_cast<int>(n));
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Starts `argv` with its output in `log`, and waits until it listens on the port. False (the
// process gone) when it exited first; the caller looks at the log to see why.
pid_t start_listening(const std::vector<std::string>& argv, const fs::path& log, std::uint16_t port,
                      bool* exited) {
  *exited = false;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Waiting only: no outcome depends on how long the start takes.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < guard) {
    if (process_listens(pid, port)) return pid;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *exited = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// Tries ports until the server gets one: another test may take a free port first.
template <class Launch>
pid_t launch_on_free_port(std::uint16_t& port, const fs::path& log, const char* what,
                          Launch&& argv_for) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = free_loopback_port();
    const std::size_t before = slurp(log).size();
    bool exited = false;
    const pid_t pid = start_listening(argv_for(port), log, port, &exited);
    if (pid > 0) return pid;
    const std::string out = slurp(log).substr(before);
    const bool taken =
        out.find("in use") != std::string::npos || out.find("could not bind") != std::string::npos;
    if (!exited || !taken) {
      ADD_FAILURE() << what << " did not start on port " << port << ": " << out;
      return -1;
    }
  }
  ADD_FAILURE() << what << " found no free port";
  return -1;
}

void chown_tree(const fs::path& p, uid_t uid, gid_t gid) {
  if (::lchown(p.c_str(), uid, gid) != 0) ADD_FAILURE() << "chown " << p;
  if (fs::is_directory(p) && !fs::is_symlink(p)) {
    for (const auto& e : fs::directory_iterator(p)) chown_tree(e.path(), uid, gid);
  }
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

TestCertificate make_test_certificate(const fs::path& dir, const std::string& name) {
  TestCertificate c;
  c.cert = dir / (name + ".crt");
  c.key = dir / (name + ".key");
  c.combined = dir / (name + ".pem");
  if (!require_program(kOpenssl, "openssl")) return c;
  std::string out;
  const int rc = run_program({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", c.key.string(),
                              "-out", c.cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1"},
                             &out);
  if (rc != 0) {
    ADD_FAILURE() << "openssl req failed: " << out;
    return c;
  }
  write_file(c.combined, slurp(c.cert) + slurp(c.key));
  ::chmod(c.key.c_str(), 0600);
  ::chmod(c.combined.c_str(), 0600);
  // The fingerprint as openssl computes it, independently of the client's own code.
  std::string b64;
  const std::string cmd = std::string(kOpenssl) + " x509 -in " + shell_quote(c.cert.string()) +
                          " -outform DER | " + kOpenssl + " dgst -sha256 -binary | " + kOpenssl +
                          " base64 -A";
  if (run_program({"/bin/sh", "-c", cmd}, &b64) != 0) {
    ADD_FAILURE() << "openssl fingerprint failed: " << b64;
    return c;
  }
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '=')) b64.pop_back();
  c.fingerprint = "SHA256:" + b64;
  return c;
}

bool process_listens(pid_t pid, std::uint16_t port) {
  // 127.0.0.1 in /proc/net/tcp's byte order, and the port, in hex.
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::vector<std::string> inodes;
  std::getline(tcp, line);  // header
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    in >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (local == want && state == "0A") inodes.push_back("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fd_dir.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    char target[256];
    const std::string link = fd_dir + "/" + e->d_name;
    const auto n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    for (const auto& i : inodes) found = found || i == target;
  }
  closedir(dir);
  return found;
}

// ---- vsftpd -----------------------------------------------------------------------------

Vsftpd::Vsftpd(VsftpdOptions options)
    : options_(std::move(options)), dir_(temp_.path() / "vsftpd"), root_(dir_ / "root") {
  if (!require_program(kVsftpd, "vsftpd")) return;
  privileged_ = geteuid() == 0;
  fs::create_directories(root_);
  fs::create_directories(dir_ / "empty");
  const auto open_dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir_ / "empty", open_dir);
  if (privileged_) {
    // The chroot root must not be writable by the anonymous account; a folder inside is.
    const passwd* ftp_account = getpwnam("ftp");
    if (!ftp_account) {
      ADD_FAILURE() << "the account \"ftp\" is missing (the Debian package vsftpd creates it)";
      return;
    }
    fs::permissions(temp_.path(), open_dir);
    fs::permissions(dir_, open_dir);
    fs::permissions(root_, open_dir);
    writable_ = root_ / "pub";
    fs::create_directories(writable_);
    chown_tree(writable_, ftp_account->pw_uid, ftp_account->pw_gid);
    ftp_dir_ = "/pub";
  } else {
    writable_ = root_;
    ftp_dir_ = root_.string();
  }
  if (options_.tls != TestFtpTls::None) cert_ = make_test_certificate(dir_, "server");
  launch();
}

Vsftpd::~Vsftpd() { stop(); }

bool Vsftpd::launch() {
  const fs::path log_path = dir_ / "vsftpd.out";
  pid_ = launch_on_free_port(port_, log_path, "vsftpd", [&](std::uint16_t port) {
    std::ostringstream c;
    c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
      << "listen_port=" << port << "\n"
      << "background=NO\nseccomp_sandbox=NO\n";
    if (privileged_) {
      c << "ftp_username=ftp\nnopriv_user=nobody\n";
    } else {
      // No privilege separation and no chroot; anonymous logins only.
      c << "run_as_launching_user=YES\n";
    }
    c << "anonymous_enable=YES\nlocal_enable=NO\n"
      << "anon_root=" << root_.string() << "\n"
      << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
      << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
      << "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
      << "secure_chroot_dir=" << (dir_ / "empty").string() << "\n"
      << "ftpd_banner=pallwyn test server\n"
      << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
      << "vsftpd_log_file=" << (dir_ / "vsftpd.log").string() << "\n";
    if (options_.tls != TestFtpTls::None) {
      c << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
        << "force_anon_data_ssl=YES\n"
        << "require_ssl_reuse=" << (options_.require_ssl_reuse ? "YES" : "NO") << "\n"
        << "implicit_ssl=" << (options_.tls == TestFtpTls::Implicit ? "YES" : "NO") << "\n"
        << "rsa_cert_file=" << cert_.cert.string() << "\n"
        << "rsa_private_key_file=" << cert_.key.string() << "\n";
    } else {
      c << "ssl_enable=NO\n";
    }
    for (const auto& line : options_.config) c << line << "\n";
    write_file(dir_ / "vsftpd.conf", c.str());
    return std::vector<std::string>{kVsftpd, (dir_ / "vsftpd.conf").string()};
  });
  return pid_ > 0;
}

std::string Vsftpd::log() const { return slurp(dir_ / "vsftpd.log"); }

std::vector<std::string> Vsftpd::commands() const {
  std::vector<std::string> out;
  std::istringstream in(log());
  std::string line;
  const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
  while (std::getline(in, line)) {
    const auto at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string cmd = line.substr(at + marker.size());
    if (!cmd.empty() && cmd.back() == '"') cmd.pop_back();
    out.push_back(cmd);
  }
  return out;
}

void Vsftpd::stop() { stop_process(pid_); }

// ---- servers with one user -----------------------------------------------------------------

FtpUserServer::FtpUserServer(const std::string& folder, std::string password)
    : dir_(temp_.path() / folder), root_(dir_ / "root"), password_(std::move(password)) {}

FtpUserServer::~FtpUserServer() { stop(); }

void FtpUserServer::stop() { stop_process(pid_); }

// ---- pure-ftpd --------------------------------------------------------------------------

PureFtpd::PureFtpd(PureFtpdOptions options)
    : FtpUserServer("pure-ftpd", random_text(20)), options_(options) {
  std::string bin = "/usr/sbin/pure-ftpd";
  std::string pw = "/usr/bin/pure-pw";
  if (::access(bin.c_str(), X_OK) != 0) {
    bin = std::string(kPureFtpdUnpacked) + "/usr/sbin/pure-ftpd";
    pw = std::string(kPureFtpdUnpacked) + "/usr/bin/pure-pw";
  }
  if (!require_program(bin, "pure-ftpd (unpacked by scripts/install-deps)")) return;
  if (geteuid() != 0) {
    ADD_FAILURE() << "the pure-ftpd peer tests run as root: its virtual user maps to nobody";
    return;
  }
  fs::create_directories(root_);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  chown_tree(root_, kNobody, kNogroup);
  if (options_.tls) cert_ = make_test_certificate(dir_, "server");

  const fs::path passwd = dir_ / "pureftpd.passwd";
  const fs::path pdb = dir_ / "pureftpd.pdb";
  std::string out;
  const std::string add = "printf '%s\\n%s\\n' " + shell_quote(password_) + " " +
                          shell_quote(password_) + " | " + shell_quote(pw) + " useradd " + user_ +
                          " -u " + std::to_string(kNobody) + " -g " + std::to_string(kNogroup) +
                          " -d " + shell_quote(root_.string()) + " -f " +
                          shell_quote(passwd.string());
  if (run_program({"/bin/sh", "-c", add}, &out) != 0 ||
      run_program({pw, "mkdb", pdb.string(), "-f", passwd.string()}, &out) != 0) {
    ADD_FAILURE() << "pure-pw failed: " << out;
    return;
  }
  pid_ = launch_on_free_port(port_, dir_ / "pure-ftpd.out", "pure-ftpd", [&](std::uint16_t port) {
    std::vector<std::string> argv = {bin,
                                     "-S",
                                     "127.0.0.1," + std::to_string(port),
                                     "-l",
                                     "puredb:" + pdb.string(),
                                     "-E",
                                     "-A",
                                     "-H",
                                     "-u",
                                     "1"};
    if (options_.tls) {
      argv.insert(argv.end(), {"-Y", "3", "-2", cert_.combined.string()});
    }
    return argv;
  });
}

void PureFtpd::make_file(const std::string& rel, const std::string& content) const {
  const auto p = root_ / rel;
  write_file(p, content);
  chown_tree(p, kNobody, kNogroup);
}

void PureFtpd::make_dir(const std::string& rel) const {
  fs::path p = root_;
  for (const auto& part : fs::path(rel)) {
    p /= part;
    fs::create_directory(p);
    chown_tree(p, kNobody, kNogroup);
  }
}

// ---- scripted pyftpdlib server -----------------------------------------------------------

ScriptedFtp::ScriptedFtp(ScriptedFtpOptions options)
    : FtpUserServer("scripted", "s3cret-pass"), options_(std::move(options)) {
  if (!require_program(kPython, "python3")) return;
  if (run_program({kPython, "-c", "import pyftpdlib"}) != 0) {
    ADD_FAILURE() << "missing python3-pyftpdlib (install the Debian package python3-pyftpdlib)";
    return;
  }
  if (options_.tls && run_program({kPython, "-c", "import OpenSSL"}) != 0) {
    ADD_FAILURE() << "missing python3-openssl (install the Debian package python3-openssl)";
    return;
  }
  fs::create_directories(root_);
  if (options_.tls) cert_ = make_test_certificate(dir_, "server");
  if (options_.other_data_cert) data_cert_ = make_test_certificate(dir_, "data");
  const std::string script = pallwyn::test::source_dir() + "/tests/harness/ftp_script_server.py";
  pid_ = launch_on_free_port(
      port_, dir_ / "server.log", "the scripted FTP server", [&](std::uint16_t port) {
        std::vector<std::string> argv = {
            kPython,      script,         "--port",   std::to_string(port),
            "--root",     root_.string(), "--user",   user_,
            "--password", password_,      "--events", (dir_ / "events").string()};
        if (options_.tls) {
          argv.insert(argv.end(), {"--cert", cert_.combined.string()});
        }
        if (options_.other_data_cert) {
          argv.insert(argv.end(), {"--data-cert", data_cert_.combined.string()});
        }
        if (options_.refuse_mlsd) argv.push_back("--refuse-mlsd");
        if (options_.refuse_size) argv.push_back("--refuse-size");
        if (options_.announce_size) {
          argv.push_back("--announce-size");
          argv.push_back(std::to_string(*options_.announce_size));
        }
        for (const auto& c : options_.close_after) {
          argv.insert(argv.end(), {"--close-after", c});
        }
        if (options_.throttle_bytes_per_sec) {
          argv.insert(argv.end(), {"--throttle", std::to_string(*options_.throttle_bytes_per_sec)});
        }
        for (const auto& f : options_.fail_421) {
          argv.insert(argv.end(), {"--fail-421", f});
        }
        for (const auto& f : options_.fail_completion) {
          argv.insert(argv.end(), {"--fail-completion", f});
        }
        if (options_.refuse_rename_over) argv.push_back("--refuse-rename-over");
        if (options_.refuse_rename) argv.push_back("--refuse-rename");
        if (options_.password_sha256) {
          argv.insert(argv.end(), {"--password-sha256", *options_.password_sha256});
        }
        if (options_.drop_stor_after) {
          argv.push_back("--drop-stor-after");
          argv.push_back(std::to_string(*options_.drop_stor_after));
        }
        return argv;
      });
}

std::vector<std::string> ScriptedFtp::events() const {
  std::vector<std::string> out;
  std::istringstream in(slurp(dir_ / "events"));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::size_t ScriptedFtp::count(const std::string& prefix) const {
  std::size_t n = 0;
  for (const auto& e : events()) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

bool ScriptedFtp::wait_for(const std::string& prefix, std::size_t n) const {
  // A guard against a server that never gets there, not a measure of anything.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < guard) {
    if (count(prefix) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ScriptedFtp::log() const { return slurp(dir_ / "server.log"); }

}  // namespace pallwyn::test
