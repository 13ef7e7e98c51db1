#pragma once
// Console output plus each benchmark's real time per iteration, kept by function name so a
// benchmark can print its ratios against a baseline at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pallwyn::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (!r.error_occurred) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::optional<double> time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second <= 0) return std::nullopt;
    return it->second;
  }

  // ours / base, when both ran.
  std::optional<double> ratio(const std::string& ours, const std::string& base) const {
    const auto a = time(ours), b = time(base);
    if (!a || !b) return std::nullopt;
    return *a / *b;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace pallwyn::bench
