// One Linux health sample of this machine through one sshd on loopback: ours over the kept
// connection against OpenSSH's client running the same command line, on a fresh connection
// each time and over a ControlMaster connection, printed as ratios.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <memory>

#include "app/state.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "health/sampler.hpp"
#include "health/unix_sample.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;

struct Setup {
  test::TempDir keys;
  std::unique_ptr<test::Sshd> sshd;
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  records::ConnectionNode node;
  std::string command = health::unix_health_command();

  Setup() {
    chmod(keys.path().c_str(), 0755);
    test::make_key(keys / "id");
    test::SshdOptions options;
    options.authorized_keys = {test::read_file(keys / "id.pub")};
    sshd = std::make_unique<test::Sshd>(options);
    node.id = "bench";
    records::SshConfig c;
    c.host = "127.0.0.1";
    c.port = sshd->port();
    c.username = test::ssh_test_account().user;
    c.auth = {records::SshAuth::PrivateKey{(keys / "id").string(), std::nullopt}};
    node.ssh = c;
  }

  std::vector<std::string> ssh_argv(const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {"/usr/bin/ssh"};
    for (auto& o : test::openssh_batch_options(keys / "id")) argv.push_back(std::move(o));
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(),
                {"-p", std::to_string(sshd->port()), test::ssh_test_account().user + "@127.0.0.1"});
    return argv;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool sample_once(Setup& s) {
  auto task = health::health_sample(s.t.app, "bench", s.node, std::nullopt);
  auto r = asio::co_spawn(s.t.app->runtime->executor(), std::move(task), asio::use_future).get();
  return r.has_value();
}

void BM_PallwynKeptSample(benchmark::State& state) {
  auto& s = setup();
  if (!sample_once(s)) {  // connects and decides the system once, as the pane's first sample
    state.SkipWithError("sample failed");
    return;
  }
  for (auto _ : state) {
    if (!sample_once(s)) {
      state.SkipWithError("sample failed");
      break;
    }
  }
}

void run_ssh(benchmark::State& state, std::vector<std::string> argv, const std::string& command) {
  argv.push_back(command);
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (test::run_program(argv, &out) != 0 || out.find("@@end") == std::string::npos) {
      state.SkipWithError("ssh failed");
      break;
    }
  }
}

void BM_OpenSshFresh(benchmark::State& state) {
  auto& s = setup();
  run_ssh(state, s.ssh_argv({}), s.command);
}

void BM_OpenSshControlMaster(benchmark::State& state) {
  auto& s = setup();
  const auto path = (s.keys / "cm").string();
  const std::vector<std::string> master = {"-o", "ControlMaster=auto", "-o", "ControlPath=" + path,
                                           "-o", "ControlPersist=120"};
  std::vector<std::string> warm = s.ssh_argv(master);
  warm.push_back("true");
  test::run_program(warm);  // the master is up before timing starts
  run_ssh(state, s.ssh_argv(master), s.command);
  std::vector<std::string> stop = s.ssh_argv({"-o", "ControlPath=" + path, "-O", "exit"});
  test::run_program(stop);
}

BENCHMARK(BM_PallwynKeptSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_OpenSshFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_OpenSshControlMaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(argc, argv, reporter,
                      {"BM_PallwynKeptSample", "BM_OpenSshFresh", "BM_OpenSshControlMaster"});
  // Below 1: ours is faster.
  if (const auto r = reporter.ratio("BM_PallwynKeptSample", "BM_OpenSshFresh")) {
    std::printf("health sample ratio (pallwyn kept / ssh fresh): %.2f\n", *r);
  }
  if (const auto r = reporter.ratio("BM_PallwynKeptSample", "BM_OpenSshControlMaster")) {
    std::printf("health sample ratio (pallwyn kept / ssh ControlMaster): %.2f (aim <= 1.0)\n", *r);
  }
  reporter.row("health sample, pallwyn kept vs ssh fresh", "BM_PallwynKeptSample",
               "BM_OpenSshFresh");
  reporter.row("health sample, pallwyn kept vs ssh ControlMaster", "BM_PallwynKeptSample",
               "BM_OpenSshControlMaster");
  benchmark::Shutdown();
  return 0;
}
