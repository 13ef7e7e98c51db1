#pragma once
// Figures of the window's page shared by the benchmarks that drive it: the memory of the web
// processes a benchmark started, and percentiles of a run's timings.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace pallwyn::bench {

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// VmRSS in MiB of the web processes this bench started (its descendants): other programs on
// the machine may run the same build.
inline double web_process_mib() {
  namespace fs = std::filesystem;
  std::map<long, long> parent;
  std::map<long, std::string> comm;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
      continue;
    const long pid = std::stol(name);
    comm[pid] = stat.substr(open + 1, close - open - 1);
    parent[pid] = std::atol(stat.c_str() + close + 4);  // after ") S "
  }
  const long self = static_cast<long>(::getpid());
  double total = 0;
  for (const auto& [pid, name] : comm) {
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    long p = pid;
    for (int guard = 0; p > 1 && p != self && guard < 64; ++guard) p = parent[p];
    if (p != self) continue;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) total += std::stod(line.substr(6)) / 1024.0;
  }
  return total;
}

}  // namespace pallwyn::bench
