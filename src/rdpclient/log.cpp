#include "rdpclient/log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "lib/unique_fd.hpp"

namespace pallwyn::rdpclient {

namespace {

// The process-wide log slot: every RDP session of the process shares the one file.
struct LogSlot {
  std::mutex mutex;
  UniqueFd file;
};
LogSlot& slot() {
  static LogSlot s;
  return s;
}

}  // namespace

void rotate_rdp_log(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::rename(data_dir / kRdpLogName, data_dir / kRdpPreviousLogName, ec);
  const auto path = data_dir / kRdpLogName;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  if (!fd) return;
  UniqueFd old;
  {
    std::lock_guard lock(slot().mutex);
    old = std::move(slot().file);
    slot().file = std::move(fd);
  }
}

std::string format_rdp_log_line(double unix_seconds, std::string_view thread_name,
                                std::string_view text) {
  // Always a point, whatever the locale.
  char stamp[400];
  const auto written =
      std::to_chars(stamp, stamp + sizeof stamp, unix_seconds, std::chars_format::fixed, 3);
  std::string line;
  line.reserve(text.size() + thread_name.size() + 32);
  line += '[';
  line.append(stamp, written.ptr);
  line += "] [";
  line += thread_name;
  line += "] ";
  line += text;
  line += '\n';
  return line;
}

std::string current_thread_log_name() {
  if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "-";
  // A thread nobody named carries the program's name (the main thread's).
  std::string comm;
  if (FILE* f = std::fopen("/proc/self/comm", "re")) {
    char buf[32] = {};
    if (std::fgets(buf, sizeof buf, f)) comm = buf;
    std::fclose(f);
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  }
  if (comm == name) return "-";
  return name;
}

void write_rdp_log_line(std::string_view text) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = since.count() < 0 ? 0.0 : std::chrono::duration<double>(since).count();
  const std::string line = format_rdp_log_line(seconds, current_thread_log_name(), text);
  std::lock_guard lock(slot().mutex);
  if (!slot().file) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(slot().file.get(), p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace pallwyn::rdpclient
