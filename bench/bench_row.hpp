#pragma once
// One machine-readable line per figure, which scripts/run-bench collects from every benchmark
// into the table it prints at the end (format in bench/README.md):
//   BENCH<TAB>figure<TAB>ours<TAB>baseline<TAB>ratio<TAB>build<TAB>load
// `ours` and `baseline` carry their unit ("12.3 ms"); `ratio` says which way it reads
// ("0.92 ours/base"). The load is the 1-minute load average when the figure was taken.
#include <cstdio>
#include <string>

namespace pallwyn::bench {

// "RelWithDebInfo optimised": what the figure was built as.
inline std::string build_type() {
#ifdef PALLWYN_BUILD_TYPE
  std::string t = PALLWYN_BUILD_TYPE;
#else
  std::string t;
#endif
  if (t.empty()) t = "unknown";
#ifdef __OPTIMIZE__
  return t + " optimised";
#else
  return t + " unoptimised";
#endif
}

// The 1-minute load average, as `uptime` shows it first.
inline std::string load_1min() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  char buf[32] = {};
  const int n = std::fscanf(f, "%31s", buf);
  std::fclose(f);
  return n == 1 ? std::string(buf) : std::string("unknown");
}

inline std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// `ours` and `base` in `unit`; the ratio printed as ours / base, or base / ours when
// `base_over_ours` (so that, say, a rate and a time both read "higher is ours ahead").
inline void row(const std::string& figure, double ours, double base, const std::string& unit,
                bool base_over_ours = false) {
  std::string ratio = "-";
  if (base_over_ours ? ours > 0 : base > 0)
    ratio = fmt("%.2f", base_over_ours ? base / ours : ours / base) +
            (base_over_ours ? " base/ours" : " ours/base");
  std::printf("BENCH\t%s\t%s %s\t%s %s\t%s\t%s\t%s\n", figure.c_str(), fmt("%.4g", ours).c_str(),
              unit.c_str(), fmt("%.4g", base).c_str(), unit.c_str(), ratio.c_str(),
              build_type().c_str(), load_1min().c_str());
  std::fflush(stdout);
}

// A figure with no baseline of its own.
inline void row_alone(const std::string& figure, double ours, const std::string& unit) {
  std::printf("BENCH\t%s\t%s %s\t-\t-\t%s\t%s\n", figure.c_str(), fmt("%.4g", ours).c_str(),
              unit.c_str(), build_type().c_str(), load_1min().c_str());
  std::fflush(stdout);
}

}  // namespace pallwyn::bench
