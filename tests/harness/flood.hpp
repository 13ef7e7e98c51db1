#pragma once
// A flood of idle connections from a separate process (Debian's Python), so that its sockets do
// not count against the test's own lowered descriptor limit, and what a flood test measures:
// the descriptors this process holds, and how busy some of its threads are.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pallwyn::test {

// Waits for a line on stdin, opens `n` connections and keeps them, says "ready", then sleeps.
inline constexpr const char* kFlooder = R"(
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, n = int(sys.argv[1]), int(sys.argv[2])
sys.stdin.readline()
kept = []
for _ in range(n):
    c = socket.socket()
    c.settimeout(30)
    c.connect(("127.0.0.1", port))
    kept.append(c)
print("ready", flush=True)
time.sleep(600)
)";

class Flooder {
 public:
  Flooder(std::uint16_t port, int connections) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string p = std::to_string(port), n = std::to_string(connections);
    const char* argv[] = {"/usr/bin/python3", "-c", kFlooder, p.c_str(), n.c_str(), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Flooder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
  }
  bool started() const { return pid_ > 0; }
  // Starts the flood and waits until every connection is made.
  bool flood() {
    if (::write(to_, "go\n", 3) != 3) return false;
    std::string line;
    char c = 0;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line == "ready";
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Another local account (the user "nobody": the test must run as root, else `started` is
// false) connecting to every port in turn as fast as it can, each connection left idle or with
// the first byte of a request, the newest `keep` held open (the oldest closed for each new
// one), until dropped. The child only makes system calls.
class ForeignFlood {
 public:
  ForeignFlood(std::vector<std::uint16_t> ports, int keep = 256) {
    if (::geteuid() != 0 || ports.empty()) return;
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    made_ = new (shared) std::atomic<std::uint64_t>(0);
    std::vector<int> held(static_cast<std::size_t>(std::max(keep, 1)), -1);  // before the fork
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    std::size_t next = 0;
    for (std::uint64_t n = 0;; ++n) {
      int& slot = held[next];
      next = (next + 1) % held.size();
      if (slot >= 0) ::close(slot);
      slot = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (slot < 0) continue;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(ports[n % ports.size()]);
      if (::connect(slot, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) continue;
      if (n % 2 == 1) ::send(slot, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      made_->fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~ForeignFlood() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (made_) ::munmap(made_, sizeof *made_);
  }
  ForeignFlood(const ForeignFlood&) = delete;
  ForeignFlood& operator=(const ForeignFlood&) = delete;
  bool started() const { return pid_ > 0; }
  std::uint64_t connections_made() const { return made_ ? made_->load() : 0; }
  // Waits (within a generous guard) until the flood has made `n` connections.
  bool reached(std::uint64_t n) const {
    for (int i = 0; i < 6000 && connections_made() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return connections_made() >= n;
  }

 private:
  pid_t pid_ = -1;
  std::atomic<std::uint64_t>* made_ = nullptr;
};

inline int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    --n;  // the listing's own
  }
  return n;
}

// The process's soft descriptor limit for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

// Every descriptor the limit allows, but `spare` left for the program's own work; given back by
// `release` or at the end.
class HeldDescriptors {
 public:
  explicit HeldDescriptors(int spare) {
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      held_.push_back(fd);
    }
    for (int i = 0; i < spare && !held_.empty(); ++i) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~HeldDescriptors() { release(); }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;
  void release() {
    for (int fd : held_) ::close(fd);
    held_.clear();
  }

 private:
  std::vector<int> held_;
};

// User and system clock ticks of this process's threads whose name starts with `name`.
inline long thread_ticks(const std::string& name) {
  long ticks = -1;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return ticks;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (!comm.starts_with(name)) continue;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // utime, stime
    if (f.size() > 12) ticks = std::max(ticks, 0L) + std::stol(f[11]) + std::stol(f[12]);
  }
  ::closedir(d);
  return ticks;
}

// The share of one second that the threads whose name starts with `name` spent on a CPU.
inline double busy_share_over_a_second(const std::string& name) {
  const long before = thread_ticks(name);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = thread_ticks(name);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(before, 0) << "no " << name << " thread";
  return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / seconds;
}

}  // namespace pallwyn::test
