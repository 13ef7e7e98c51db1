#pragma once
// A flood of idle connections from a separate process (Debian's Python), so that its sockets do
// not count against the test's own lowered descriptor limit, and what a flood test measures:
// the descriptors this process holds, and how busy some of its threads are.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/socket_table.hpp"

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
// one); beside them `drippers` connections that send one more byte of a request head every
// `drip_every` and are made again when the other end closes them. Until dropped; `aim` changes
// the ports, `pause` and `resume` stop and restart the child (what it holds stays open). The
// child only makes system calls.
struct FloodShape {
  int keep = 256;
  int drippers = 0;
  std::chrono::milliseconds drip_every{100};
};

class ForeignFlood {
  static constexpr std::size_t kMostPorts = 32;
  struct Shared {
    std::atomic<std::uint64_t> made{0};
    std::atomic<std::uint64_t> drips{0};
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint16_t> ports[kMostPorts];
  };

 public:
  explicit ForeignFlood(std::vector<std::uint16_t> ports, FloodShape shape = {}) {
    if (::geteuid() != 0 || ports.empty()) return;
    void* shared =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    shared_ = new (shared) Shared();
    aim(ports);
    // Allocated before the fork: the child only makes system calls.
    std::vector<int> held(static_cast<std::size_t>(std::max(shape.keep, 1)), -1);
    std::vector<int> drippers(static_cast<std::size_t>(std::max(shape.drippers, 0)), -1);
    std::vector<std::size_t> dripped(drippers.size(), 0);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // A fork keeps every descriptor, close-on-exec or not: the test's listeners among them,
    // which would then outlive their closing in the test.
    ::close_range(3, ~0U, 0);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    static constexpr char kHead[] = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    const auto connect_to = [this](std::uint64_t n) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return fd;
      const std::uint32_t count = std::max<std::uint32_t>(shared_->count.load(), 1);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(shared_->ports[n % count].load());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
      }
      return fd;
    };
    timespec next_drip{};
    ::clock_gettime(CLOCK_MONOTONIC, &next_drip);
    const long drip_ns = static_cast<long>(shape.drip_every.count()) * 1000000L;
    std::size_t next = 0;
    for (std::uint64_t n = 0;; ++n) {
      int& slot = held[next];
      next = (next + 1) % held.size();
      if (slot >= 0) ::close(slot);
      slot = connect_to(n);
      if (slot >= 0) {
        if (n % 2 == 1) ::send(slot, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        shared_->made.fetch_add(1, std::memory_order_relaxed);
      }
      if (drippers.empty() || n % 64 != 0) continue;
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec < next_drip.tv_sec ||
          (now.tv_sec == next_drip.tv_sec && now.tv_nsec < next_drip.tv_nsec))
        continue;
      next_drip = now;
      next_drip.tv_nsec += drip_ns % 1000000000L;
      next_drip.tv_sec += drip_ns / 1000000000L + next_drip.tv_nsec / 1000000000L;
      next_drip.tv_nsec %= 1000000000L;
      for (std::size_t i = 0; i < drippers.size(); ++i) {
        if (drippers[i] >= 0) {
          const char byte = kHead[dripped[i] % (sizeof kHead - 1)];
          if (::send(drippers[i], &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
            ++dripped[i];
            shared_->drips.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          ::close(drippers[i]);
        }
        drippers[i] = connect_to(n + i);
        dripped[i] = 0;
        if (drippers[i] >= 0) shared_->made.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  ~ForeignFlood() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (shared_) ::munmap(shared_, sizeof *shared_);
  }
  ForeignFlood(const ForeignFlood&) = delete;
  ForeignFlood& operator=(const ForeignFlood&) = delete;
  bool started() const { return pid_ > 0; }
  std::uint64_t connections_made() const { return shared_ ? shared_->made.load() : 0; }
  std::uint64_t drips_sent() const { return shared_ ? shared_->drips.load() : 0; }
  // The ports the next connections go to (at most 32; the rest left out).
  void aim(const std::vector<std::uint16_t>& ports) {
    if (!shared_) return;
    const std::size_t n = std::min(ports.size(), kMostPorts);
    for (std::size_t i = 0; i < n; ++i) shared_->ports[i].store(ports[i]);
    shared_->count.store(static_cast<std::uint32_t>(n));
  }
  void pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  // Waits (within a generous guard) until the flood has made `n` connections.
  bool reached(std::uint64_t n) const {
    for (int i = 0; i < 6000 && connections_made() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return connections_made() >= n;
  }

 private:
  pid_t pid_ = -1;
  Shared* shared_ = nullptr;
};

// The descriptors a process holds, as /proc lists them (-1 when it is gone).
inline int open_descriptors_of(pid_t pid) {
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// `pid` and every process below it.
inline std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> all{pid};
  for (std::size_t at = 0; at < all.size(); ++at) {
    const std::string tasks = "/proc/" + std::to_string(all[at]) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (!d) continue;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/children");
      for (pid_t child; in >> child;) all.push_back(child);
    }
    ::closedir(d);
  }
  return all;
}

// The socket inodes the processes hold.
inline std::vector<unsigned long> socket_inodes_of(const std::vector<pid_t>& pids) {
  std::vector<unsigned long> inodes;
  for (pid_t pid : pids) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (!d) continue;
    while (const dirent* e = ::readdir(d)) {
      char target[64] = {};
      const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.push_back(inode);
    }
    ::closedir(d);
  }
  return inodes;
}

// Every TCP port the processes listen on that a connection to 127.0.0.1 reaches (bound to a
// loopback or to every address, IPv4 or IPv6), in ascending order.
inline std::vector<std::uint16_t> loopback_listeners_of(const std::vector<pid_t>& pids) {
  const auto held = socket_inodes_of(pids);
  std::vector<std::uint16_t> ports;
  for (const auto& row : runtime::tcp_sockets()) {
    if (row.state != runtime::kTcpListen) continue;
    if (std::find(held.begin(), held.end(), row.inode) == held.end()) continue;
    auto address = row.local.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (!address.is_loopback() && !address.is_unspecified()) continue;
    ports.push_back(row.local.port());
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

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
