// A 1,024-port check of 127.0.0.1 against `nmap -sT -p1-1024` on the same address in the same
// run (a full connect per port, as ours). Every result is checked to be open or closed.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <memory>

#include "app/state.hpp"
#include "runtime/runtime.hpp"
#include "timing_reporter.hpp"
#include "tools/child_output.hpp"
#include "tools/port_check.hpp"

namespace {

using namespace pallwyn;

void BM_PortCheck1024(benchmark::State& st) {
  runtime::Runtime rt;
  AppState state;
  std::vector<std::uint16_t> ports;
  for (std::uint16_t p = 1; p <= 1024; ++p) ports.push_back(p);
  for (auto _ : st) {
    auto r = asio::co_spawn(rt.executor(),
                            tools::port_check(state, rt.blocking_executor(),
                                              {"bench", "127.0.0.1", ports, 2000, nullptr}),
                            asio::use_future)
                 .get();
    if (!r || r->size() != 1024) {
      st.SkipWithError("the check did not answer every port");
      break;
    }
    for (const auto& p : *r) {
      if (p["status"] != "open" && p["status"] != "closed") {
        st.SkipWithError("a loopback port neither open nor closed");
        break;
      }
    }
  }
  rt.shutdown();
}

void BM_NmapConnectScan1024(benchmark::State& st) {
  for (auto _ : st) {
    auto out = tools::run_for_output(
        {"nmap", {"-sT", "-n", "-Pn", "-p1-1024", "127.0.0.1"}, {{"LC_ALL", "C"}}});
    if (!out || out->find("Nmap done") == std::string::npos) {
      st.SkipWithError("nmap did not run");
      break;
    }
  }
}

BENCHMARK(BM_PortCheck1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NmapConnectScan1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(argc, argv, reporter, {"BM_PortCheck1024", "BM_NmapConnectScan1024"});
  std::printf("\n%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  const auto r = reporter.ratio("BM_PortCheck1024", "BM_NmapConnectScan1024");
  if (r)
    std::printf("1,024-port check / nmap -sT (aim <= 1.5): %.3f\n", *r);
  else
    std::printf("1,024-port check / nmap -sT: n/a\n");
  reporter.row("1,024-port check vs nmap -sT", "BM_PortCheck1024", "BM_NmapConnectScan1024");
  benchmark::Shutdown();
  return 0;
}
