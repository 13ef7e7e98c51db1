#pragma once
// CPU time of a program with everything it started (a window's web processes, say), read from
// /proc, for benchmarks that compare what a picture or a byte costs against a standard tool.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pallwyn::bench {

// One process of the tree: its parent and the CPU seconds it and its reaped children used.
struct TreeProc {
  long parent = 0;
  double seconds = 0;
};
// By pid and start time, so that a reused pid is another process.
using TreeSnapshot = std::map<std::pair<long, unsigned long long>, TreeProc>;

// Every process `is_root(pid, its /proc folder)` names, and all their descendants.
template <class IsRoot>
TreeSnapshot tree_snapshot_if(IsRoot is_root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  struct Proc {
    long parent = 0;
    unsigned long long start = 0;
    double seconds = 0;
    bool root = false;
  };
  std::map<long, Proc> procs;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // After the command's closing parenthesis: state (3rd) ppid ... utime (14th) stime cutime
    // cstime (17th) ... starttime (22nd).
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; rest >> s && f.size() < 20;) f.push_back(s);
    if (f.size() < 20) continue;
    Proc p;
    p.parent = std::stol(f[1]);
    // A child's time moves into its parent's cutime/cstime when reaped: counting those keeps
    // the sum whole when a helper process ends within the tree.
    p.seconds = (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick;
    p.start = std::stoull(f[19]);
    p.root = is_root(std::stol(name), entry.path());
    procs[std::stol(name)] = p;
  }
  TreeSnapshot out;
  for (const auto& [pid, p] : procs) {
    // In the tree when it, or a process above it, runs `exe`.
    for (long at = pid, hops = 0; at > 1 && hops < 64; ++hops) {
      auto it = procs.find(at);
      if (it == procs.end()) break;
      if (it->second.root) {
        out[{pid, p.start}] = {p.parent, p.seconds};
        break;
      }
      at = it->second.parent;
    }
  }
  return out;
}

// Every process running `exe` and all their descendants.
inline TreeSnapshot tree_snapshot(const std::filesystem::path& exe) {
  std::error_code ec;
  const auto want = std::filesystem::weakly_canonical(exe, ec);
  return tree_snapshot_if([&](long, const std::filesystem::path& proc) {
    std::error_code rc;
    return std::filesystem::read_symlink(proc / "exe", rc) == want;
  });
}

// Process `root` and all its descendants (a server the harness started, not another's).
inline TreeSnapshot tree_snapshot(long root) {
  return tree_snapshot_if([root](long pid, const std::filesystem::path&) { return pid == root; });
}

// CPU seconds the tree used between two snapshots, never negative: per process, what it used
// since `before` (all of it when it is new); a process that ended in between counts nothing,
// and what it had used before is taken back from its parent, whose cutime now holds it.
inline double tree_cpu_between(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::map<long, double> taken_back;  // parent pid -> seconds of its ended children before
  for (const auto& [key, p] : before)
    if (!after.contains(key)) taken_back[p.parent] += p.seconds;
  double total = 0;
  for (const auto& [key, p] : after) {
    const auto was = before.find(key);
    double used = was == before.end() ? p.seconds : p.seconds - was->second.seconds;
    if (was != before.end())
      if (auto t = taken_back.find(key.first); t != taken_back.end()) used -= t->second;
    total += std::max(0.0, used);
  }
  return total;
}

// CPU seconds one process has used so far (its reaped children too); 0 once it is gone.
inline double process_seconds(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; rest >> s && f.size() < 15;) f.push_back(s);
  if (f.size() < 15) return 0;
  return (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds the tree of `exe` used since this was made.
class TreeCpu {
 public:
  explicit TreeCpu(std::filesystem::path exe) : exe_(std::move(exe)), start_(tree_snapshot(exe_)) {}
  double seconds() const { return tree_cpu_between(start_, tree_snapshot(exe_)); }

 private:
  std::filesystem::path exe_;
  TreeSnapshot start_;
};

}  // namespace pallwyn::bench
