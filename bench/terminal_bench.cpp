// Terminal benchmarks, each against a baseline in the same run:
// - keystroke latency into a local shell while it floods output, against writing to a bare
//   pseudo-terminal with the same program behind it;
// - SSH terminal output throughput, back end alone (cat of a 200 MB file to the channel), against
//   OpenSSH's `ssh -tt host 'stty raw -echo; cat FILE' > /dev/null` on the same server: a
//   terminal needs a pty, so -tt is the like-for-like peer (`ssh -T`, without one, is shown too).
//   CPU time is compared as well: ours is this process's, theirs the ssh client's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "pty/local_terminal.hpp"
#include "pty/pty_process.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"
#include "timing_reporter.hpp"

namespace pallwyn {
namespace {

using Clock = std::chrono::steady_clock;

// Counts output instead of keeping it; wakes a waiter on "closed".
class CountingChannel : public Channel {
 public:
  void send(Json m) override {
    std::lock_guard lock(mutex_);
    if (m["type"] == "data") {
      bytes_ += m["data"].get_ref<const std::string&>().size() / 4 * 3;
      ++messages_;
    } else {
      closed_ = true;
      cv_.notify_all();
    }
  }
  void send_bytes(std::span<const std::uint8_t>) override {}
  std::uint64_t id() const override { return 1; }
  void wait_closed() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return closed_; });
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t bytes_ = 0;
  std::size_t messages_ = 0;
  bool closed_ = false;
};

std::filesystem::path make_dir() {
  char tmpl[] = "/tmp/pallwyn-bench-XXXXXX";
  const char* d = ::mkdtemp(tmpl);
  ::chmod(d, 0755);
  return d;
}

// The flooding program: output never stops, each line it reads goes to the fifo.
std::string flood_script(const std::filesystem::path& fifo) {
  return "-c \"yes flood & exec 3>" + fifo.string() +
         "; while IFS= read -r l; do echo $l >&3; done\"";
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Sends one line per iteration and times until the program has read it.
template <class Send>
void time_keystrokes(benchmark::State& state, int fifo, Send send) {
  std::vector<double> ms;
  char buf[64];
  for (auto _ : state) {
    const auto t0 = Clock::now();
    send();
    std::size_t got = 0;
    while (got < 2) {
      const ssize_t n = ::read(fifo, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    const std::chrono::duration<double> d = Clock::now() - t0;
    state.SetIterationTime(d.count());
    ms.push_back(d.count() * 1000);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}

void BM_LocalShellKeystrokeWhileFlooding(benchmark::State& state) {
  const auto dir = make_dir();
  const auto fifo = dir / "fifo";
  ::mkfifo(fifo.c_str(), 0600);
  auto app_state = std::make_shared<AppState>();
  auto channel = std::make_shared<CountingChannel>();
  auto opened = pty::open_local_shell(app_state, "b", {.program = "sh", .args = flood_script(fifo)},
                                      80, 24, channel);
  if (!opened) {
    state.SkipWithError(error_text(opened.error()).c_str());
    return;
  }
  const int rd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string line = "k\r";
  time_keystrokes(state, rd, [&] {
    terminal::send_terminal_input(*app_state, "b",
                                  TerminalInput{TerminalInput::Data{{line.begin(), line.end()}}});
  });
  terminal::send_terminal_input(*app_state, "b", TerminalInput{TerminalInput::Close{}});
  channel->wait_closed();
  ::close(rd);
  std::filesystem::remove_all(dir);
}

// Baseline: the same program on a bare pseudo-terminal, written directly, output drained by a
// plain thread.
void BM_BarePtyKeystrokeWhileFlooding(benchmark::State& state) {
  const auto dir = make_dir();
  const auto fifo = dir / "fifo";
  ::mkfifo(fifo.c_str(), 0600);
  auto pair = pty::open_pty(24, 80);
  pty::CommandSpec cmd{.program = "sh"};
  cmd.args = {
      "-c", "yes flood & exec 3>" + fifo.string() + "; while IFS= read -r l; do echo $l >&3; done"};
  auto child = pty::spawn_on_pty(cmd, pair->secondary.get());
  pair->secondary.reset();
  std::thread drain([fd = pair->primary.get()] {
    char buf[16384];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  });
  const int rd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  time_keystrokes(state, rd, [&] { (void)!::write(pair->primary.get(), "k\r", 2); });
  (void)child->killer()->kill();
  (void)child->wait();
  drain.join();
  ::close(rd);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_BarePtyKeystrokeWhileFlooding)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalShellKeystrokeWhileFlooding)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// SSH throughput. One server, one 100 MB file, key authentication for both clients.
struct SshSetup {
  SshSetup() {
    dir = make_dir();
    file = dir / "data.bin";
    test::run_program({"/bin/sh", "-c",
                       "head -c 150000000 /dev/urandom | base64 -w 100 > " + file.string() +
                           "; chmod 644 " + file.string()});
    bytes = std::filesystem::file_size(file);
    key = dir / "id";
    test::make_key(key);
    test::SshdOptions opts;
    opts.authorized_keys.push_back(test::read_file(key.string() + ".pub"));
    sshd = std::make_unique<test::Sshd>(opts);
  }
  ~SshSetup() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir, file, key;
  std::uintmax_t bytes = 0;
  std::unique_ptr<test::Sshd> sshd;
};

SshSetup& ssh_setup() {
  static SshSetup s;
  return s;
}

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_SshTerminalCat(benchmark::State& state) {
  auto& s = ssh_setup();
  test::TestApp t;
  records::ConnectionNode node;
  node.id = "bench";
  records::SshConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = s.sshd->port();
  cfg.username = test::ssh_test_account().user;
  records::SshAuth::PrivateKey pk;
  pk.key_path = s.key.string();
  cfg.auth = {pk};
  node.ssh = cfg;
  std::size_t messages = 0;
  const double cpu0 = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    auto channel = std::make_shared<CountingChannel>();
    auto r = t.run(terminal::open_ssh_terminal(t.app, "b", node, std::nullopt, 80, 24, channel));
    if (!r) {
      state.SkipWithError(error_text(r.error()).c_str());
      return;
    }
    const std::string cmd = "stty raw -echo; cat " + s.file.string() + "; exit\r";
    terminal::send_terminal_input(*t.app->state, "b",
                                  TerminalInput{TerminalInput::Data{{cmd.begin(), cmd.end()}}});
    channel->wait_closed();
    messages = channel->messages();
    if (channel->bytes() < s.bytes) state.SkipWithError("output incomplete");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["cpu_s"] =
      (cpu_seconds(RUSAGE_SELF) - cpu0) / static_cast<double>(state.iterations());
}

// The named baseline runs the command without a pseudo-terminal; with `tty` it asks for one
// (-tt) like a terminal does, so the server's terminal layer is in both measurements.
void BM_OpenSshCat(benchmark::State& state, bool tty) {
  auto& s = ssh_setup();
  // Output goes to /dev/null on this side, straight from ssh.
  const std::string remote = (tty ? "stty raw -echo; cat " : "cat ") + s.file.string();
  const std::string cmd = std::string("/usr/bin/ssh ") + (tty ? "-tt" : "-T") +
                          " -o BatchMode=yes -o StrictHostKeyChecking=no"
                          " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i " +
                          s.key.string() + " -p " + std::to_string(s.sshd->port()) + " " +
                          test::ssh_test_account().user + "@127.0.0.1 '" + remote + "' > /dev/null";
  const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) test::run_program({"/bin/sh", "-c", cmd});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  // The shell and the ssh client it ran (sshd's processes are not reaped here).
  state.counters["cpu_s"] =
      (cpu_seconds(RUSAGE_CHILDREN) - cpu0) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(BM_OpenSshCat, no_pty, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSshCat, pty, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SshTerminalCat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pallwyn

int main(int argc, char** argv) {
  using namespace pallwyn;
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  pallwyn::bench::run_in_turns(
      argc, argv, reporter,
      {"BM_BarePtyKeystrokeWhileFlooding", "BM_LocalShellKeystrokeWhileFlooding",
       "BM_OpenSshCat/no_pty", "BM_OpenSshCat/pty", "BM_SshTerminalCat"});
  std::printf("\n%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  if (const auto r = reporter.ratio("BM_OpenSshCat/pty", "BM_SshTerminalCat")) {
    std::printf("terminal output, back end (200 MB): %.2f x ssh -tt throughput (aim >= 1.0)\n", *r);
  }
  if (const auto r = reporter.ratio("BM_OpenSshCat/no_pty", "BM_SshTerminalCat")) {
    std::printf("  against ssh -T, no pty on the server: %.2f\n", *r);
  }
  if (const auto r = reporter.counter_ratio("BM_SshTerminalCat", "BM_OpenSshCat/pty", "cpu_s")) {
    std::printf("  CPU: %.2f x ssh -tt's (aim <= 1.5)\n", *r);
  }
  if (const auto p = reporter.counter("BM_LocalShellKeystrokeWhileFlooding", "p99_ms")) {
    std::printf("keystroke under flood: p99 %.2f ms (aim <= 2)\n", *p);
  }
  reporter.row("SSH terminal output 200 MB, back end vs ssh -tt", "BM_SshTerminalCat",
               "BM_OpenSshCat/pty", "ms", true);
  benchmark::Shutdown();
  return 0;
}
