#include "lib/crash.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace pallwyn {
namespace {

// Process-wide by nature: a signal handler can reach nothing else. Written once at install.
char g_crash_log[4096] = {};
std::terminate_handler g_previous_terminate = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous_actions[std::size(kFatalSignals)] = {};
volatile sig_atomic_t g_in_terminate = 0;

// A fixed buffer writer: no allocation, so it is safe inside a signal handler.
struct Buffer {
  char data[8192];
  std::size_t len = 0;
  void put(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof data - len);
    memcpy(data + len, s.data(), n);
    len += n;
  }
  void put_number(unsigned long long v) {
    char digits[24];
    int i = 0;
    do {
      digits[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (i) put(std::string_view(&digits[--i], 1));
  }
};

void write_all(int fd, const char* p, std::size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

void on_fatal_signal(int sig) {
  // abort() from the terminate handler has already been recorded.
  if (!(sig == SIGABRT && g_in_terminate)) {
    char where[32] = "signal ";
    strncat(where, signal_name(sig), sizeof where - 8);
    write_crash_record(where, "");
  }
  // Let the previous behaviour follow: restore it and raise again.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
  raise(sig);
}

void on_terminate() {
  g_in_terminate = 1;
  std::string message = "terminate called without an active exception";
  if (auto eptr = std::current_exception()) {
    try {
      std::rethrow_exception(eptr);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown exception";
    }
  }
  write_crash_record("std::terminate", message);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void write_crash_record(std::string_view where, std::string_view message) {
  if (!g_crash_log[0]) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  Buffer b;
  b.put("=== Pallwyn ");
  b.put(kProgramVersion);
  b.put(" \xE2\x80\x94 unix ");
  b.put_number(now.tv_sec > 0 ? static_cast<unsigned long long>(now.tv_sec) : 0);
  b.put(" ===\npanicked at ");
  b.put(where);
  if (!message.empty()) {
    b.put(":\n");
    b.put(message);
  }
  b.put("\n\n");
  const int fd = ::open(g_crash_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_all(fd, b.data, b.len);
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, fd);
  write_all(fd, "\n\n", 2);
  ::close(fd);
}

void install_crash_hook(const std::filesystem::path& crash_log) {
  const std::string p = crash_log.string();
  if (p.size() >= sizeof g_crash_log) return;
  memcpy(g_crash_log, p.c_str(), p.size() + 1);
  // backtrace() loads libgcc lazily; do it now, not inside a signal handler.
  void* warm[1];
  backtrace(warm, 1);
  g_previous_terminate = std::set_terminate(on_terminate);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(kFatalSignals[i], &sa, &g_previous_actions[i]);
  }
}

}  // namespace pallwyn
