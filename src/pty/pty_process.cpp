#include "pty/pty_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace pallwyn::pty {
namespace {

AppError last_errno() { return AppError::io_errno(errno); }

int sys_pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Every place the child may be executed from, in PATH order (execvp's search, done before the
// fork because the child may only make async-signal-safe calls).
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = ::getenv("PATH");
  std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> out;
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    out.push_back(dir + "/" + program);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

std::vector<std::string> child_environment(const CommandSpec& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    const bool overridden = std::any_of(cmd.env.begin(), cmd.env.end(),
                                        [&](const auto& kv) { return kv.first == name; });
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& [name, value] : cmd.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the forked child: async-signal-safe calls only. Never returns.
[[noreturn]] void exec_child(int secondary, int error_pipe, const char* cwd,
                             const std::vector<char*>& candidates, char* const* argv,
                             char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals survive exec; the shell must start with every default (SIGPIPE above all).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);

  int err = 0;
  if (setsid() < 0 || ioctl(secondary, TIOCSCTTY, 0) < 0) {
    err = errno;
  } else {
    for (int fd = 0; fd < 3 && err == 0; ++fd) {
      if (dup2(secondary, fd) < 0) err = errno;
    }
  }
  if (err == 0) {
    if (secondary > 2) close(secondary);
    if (cwd != nullptr) (void)chdir(cwd);
    // Whatever a library left inheritable stays with us.
    (void)syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    bool denied = false;
    for (char* path : candidates) {
      if (path == nullptr) break;
      execve(path, argv, envp);
      err = errno;
      if (err == EACCES) denied = true;
      if (err != ENOENT && err != ENOTDIR && err != EACCES) break;
    }
    if (denied && (err == ENOENT || err == ENOTDIR)) err = EACCES;
  }
  (void)!write(error_pipe, &err, sizeof err);
  _exit(127);
}

}  // namespace

std::uint16_t clamp_dimension(std::uint32_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(value, 1, 65535));
}

Result<PtyPair> open_pty(std::uint32_t rows, std::uint32_t cols) {
  UniqueFd primary(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!primary) return fail(last_errno());
  if (grantpt(primary.get()) < 0 || unlockpt(primary.get()) < 0) return fail(last_errno());
  UniqueFd secondary(ioctl(primary.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!secondary) {
    char name[PATH_MAX];
    if (ptsname_r(primary.get(), name, sizeof name) != 0) return fail(last_errno());
    secondary.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!secondary) return fail(last_errno());
  }
  // Line editing in the shell's canonical mode must erase whole UTF-8 characters.
  termios tio{};
  if (tcgetattr(secondary.get(), &tio) == 0) {
    tio.c_iflag |= IUTF8;
    (void)tcsetattr(secondary.get(), TCSANOW, &tio);
  }
  if (auto r = resize_pty(primary.get(), rows, cols); !r) return fail(r.error());
  return PtyPair{std::move(primary), std::move(secondary)};
}

VoidResult resize_pty(int primary, std::uint32_t rows, std::uint32_t cols) {
  winsize ws{};
  ws.ws_row = clamp_dimension(rows);
  ws.ws_col = clamp_dimension(cols);
  if (ioctl(primary, TIOCSWINSZ, &ws) < 0) return fail(last_errno());
  return {};
}

void set_pty_env(CommandSpec& cmd, std::string_view name, std::string_view value) {
  for (auto& kv : cmd.env) {
    if (kv.first == name) {
      kv.second = value;
      return;
    }
  }
  cmd.env.emplace_back(name, value);
}

void set_pty_cwd(CommandSpec& cmd, std::string_view dir) { cmd.cwd = std::string(dir); }

VoidResult ChildKiller::kill() const {
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) < 0) {
    return fail(last_errno());
  }
  return {};
}

Result<ChildKiller> ChildProcess::killer() const {
  UniqueFd dup(fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!dup) return fail(last_errno());
  return ChildKiller(std::move(dup));
}

Result<std::uint32_t> ChildProcess::wait() {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(last_errno());
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  return 128U + static_cast<std::uint32_t>(info.si_status);
}

Result<ChildProcess> spawn_on_pty(const CommandSpec& cmd, int secondary) {
  std::vector<std::string> argv_store;
  argv_store.push_back(cmd.program);
  argv_store.insert(argv_store.end(), cmd.args.begin(), cmd.args.end());
  auto env_store = child_environment(cmd);
  auto cand_store = exec_candidates(cmd.program);
  const auto argv = c_strings(argv_store);
  const auto envp = c_strings(env_store);
  const auto candidates = c_strings(cand_store);
  const char* cwd = cmd.cwd ? cmd.cwd->c_str() : nullptr;

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) < 0) return fail(last_errno());
  UniqueFd err_read(pipe_fds[0]);
  UniqueFd err_write(pipe_fds[1]);

  const pid_t pid = fork();
  if (pid < 0) return fail(last_errno());
  if (pid == 0) exec_child(secondary, err_write.get(), cwd, candidates, argv.data(), envp.data());

  err_write.reset();
  // Taken before anything can reap the child, so the descriptor names exactly this process.
  UniqueFd pidfd(sys_pidfd_open(pid));
  const int pidfd_errno = errno;

  int child_err = 0;
  ssize_t n;
  do {
    n = read(err_read.get(), &child_err, sizeof child_err);
  } while (n < 0 && errno == EINTR);
  if (n > 0 || !pidfd) {
    if (!pidfd) ::kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(AppError::io_errno(n > 0 ? child_err : pidfd_errno));
  }
  return ChildProcess(pid, std::move(pidfd));
}

}  // namespace pallwyn::pty
