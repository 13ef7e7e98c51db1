// Connect, authenticate and run `true` on one sshd on loopback: our chain against OpenSSH's
// own client (`ssh -o BatchMode=yes host true`, process start included), printed as a ratio.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <memory>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "runtime/runtime.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;

struct Setup {
  test::TempDir keys;
  std::unique_ptr<test::Sshd> sshd;
  // Trusts the server's key when asked; runtime sized as the program sizes its own.
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  AppHandle app = t.app;
  records::ConnectionNode node;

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
};

Setup& setup() {
  static Setup s;
  return s;
}

asio::awaitable<bool> connect_and_true(AppHandle app, records::ConnectionNode node) {
  auto conn = co_await connect::connect_ssh_chain(app, node, std::nullopt);
  if (!conn) co_return false;
  auto channel = co_await ssh::SshChannel::open_session(*conn);
  bool ok = false;
  if (channel) ok = (co_await (*channel)->request_exec("true")).has_value();
  if (ok) {
    std::uint8_t buf[256];
    while (true) {
      auto n = co_await (*channel)->read_some(buf);
      if (!n || *n == 0) break;
    }
  }
  co_await ssh::ssh_disconnect(*conn);
  co_return ok;
}

void BM_PallwynConnect(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto task = connect_and_true(s.app, s.node);
    if (!asio::co_spawn(s.app->runtime->executor(), std::move(task), asio::use_future).get()) {
      state.SkipWithError("connect failed");
      break;
    }
  }
}

void BM_OpenSshConnect(benchmark::State& state) {
  auto& s = setup();
  std::vector<std::string> argv = {"/usr/bin/ssh"};
  for (auto& o : test::openssh_batch_options(s.keys / "id")) argv.push_back(std::move(o));
  argv.insert(argv.end(), {"-p", std::to_string(s.sshd->port()),
                           test::ssh_test_account().user + "@127.0.0.1", "true"});
  for (auto _ : state) {
    if (test::run_program(argv) != 0) {
      state.SkipWithError("ssh failed");
      break;
    }
  }
}

BENCHMARK(BM_PallwynConnect)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_OpenSshConnect)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::take_rounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(reporter, {"BM_PallwynConnect", "BM_OpenSshConnect"}, rounds);
  if (const auto r = reporter.ratio("BM_PallwynConnect", "BM_OpenSshConnect")) {
    std::printf("connect+auth+true ratio (pallwyn / ssh): %.2f (aim <= 1.2)\n", *r);
  }
  reporter.row("SSH connect+auth+true, pallwyn vs ssh", "BM_PallwynConnect", "BM_OpenSshConnect");
  benchmark::Shutdown();
  return 0;
}
