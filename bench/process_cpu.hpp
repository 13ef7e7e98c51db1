#pragma once
// CPU time of a program with everything it started (a window's web processes, say), read from
// /proc, for benchmarks that compare what a picture or a byte costs against a standard tool.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pallwyn::bench {

// User + system seconds used so far by every process running `exe` and all their descendants
// (processes that ended are not counted: read it before and after, while they run).
inline double tree_cpu_seconds(const std::filesystem::path& exe) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path want = fs::weakly_canonical(exe, ec);
  struct Proc {
    long parent = 0;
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
    // Fields after the command's closing parenthesis: state ppid ... utime (14th) stime (15th).
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; rest >> s && f.size() < 13;) f.push_back(s);
    if (f.size() < 13) continue;
    Proc p;
    p.parent = std::stol(f[1]);
    p.seconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
    p.root = fs::read_symlink(entry.path() / "exe", ec) == want;
    procs[std::stol(name)] = p;
  }
  double total = 0;
  for (const auto& [pid, p] : procs) {
    // Counted when it, or a process above it, runs `exe`.
    for (long at = pid, hops = 0; at > 1 && hops < 64; ++hops) {
      auto it = procs.find(at);
      if (it == procs.end()) break;
      if (it->second.root) {
        total += p.seconds;
        break;
      }
      at = it->second.parent;
    }
  }
  return total;
}

}  // namespace pallwyn::bench
