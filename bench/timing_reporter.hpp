#pragma once
// Console output plus each benchmark's real time per iteration, kept by function name so a
// benchmark can print its ratios against a baseline at the end; and `run_in_turns`, which runs
// the benchmarks that compare with a standard tool in turns (A B A B), each figure the median
// of its turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_row.hpp"

namespace pallwyn::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  // The machine's description once, not before every turn.
  bool ReportContext(const Context& context) override {
    if (context_shown_) return true;
    context_shown_ = true;
    return ConsoleReporter::ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      // By function name, and with its argument ("BM_OpenSshCat/pty") when it has one.
      auto name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      if (r.run_type == Run::RT_Aggregate) continue;  // the medians are taken here
      const std::string keys[] = {r.run_name.function_name, name};
      for (const auto& key : keys) {
        if (&key == &keys[1] && key == keys[0]) break;
        times_[key].push_back(r.GetAdjustedRealTime());
        for (const auto& [counter, value] : r.counters)
          counters_[key][counter].push_back(value.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::optional<double> counter(const std::string& name, const std::string& counter) const {
    const auto it = counters_.find(name);
    if (it == counters_.end()) return std::nullopt;
    const auto c = it->second.find(counter);
    if (c == it->second.end()) return std::nullopt;
    return median(c->second);
  }

  // A counter of `ours` over the same counter of `base`.
  std::optional<double> counter_ratio(const std::string& ours, const std::string& base,
                                      const std::string& name) const {
    const auto a = counter(ours, name), b = counter(base, name);
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  }

  std::optional<double> time(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return std::nullopt;
    const double m = median(it->second);
    if (m <= 0) return std::nullopt;
    return m;
  }

  // A BENCH row (bench_row.hpp) of two benchmarks' times, when both ran.
  void row(const std::string& figure, const std::string& ours, const std::string& base,
           const std::string& unit = "ms", bool base_over_ours = false) const {
    const auto a = time(ours), b = time(base);
    if (a && b) bench::row(figure, *a, *b, unit, base_over_ours);
  }

  // Every turn's time of `name`, in the order they ran.
  std::vector<double> times(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? std::vector<double>{} : it->second;
  }

  // How many turns of `name` ran.
  std::size_t turns(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second.size();
  }

  // ours / base, when both ran.
  std::optional<double> ratio(const std::string& ours, const std::string& base) const {
    const auto a = time(ours), b = time(base);
    if (!a || !b) return std::nullopt;
    return *a / *b;
  }

 private:
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  bool context_shown_ = false;
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
};

// Rounds for `run_in_turns`: "--rounds=N" (taken out of argv, before benchmark::Initialize),
// else PALLWYN_BENCH_ROUNDS, else `fallback`.
inline int take_rounds(int& argc, char** argv, int fallback = 3) {
  int rounds = fallback;
  if (const char* n = std::getenv("PALLWYN_BENCH_ROUNDS"); n && std::atoi(n) > 0)
    rounds = std::atoi(n);
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0 && std::atoi(argv[i] + 9) > 0)
      rounds = std::atoi(argv[i] + 9);
    else
      argv[out++] = argv[i];
  }
  argc = out;
  return rounds;
}

// Every benchmark of `names` once, then again, `rounds` times: a load that changes meanwhile
// hits ours and the baseline alike. Each turn starts one further along the list, so neither
// side always runs first (on a warm cache, a quiet moment). The reporter's figures are the
// medians of the turns. With --benchmark_filter given, just what it selects, once.
inline void run_in_turns(TimingReporter& reporter, std::initializer_list<const char*> names,
                         int rounds) {
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (!filter.empty() && filter != "." && filter != "all") {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return;
  }
  for (int round = 0; round < rounds; ++round) {
    std::printf("-- turn %d of %d, load %s\n", round + 1, rounds, load_1min().c_str());
    std::fflush(stdout);
    const std::vector<const char*> list(names);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const char* name = list[(i + static_cast<std::size_t>(round)) % list.size()];
      benchmark::RunSpecifiedBenchmarks(&reporter, std::string("^") + name + "(/|$)");
    }
  }
}

// A bench's start: its rounds taken out of argv, the library set up with the rest, and `names`
// run in turns.
inline void run_in_turns(int& argc, char** argv, TimingReporter& reporter,
                         std::initializer_list<const char*> names) {
  const int rounds = take_rounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  run_in_turns(reporter, names, rounds);
}

// Each side's range over the turns, and the ratio (their time over ours) within each turn and
// its median: ours and theirs ran back to back there, so a load that changes between turns
// moves both.
inline void print_turns(const TimingReporter& reporter, const char* what, const char* ours,
                        const char* theirs, const char* baseline) {
  const auto a = reporter.times(ours), b = reporter.times(theirs);
  if (a.empty() || b.empty()) return;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] > 0) ratios.push_back(b[i] / a[i]);
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const auto [a_min, a_max] = std::minmax_element(a.begin(), a.end());
  const auto [b_min, b_max] = std::minmax_element(b.begin(), b.end());
  std::printf("  %s: ours %.0f-%.0f ms, %s %.0f-%.0f ms over %zu turns; ratio by turn", what,
              *a_min, *a_max, baseline, *b_min, *b_max, std::min(a.size(), b.size()));
  for (const double r : ratios) std::printf(" %.2f", r);
  const std::size_t n = ratios.size();
  std::printf(" (median %.2f)\n", n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2);
}

// "1.23 0.98 0.75" from /proc/loadavg: the machine is shared, figures go with its load.
inline std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f) return "unknown";
  char buf[64] = {};
  const auto n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string text(buf, n);
  int fields = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && ++fields == 3) return text.substr(0, i);
  }
  return text;
}

}  // namespace pallwyn::bench
