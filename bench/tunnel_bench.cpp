// SSH tunnels against OpenSSH's own client on the same sshd in the same run:
// - 1 GiB each way through a local tunnel, against `ssh -N -L`, in rounds that alternate the
//   two: ratios of throughput and of the forwarding side's CPU time, every byte's count and
//   content checked;
// - 200 SOCKS5 connections at once through a dynamic tunnel, each sending 1 MiB and reading
//   it back from socat's echo, against `ssh -N -D`; every byte checked, and the process's
//   open descriptors counted before the tunnel starts and after it stops.
// Each transfer prints the CPU of both sides beside its time: the forwarding client (our
// runtime's threads, or the `ssh` process) and the harness's sshd with its session processes.
// A byte lost, added or changed in any transfer of any round, ours or the baseline's, is
// printed with what each end saw (a stall told apart from a short stream) and fails the run.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/state.hpp"
#include "harness/loopback.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "sides_cpu.hpp"
#include "timing_reporter.hpp"
#include "tunnels/net_helpers.hpp"
#include "tunnels/tunnels.hpp"

namespace {

using namespace pallwyn;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kTunnelBytes = std::size_t(1) << 30;
constexpr int kSocksClients = 200;
constexpr std::size_t kSocksBytes = std::size_t(1) << 20;

// The bytes of every transfer: a 1 MiB block repeated, each byte depending on where it sits in
// the block, so that a lost or repeated packet shows up in the content and not only the count.
constexpr std::size_t kPatternBytes = std::size_t(1) << 20;
const std::vector<char>& pattern() {
  static const std::vector<char> block = [] {
    std::vector<char> b(kPatternBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + (i >> 12));
    return b;
  }();
  return block;
}

// Whether `n` bytes received from stream offset `at` on are the pattern's.
bool matches_pattern(const char* data, std::size_t n, std::size_t at) {
  const auto& block = pattern();
  while (n > 0) {
    const std::size_t in_block = at % kPatternBytes;
    const std::size_t run = std::min(n, kPatternBytes - in_block);
    if (std::memcmp(data, block.data() + in_block, run) != 0) return false;
    data += run;
    n -= run;
    at += run;
  }
  return true;
}

// A loopback server serving one connection at a time: either it swallows everything, checks
// it is kTunnelBytes of the pattern and answers "y" or "n" ("sink"), or, once the client has
// sent its one-byte request, it sends kTunnelBytes of the pattern and closes ("source"). A
// connection that only probes whether a forward listens closes without a request and costs
// the source nothing.
class BulkServer {
 public:
  explicit BulkServer(bool source) : source_(source) {
    const auto listener = test::listen_on_loopback(8);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~BulkServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // What went wrong on this end since the last call, if anything.
  std::string take_note() {
    std::lock_guard lock(mutex_);
    return std::exchange(note_, {});
  }

 private:
  void note(std::string text) {
    std::lock_guard lock(mutex_);
    note_ = std::move(text);
  }
  void serve() {
    std::vector<char> buf(1 << 20);
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      if (source_) {
        char request = 0;
        if (::recv(c, &request, 1, 0) == 1) {
          const auto& block = pattern();
          std::size_t sent = 0;
          while (sent < kTunnelBytes) {
            const std::size_t in_block = sent % kPatternBytes;
            const auto n =
                ::send(c, block.data() + in_block,
                       std::min(kPatternBytes - in_block, kTunnelBytes - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
              // Which end gave up first: a client short of bytes reads this.
              note("the source's send failed after " + std::to_string(sent) +
                   " bytes: " + std::strerror(errno));
              break;
            }
            sent += static_cast<std::size_t>(n);
          }
        }
      } else {
        std::size_t got = 0;
        bool same = true;
        for (;;) {
          const auto n = ::recv(c, buf.data(), buf.size(), 0);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          same = same && matches_pattern(buf.data(), static_cast<std::size_t>(n), got);
          got += static_cast<std::size_t>(n);
        }
        const char ok = got == kTunnelBytes && same ? 'y' : 'n';
        if (ok == 'n')
          note("the sink got " + std::to_string(got) + " bytes" +
               (same ? "" : ", not all of them the pattern's"));
        (void)::send(c, &ok, 1, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }
  bool source_;
  std::mutex mutex_;
  std::string note_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// One client run through `port` against the sink (upload) or the source (download); the
// fault, or nothing when every byte arrived as sent. A read that gives up (the client's 30 s
// guard) or fails is told apart from the end of the stream: a stalled tunnel is not a short one.
std::optional<std::string> move_gigabyte(std::uint16_t port, bool upload) {
  test::Client c(port);
  if (!c.ok()) return "cannot connect";
  const auto& block = pattern();
  const auto of_total = [](std::size_t n) {
    return std::to_string(n) + " of " + std::to_string(kTunnelBytes) + " bytes";
  };
  if (upload) {
    const std::string data(block.begin(), block.end());
    for (std::size_t i = 0; i < kTunnelBytes / data.size(); ++i)
      if (!c.send(data))
        return "send failed after " + std::to_string(i) + " MiB: " + std::strerror(errno);
    c.shutdown_write();
    char answer = 0;
    for (;;) {
      const auto n = ::recv(c.fd(), &answer, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1) break;
      if (n == 0) return std::string("the sink's answer did not come: the stream ended");
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::string("the sink's answer did not come within 30 s");
      return std::string("reading the sink's answer failed: ") + std::strerror(errno);
    }
    if (answer == 'y') return std::nullopt;
    return "the sink got other bytes than were sent (" + of_total(kTunnelBytes) + " sent)";
  }
  if (!c.send("g")) return std::string("cannot send the request: ") + std::strerror(errno);
  std::vector<char> buf(1 << 20);
  std::size_t got = 0;
  for (;;) {
    const auto n = ::recv(c.fd(), buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return "stalled: no byte for 30 s after " + of_total(got);
    if (n < 0) return "reading failed after " + of_total(got) + ": " + std::strerror(errno);
    if (n == 0) break;
    if (!matches_pattern(buf.data(), static_cast<std::size_t>(n), got))
      return "content differs from the source's within " + std::to_string(n) + " bytes at " +
             std::to_string(got);
    got += static_cast<std::size_t>(n);
    if (got > kTunnelBytes) return "received more than " + of_total(kTunnelBytes);
  }
  if (got != kTunnelBytes) return "the stream ended after " + of_total(got);
  return std::nullopt;
}

// `ssh -N` with one forward, in the background until destroyed.
class OpenSshForward {
 public:
  OpenSshForward(const std::vector<std::string>& base, const std::string& flag,
                 const std::string& forward, std::uint16_t listen_port) {
    std::vector<std::string> argv = base;
    argv.insert(argv.begin() + 1, {"-N", "-o", "ExitOnForwardFailure=yes", flag, forward});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    for (int i = 0; i < 400 && !up_; ++i) {
      up_ = !test::port_refuses(listen_port);
      if (!up_) std::this_thread::sleep_for(25ms);
    }
  }
  ~OpenSshForward() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool up() const { return up_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool up_ = false;
};

struct Setup {
  test::TempDir keys;
  std::unique_ptr<test::Sshd> sshd;
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  BulkServer sink{false};
  BulkServer source{true};
  std::uint16_t ours_port = 0;
  bool ok = false;

  Setup() {
    chmod(keys.path().c_str(), 0755);
    test::make_key(keys / "id");
    test::SshdOptions options;
    options.authorized_keys = {test::read_file(keys / "id.pub")};
    sshd = std::make_unique<test::Sshd>(options);
    t.shell->answer_for(t.app);
    ok = sshd->ok();
  }

  records::ConnectionNode node() const {
    records::ConnectionNode n;
    n.id = "c1";
    records::SshConfig config;
    config.host = "127.0.0.1";
    config.port = sshd->port();
    config.username = test::ssh_test_account().user;
    config.auth = {records::SshAuth::PrivateKey{(keys / "id").string(), std::nullopt}};
    config.connect_timeout_secs = 10;
    n.ssh = config;
    return n;
  }
  records::Tunnel tunnel(std::string id, records::TunnelKind kind, std::uint16_t bind_port,
                         std::optional<std::uint16_t> dest_port) const {
    const std::string name = "bench " + id;
    return test::loopback_tunnel(std::move(id), name, kind, bind_port, dest_port);
  }
  bool start(const records::Tunnel& tn) {
    auto r = t.run(tunnels::tunnel_start(t.app, tn, node(), std::nullopt));
    if (!r) std::fprintf(stderr, "tunnel_start: %s\n", error_text(r.error()).c_str());
    return r.has_value();
  }
  std::vector<std::string> ssh_argv() const {
    std::vector<std::string> argv = {"/usr/bin/ssh"};
    for (auto& o : test::openssh_batch_options(keys / "id")) argv.push_back(std::move(o));
    argv.insert(argv.end(),
                {"-p", std::to_string(sshd->port()), test::ssh_test_account().user + "@127.0.0.1"});
    return argv;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The contents of a /proc ".../stat" file, empty when it cannot be read.
std::string read_stat(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char line[1024] = {};
  const auto n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  return std::string(line, n);
}

// The CPU seconds (user and system) in a stat text, and its name (the field in parentheses).
std::pair<double, std::string> stat_cpu(const std::string& text) {
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > text.size())
    return {0, {}};
  // After the name: the state, then utime and stime as the 12th and 13th numbers.
  unsigned long long utime = 0, stime = 0;
  const char* format = "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu";
  if (std::sscanf(text.c_str() + close + 2, format, &utime, &stime) != 2) return {0, {}};
  return {static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK)),
          text.substr(open + 1, close - open - 1)};
}

// CPU seconds so far of this process's runtime threads (named "pw-..."): the tunnel's work,
// without the bench's own clients and servers.
double runtime_cpu_seconds() {
  double total = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const auto [cpu, name] =
          stat_cpu(read_stat(std::string("/proc/self/task/") + e->d_name + "/stat"));
      if (name.rfind("pw-", 0) == 0) total += cpu;
    }
    closedir(d);
  }
  return total;
}

double process_cpu_seconds(pid_t pid) {
  return stat_cpu(read_stat("/proc/" + std::to_string(pid) + "/stat")).first;
}

struct Transfer {
  std::optional<std::string> fault;
  double seconds = 0;
  double cpu_seconds = 0;         // of the forwarding side (the client)
  double server_cpu_seconds = 0;  // of the harness's sshd and its session processes
};

// `client`: the forwarding side's CPU seconds so far.
Transfer timed_gigabyte(std::uint16_t port, bool upload, std::function<double()> client) {
  bench::SidesCpu cpu(std::move(client), static_cast<long>(setup().sshd->pid()));
  cpu.start();
  const auto t0 = std::chrono::steady_clock::now();
  Transfer t;
  t.fault = move_gigabyte(port, upload);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cpu.stop();
  t.cpu_seconds = cpu.client_seconds();
  t.server_cpu_seconds = cpu.server_seconds();
  return t;
}

double mib_per_s(double seconds) {
  return seconds > 0 ? static_cast<double>(kTunnelBytes) / double(1 << 20) / seconds : 0.0;
}

// Both directions, ours and `ssh -N -L` alternating within every round (which goes first
// alternates too), so that a change of the machine's load hits both. `only` ("up" or "down")
// keeps one direction, `side` ("ours" or "ssh") one side alone, for a profiler.
bool local_figures(int rounds, const std::string& only, const std::string& side) {
  const bool theirs_only = side == "ssh";
  const bool ours_only = side == "ours";
  auto& s = setup();
  if (!s.ok) {
    std::printf("sshd did not start\n");
    return false;
  }
  const auto up_port = test::free_loopback_port();
  const auto down_port = test::free_loopback_port();
  if (!s.start(s.tunnel("up", records::TunnelKind::Local, up_port, s.sink.port())) ||
      !s.start(s.tunnel("down", records::TunnelKind::Local, down_port, s.source.port()))) {
    std::printf("tunnel did not start\n");
    return false;
  }
  const auto forward_to = [](std::uint16_t listen, std::uint16_t target) {
    return "127.0.0.1:" + std::to_string(listen) + ":127.0.0.1:" + std::to_string(target);
  };
  std::optional<OpenSshForward> their_up, their_down;
  std::uint16_t their_up_port = 0, their_down_port = 0;
  if (!ours_only) {
    their_up_port = test::free_loopback_port();
    their_down_port = test::free_loopback_port();
    their_up.emplace(s.ssh_argv(), "-L", forward_to(their_up_port, s.sink.port()), their_up_port);
    their_down.emplace(s.ssh_argv(), "-L", forward_to(their_down_port, s.source.port()),
                       their_down_port);
    if (!their_up->up() || !their_down->up()) {
      std::printf("ssh -L did not listen\n");
      return false;
    }
  }
  const auto ours_cpu = [] { return runtime_cpu_seconds(); };
  struct Direction {
    const char* name;
    bool upload;
    std::uint16_t ours_port, theirs_port;
    const OpenSshForward* theirs;
    std::vector<double> ratios, cpu_ratios;
    std::vector<double> ours_s, theirs_s;
  };
  std::vector<Direction> directions;
  if (only.empty() || only == "up")
    directions.push_back(
        {"upload", true, up_port, their_up_port, their_up ? &*their_up : nullptr, {}, {}, {}, {}});
  if (only.empty() || only == "down")
    directions.push_back({"download",
                          false,
                          down_port,
                          their_down_port,
                          their_down ? &*their_down : nullptr,
                          {},
                          {},
                          {},
                          {}});
  bool all_ok = true;
  for (int round = 0; round < rounds; ++round) {
    for (auto& d : directions) {
      std::optional<Transfer> ours, theirs;
      for (int turn = 0; turn < 2; ++turn) {
        const bool ours_turn = (turn == 0) == (round % 2 == 0);
        auto& server = d.upload ? s.sink : s.source;
        (void)server.take_note();
        std::optional<Transfer>* done = nullptr;
        if (ours_turn) {
          if (theirs_only) continue;
          ours = timed_gigabyte(d.ours_port, d.upload, ours_cpu);
          done = &ours;
        } else if (d.theirs) {
          const pid_t pid = d.theirs->pid();
          theirs =
              timed_gigabyte(d.theirs_port, d.upload, [pid] { return process_cpu_seconds(pid); });
          done = &theirs;
        }
        // What the far end saw of a transfer that went wrong.
        if (done && *done && (**done).fault) {
          if (const auto note = server.take_note(); !note.empty()) *(**done).fault += "; " + note;
        }
      }
      for (const auto& [who, t] : {std::pair{"pallwyn", &ours}, std::pair{"ssh -N -L", &theirs}}) {
        if (!*t) continue;
        if ((*t)->fault) {
          all_ok = false;
          std::printf("round %d, %s, %s: transfer failed: %s\n", round + 1, d.name, who,
                      (*t)->fault->c_str());
          continue;
        }
        std::printf(
            "round %d, %s, %s: 1 GiB in %.2f s, %.0f MiB/s, CPU forwarding client %.2f s, "
            "sshd %.2f s, every byte checked: all arrived in order (%s, load %s)\n",
            round + 1, d.name, who, (*t)->seconds, mib_per_s((*t)->seconds), (*t)->cpu_seconds,
            (*t)->server_cpu_seconds, bench::build_type().c_str(), bench::load_1min().c_str());
      }
      std::fflush(stdout);
      if (ours && !ours->fault) d.ours_s.push_back(ours->seconds);
      if (theirs && !theirs->fault) d.theirs_s.push_back(theirs->seconds);
      if (ours && theirs && !ours->fault && !theirs->fault && ours->seconds > 0) {
        d.ratios.push_back(theirs->seconds / ours->seconds);
        if (ours->cpu_seconds > 0) d.cpu_ratios.push_back(theirs->cpu_seconds / ours->cpu_seconds);
      }
    }
  }
  for (const auto& d : directions) {
    if (d.ratios.empty()) continue;
    std::printf(
        "local tunnel %s, median of %zu rounds: throughput ratio (pallwyn / ssh -N -L, 1 GiB) "
        "%.2f, CPU per byte ratio (ssh / pallwyn) %.2f (aim >= 1.0; %s build, load %s)\n",
        d.name, d.ratios.size(), median(d.ratios), median(d.cpu_ratios), PALLWYN_BUILD_TYPE,
        bench::load_average().c_str());
    bench::row(std::string("tunnel ") + d.name + " 1 GiB, pallwyn vs ssh -N -L", median(d.ours_s),
               median(d.theirs_s), "s", true);
  }
  std::fflush(stdout);
  if (tunnels::stop_tunnel(s.t.app, "up") && tunnels::stop_tunnel(s.t.app, "down"))
    std::printf("local tunnels stopped\n");
  return all_ok;
}

// The process's open descriptors and what each one is ("socket:[123]", a path ...).
std::map<int, std::string> fd_table() {
  std::map<int, std::string> out;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == own) continue;
      char target[512] = {};
      const auto n =
          readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
      out[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
    }
    closedir(d);
  }
  return out;
}
int open_fds() { return static_cast<int>(fd_table().size()); }

// The descriptors open now that were not before, as "fd=what" texts.
std::string new_fds(const std::map<int, std::string>& before) {
  std::string out;
  for (const auto& [fd, what] : fd_table()) {
    const auto it = before.find(fd);
    if (it == before.end() || it->second != what)
      out += (out.empty() ? "" : ", ") + std::to_string(fd) + "=" + what;
  }
  return out;
}

// One SOCKS5 CONNECT to 127.0.0.1:`target`, then 1 MiB out and the same 1 MiB back, every
// byte compared; the fault, or nothing.
std::optional<std::string> socks_round_trip(std::uint16_t socks_port, std::uint16_t target,
                                            int seed) {
  test::Client c(socks_port);
  if (!c.ok()) return std::string("cannot connect to the proxy");
  std::string request = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1};
  request.push_back(static_cast<char>(target >> 8));
  request.push_back(static_cast<char>(target & 0xff));
  // Greeting and request in one write; the proxy reads them in turn.
  if (!c.send(request)) return std::string("cannot send the request");
  if (c.recv_exact(2) != std::string("\x05\x00", 2)) return std::string("no method accepted");
  const std::string reply = c.recv_exact(10);
  if (reply.size() != 10 || reply[1] != 0) return std::string("the CONNECT was refused");
  std::string data(kSocksBytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + seed) >> 2);
  bool sent = false;
  std::thread writer([&] { sent = c.send(data); });
  errno = 0;  // a stream that ends leaves it alone
  const std::string back = c.recv_exact(data.size());
  const int read_errno = errno;
  writer.join();
  if (back == data) return std::nullopt;
  const auto first_difference = [&] {
    std::size_t i = 0;
    while (i < back.size() && back[i] == data[i]) ++i;
    return i;
  };
  if (back.size() == data.size())
    return "content differs at byte " + std::to_string(first_difference());
  std::string fault =
      "got " + std::to_string(back.size()) + " of " + std::to_string(data.size()) + " bytes back (";
  fault += read_errno == EAGAIN || read_errno == EWOULDBLOCK ? std::string("no byte for 30 s")
                                                             : "the stream ended";
  if (first_difference() < back.size())
    fault += ", content differs at byte " + std::to_string(first_difference());
  if (!sent) fault += ", sending failed";
  return fault + ")";
}

struct SocksRun {
  int failures = 0;
  double seconds = 0;
  std::vector<std::string> faults;  // "connection N: what went wrong"
};

SocksRun socks_burst(std::uint16_t socks_port, std::uint16_t target) {
  std::mutex mutex;
  SocksRun run;
  std::vector<std::thread> clients;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kSocksClients; ++i)
    clients.emplace_back([&, i] {
      if (auto fault = socks_round_trip(socks_port, target, i)) {
        std::lock_guard lock(mutex);
        ++run.failures;
        run.faults.push_back("connection " + std::to_string(i + 1) + ": " + *fault);
      }
    });
  for (auto& c : clients) c.join();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return run;
}

void print_faults(const SocksRun& run) {
  constexpr std::size_t kShown = 10;
  for (std::size_t i = 0; i < run.faults.size() && i < kShown; ++i)
    std::printf("  %s\n", run.faults[i].c_str());
  if (run.faults.size() > kShown) std::printf("  ... and %zu more\n", run.faults.size() - kShown);
}

// Runs after the throughput figures are printed: a fault when the dynamic tunnel stops must
// not take them with it.
// False when a connection of either side lost or changed a byte, or a side did not run.
bool socks_figures() {
  auto& s = setup();
  if (!s.ok) return false;
  // The echo peer runs in a process of its own, so that its sockets are not counted as ours.
  const auto echo_port = test::free_loopback_port();
  test::TempDir echo_dir;
  test::BackgroundProcess echo(
      {"/usr/bin/socat",
       "TCP-LISTEN:" + std::to_string(echo_port) + ",bind=127.0.0.1,fork,reuseaddr,backlog=512",
       "PIPE"},
      echo_dir / "socat.log");
  if (!test::wait_for_port(echo_port)) {
    std::printf("socat did not listen\n");
    return false;
  }
  bool all_ok = true;
  std::vector<double> ours, theirs;
  const long sshd_pid = static_cast<long>(s.sshd->pid());
  const auto cpu_note = [](const bench::SidesCpu& cpu) {
    char text[96];
    std::snprintf(text, sizeof text, "CPU client %.2f s, sshd %.2f s", cpu.client_seconds(),
                  cpu.server_seconds());
    return std::string(text);
  };
  const auto ours_round = [&](int round) {
    const auto table_before = fd_table();
    const int fds_before = static_cast<int>(table_before.size());
    const auto port = test::free_loopback_port();
    if (!s.start(s.tunnel("socks", records::TunnelKind::Dynamic, port, std::nullopt))) {
      std::printf("SOCKS round %d, pallwyn: the tunnel did not start\n", round + 1);
      all_ok = false;
      return;
    }
    bench::SidesCpu cpu(runtime_cpu_seconds, sshd_pid);
    cpu.start();
    const auto run = socks_burst(port, echo_port);
    cpu.stop();
    std::fflush(stdout);
    const bool stopped = tunnels::stop_tunnel(s.t.app, "socks");
    test::eventually([&] { return open_fds() <= fds_before; }, 10s);
    const int fds_after = open_fds();
    std::printf(
        "SOCKS round %d, pallwyn: %d connections x 1 MiB echoed in %.2f s, %s, %d failed; "
        "tunnel stopped: %s; open descriptors before %d, after %d (%+d)\n",
        round + 1, kSocksClients, run.seconds, cpu_note(cpu).c_str(), run.failures,
        stopped ? "yes" : "no", fds_before, fds_after, fds_after - fds_before);
    std::fflush(stdout);
    if (fds_after > fds_before) std::printf("  left open: %s\n", new_fds(table_before).c_str());
    print_faults(run);
    all_ok = all_ok && run.failures == 0;
    ours.push_back(run.seconds);
  };
  const auto theirs_round = [&](int round) {
    const auto their_port = test::free_loopback_port();
    OpenSshForward f(s.ssh_argv(), "-D", "127.0.0.1:" + std::to_string(their_port), their_port);
    if (!f.up()) {
      std::printf("ssh -D did not listen\n");
      all_ok = false;
      return;
    }
    const pid_t pid = f.pid();
    bench::SidesCpu cpu([pid] { return process_cpu_seconds(pid); }, sshd_pid);
    cpu.start();
    const auto base = socks_burst(their_port, echo_port);
    cpu.stop();
    std::printf(
        "SOCKS round %d, ssh -N -D: %d connections x 1 MiB echoed in %.2f s, %s, %d failed\n",
        round + 1, kSocksClients, base.seconds, cpu_note(cpu).c_str(), base.failures);
    print_faults(base);
    all_ok = all_ok && base.failures == 0;
    theirs.push_back(base.seconds);
  };
  // Which side goes first alternates.
  for (int round = 0; round < 3; ++round) {
    if (round % 2 == 0) {
      ours_round(round);
      theirs_round(round);
    } else {
      theirs_round(round);
      ours_round(round);
    }
  }
  const double o = median(ours), b = median(theirs);
  std::printf(
      "SOCKS burst, median of %zu rounds: pallwyn %.2f s, ssh -N -D %.2f s; "
      "throughput ratio (pallwyn / ssh -D): %.2f (%s build, load %s)\n",
      ours.size(), o, b, o > 0 ? b / o : 0.0, PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  bench::row("SOCKS 200 x 1 MiB echoed, pallwyn vs ssh -N -D", o, b, "s", true);
  std::printf("SOCKS: every byte of every connection of every round checked: %s\n",
              all_ok ? "all arrived" : "FAULTS above");
  return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N (3), --only=up|down, --side=ours|ssh (one side alone, for a profiler),
  // --no-socks.
  int rounds = 3;
  std::string only, side;
  bool socks = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
    if (a.rfind("--side=", 0) == 0) side = a.substr(7);
    if (a == "--no-socks") socks = false;
  }
  std::printf("%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  bool ok = local_figures(rounds, only, side);
  std::printf("local tunnels: every byte of every round checked: %s\n",
              ok ? "all arrived" : "FAULTS above");
  if (socks && only.empty() && side.empty()) ok = socks_figures() && ok;
  // Any byte lost or changed, ours or the baseline's, fails the run: its figures do not count.
  return ok ? 0 : 1;
}
