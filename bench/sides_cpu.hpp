#pragma once
// CPU seconds of both sides of a transfer, beside its time: the client (this process, a reaped
// child such as `sftp` or `curl`, or a process still running such as `ssh -N`) and the server
// (a process the bench or the harness started, with its session processes).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "process_cpu.hpp"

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

class SidesCpu {
 public:
  // `client`: its CPU seconds so far; `server_pid`: the server's first process.
  SidesCpu(std::function<double()> client, long server_pid)
      : client_(std::move(client)), server_pid_(server_pid) {}

  void start() {
    client_before_ = client_();
    server_before_ = tree_snapshot(server_pid_);
  }
  void stop() {
    client_used_ += std::max(0.0, client_() - client_before_);
    server_used_ += tree_cpu_between(server_before_, settled_server());
  }
  // Seconds used between every start() and its stop().
  double client_seconds() const { return client_used_; }
  double server_seconds() const { return server_used_; }

 private:
  // The server's tree once the processes it started for this transfer (a session per
  // connection) have ended and been reaped, so that their time is in their parent's and not
  // carried into the next transfer's; at most two seconds.
  TreeSnapshot settled_server() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      auto now = tree_snapshot(server_pid_);
      const bool settled = std::ranges::all_of(
          now, [&](const auto& entry) { return server_before_.contains(entry.first); });
      if (settled || std::chrono::steady_clock::now() >= deadline) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::function<double()> client_;
  long server_pid_;
  double client_before_ = 0, client_used_ = 0, server_used_ = 0;
  TreeSnapshot server_before_;
};

// The same, put into a benchmark's counters per iteration ("client_cpu_ms", "server_cpu_ms")
// when it ends.
class SidesCpuCounters : public SidesCpu {
 public:
  SidesCpuCounters(benchmark::State& state, std::function<double()> client, long server_pid)
      : SidesCpu(std::move(client), server_pid), state_(state) {}
  // The wait for the server's processes to end is not the transfer's time.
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
