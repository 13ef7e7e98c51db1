#pragma once
// This process's own memory figures, for benchmarks that measure what one run of work grows it by.
#include <cstring>
#include <fstream>
#include <string>

namespace pallwyn::bench {

// "VmRSS:" or "VmHWM:" of this process, in MiB; -1 when the kernel does not give it.
inline double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024.0;
  }
  return -1;
}

// This process's proportional set size in MiB (shared pages split among their users); -1 when
// the kernel does not give it.
inline double pss_mib() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
  }
  return -1;
}

// Sets VmHWM back to the current VmRSS; false where the kernel refuses.
inline bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

}  // namespace pallwyn::bench
