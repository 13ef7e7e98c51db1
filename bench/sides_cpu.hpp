#pragma once
// CPU seconds of both sides of a transfer, beside its time: the client (this process, a reaped
// child such as `sftp` or `curl`, or a process still running such as `ssh -N`) and the server
// (a process the bench or the harness started, with its session processes). The server's
// processes are sampled while the transfer runs rather than read from their parent's reaped
// children's time: sshd's and vsftpd's session processes do not all end waited for.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pallwyn::bench {

// CPU seconds of this process so far.
inline double own_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's reaped children so far: a client run to its end.
inline double reaped_children_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Each process of `root`'s tree (found through /proc/<pid>/task/<tid>/children), by pid and
// start time, with the CPU seconds it used itself (its reaped children's not: a process that
// does not wait for its children, or ends unwaited, leaves no trace of them there).
inline std::map<std::pair<long, unsigned long long>, double> own_cpu_of_tree(long root) {
  std::map<std::pair<long, unsigned long long>, double> out;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::vector<long> todo = {root};
  while (!todo.empty() && out.size() < 4096) {
    const long pid = todo.back();
    todo.pop_back();
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat_file(dir + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; rest >> x && f.size() < 20;) f.push_back(x);
    if (f.size() < 20) continue;
    out[{pid, std::stoull(f[19])}] = (std::stod(f[11]) + std::stod(f[12])) / tick;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(dir + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (long child = 0; children >> child;) todo.push_back(child);
    }
  }
  return out;
}

class SidesCpu {
 public:
  // `client`: its CPU seconds so far; `server_pid`: the server's first process;
  // `client_is_this_process`: the client's figure holds this process's threads, the sampler
  // among them, whose own time is taken back out.
  SidesCpu(std::function<double()> client, long server_pid, bool client_is_this_process = false)
      : client_(std::move(client)),
        server_pid_(server_pid),
        client_is_this_process_(client_is_this_process) {}
  SidesCpu(const SidesCpu&) = delete;
  SidesCpu& operator=(const SidesCpu&) = delete;
  ~SidesCpu() { end_sampling(); }

  // The server's processes are sampled every 10 ms until stop(): one that a transfer starts and
  // that ends before stop() (a session per connection) counts up to its last sample.
  void start() {
    end_sampling();
    client_before_ = client_();
    before_ = own_cpu_of_tree(server_pid_);
    seen_ = before_;
    sampler_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        note(own_cpu_of_tree(server_pid_));
      }
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      sampler_seconds_ = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    });
  }
  void stop() {
    end_sampling();
    note(own_cpu_of_tree(server_pid_));
    double client = client_() - client_before_;
    if (client_is_this_process_) client -= sampler_seconds_;
    client_used_ += std::max(0.0, client);
    for (const auto& [key, seconds] : seen_) {
      const auto was = before_.find(key);
      server_used_ += std::max(0.0, seconds - (was == before_.end() ? 0.0 : was->second));
    }
  }
  // Seconds used between every start() and its stop().
  double client_seconds() const { return client_used_; }
  double server_seconds() const { return server_used_; }

 private:
  void note(const std::map<std::pair<long, unsigned long long>, double>& now) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, seconds] : now) seen_[key] = std::max(seen_[key], seconds);
  }
  void end_sampling() {
    if (!sampler_.joinable()) return;
    sampler_.request_stop();
    sampler_.join();
  }

  std::function<double()> client_;
  long server_pid_;
  bool client_is_this_process_;
  double client_before_ = 0, client_used_ = 0, server_used_ = 0, sampler_seconds_ = 0;
  std::map<std::pair<long, unsigned long long>, double> before_, seen_;
  std::mutex mutex_;
  std::jthread sampler_;
};

// The same, put into a benchmark's counters per iteration ("client_cpu_ms", "server_cpu_ms")
// when it ends.
class SidesCpuCounters : public SidesCpu {
 public:
  SidesCpuCounters(benchmark::State& state, std::function<double()> client, long server_pid,
                   bool client_is_this_process = false)
      : SidesCpu(std::move(client), server_pid, client_is_this_process), state_(state) {}
  // Ending the sampler is not the transfer's time.
  void stop() {
    state_.PauseTiming();
    SidesCpu::stop();
    state_.ResumeTiming();
  }
  SidesCpuCounters(const SidesCpuCounters&) = delete;
  SidesCpuCounters& operator=(const SidesCpuCounters&) = delete;
  ~SidesCpuCounters() {
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    state_.counters["client_cpu_ms"] = client_seconds() * 1000 / n;
    state_.counters["server_cpu_ms"] = server_seconds() * 1000 / n;
  }

 private:
  benchmark::State& state_;
};

}  // namespace pallwyn::bench
