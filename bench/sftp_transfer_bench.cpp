// Download and upload of one large file over loopback through our SFTP client, against
// OpenSSH's `sftp` client on the same sshd in the same run (printed as ratios), and the
// listing of a 10,000-entry folder. Our download ends with an fsync of its file before the
// file takes its name; `sftp -b` makes nothing durable, so the download is also compared with
// `sftp -b` followed by an fsync of the file it wrote. Every byte that arrives is compared with
// its source on both sides, outside the timed part; each side's client and server CPU is
// printed beside its time; the turns rotate which side goes first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "app/state.hpp"
#include "files/listing.hpp"
#include "files/session.hpp"
#include "files/transfer.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "hostkey/trust.hpp"
#include "runtime/runtime.hpp"
#include "same_bytes.hpp"
#include "sides_cpu.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 256u * 1024 * 1024;
constexpr int kFolderEntries = 10000;

struct Setup {
  test::TempDir keys;
  test::TempDir work;
  std::unique_ptr<test::Sshd> sshd;
  // Trusts the server's key when asked; runtime sized as the program sizes its own.
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  AppHandle app = t.app;
  bool ok = false;

  Setup() {
    chmod(keys.path().c_str(), 0755);
    fs::permissions(work.path(), fs::perms::all);
    test::make_key(keys / "id");
    test::SshdOptions options;
    options.authorized_keys = {test::read_file(keys / "id.pub")};
    sshd = std::make_unique<test::Sshd>(options);
    {
      std::ofstream big(work / "big.bin", std::ios::binary);
      std::string block(1024 * 1024, '\0');
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 2654435761u >> 24);
      for (std::size_t i = 0; i < kFileBytes / block.size(); ++i)
        big.write(block.data(), static_cast<long>(block.size()));
    }
    fs::create_directory(work / "many");
    for (int i = 0; i < kFolderEntries; ++i)
      std::ofstream(work / "many" / ("entry" + std::to_string(i)));
    fs::create_directory(work / "up");
    fs::permissions(work / "up", fs::perms::all);

    records::ConnectionNode node;
    node.id = "bench";
    node.protocol = records::Protocol::Sftp;
    records::SshConfig c;
    c.host = "127.0.0.1";
    c.port = sshd->port();
    c.username = test::ssh_test_account().user;
    c.auth = {records::SshAuth::PrivateKey{(keys / "id").string(), std::nullopt}};
    node.ssh = c;
    auto task = files::files_connect(app, "bench", node, std::nullopt);
    ok = asio::co_spawn(app->runtime->executor(), std::move(task), asio::use_future)
             .get()
             .has_value();
  }

  std::vector<std::string> sftp_argv() const {
    std::vector<std::string> argv = {"/usr/bin/sftp", "-q", "-b", (work / "batch").string()};
    for (auto& o : test::openssh_batch_options(keys / "id")) argv.push_back(std::move(o));
    argv.insert(argv.end(),
                {"-P", std::to_string(sshd->port()), test::ssh_test_account().user + "@127.0.0.1"});
    return argv;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The client is this process for ours, the reaped `sftp` for the baseline; the server the
// harness's sshd and its session processes.
bench::SidesCpuCounters sides_cpu(benchmark::State& state, bool ours) {
  return {state, ours ? bench::own_cpu_seconds : bench::reaped_children_cpu_seconds,
          static_cast<long>(setup().sshd->pid()), ours};
}

// Every byte of a transfer compared with its source, outside the timed part.
bool arrived_whole(benchmark::State& state, const fs::path& copy) {
  state.PauseTiming();
  const bool same = bench::same_bytes(setup().work / "big.bin", copy);
  std::error_code ec;
  fs::remove(copy, ec);
  state.ResumeTiming();
  if (!same) state.SkipWithError(("not the same bytes: " + copy.string()).c_str());
  return same;
}

template <class T>
T run(asio::awaitable<T> task) {
  return asio::co_spawn(setup().app->runtime->executor(), std::move(task), asio::use_future).get();
}

void BM_PallwynDownload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("connect failed");
  auto cpu = sides_cpu(state, true);
  for (auto _ : state) {
    cpu.start();
    auto r = run(files::download_file(s.app, "bench", (s.work / "big.bin").string(),
                                      (s.work / "down.bin").string(), nullptr, {}));
    cpu.stop();
    if (!r)
      return state.SkipWithError(("download failed: " + display_app_error(r.error())).c_str());
    if (r->bytes != kFileBytes) return state.SkipWithError("download failed: wrong size");
    if (!arrived_whole(state, s.work / "down.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_OpenSshDownload(benchmark::State& state) {
  auto& s = setup();
  test::write_file(s.work / "batch", "get " + (s.work / "big.bin").string() + " " +
                                         (s.work / "down-openssh.bin").string() + "\n");
  auto cpu = sides_cpu(state, false);
  for (auto _ : state) {
    cpu.start();
    const int rc = test::run_program(s.sftp_argv());
    cpu.stop();
    if (rc != 0) return state.SkipWithError("sftp failed");
    if (!arrived_whole(state, s.work / "down-openssh.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// The same, and then the file made durable as our download makes its own before it takes the
// name.
void BM_OpenSshDownloadSynced(benchmark::State& state) {
  auto& s = setup();
  const auto target = s.work / "down-openssh-synced.bin";
  test::write_file(s.work / "batch",
                   "get " + (s.work / "big.bin").string() + " " + target.string() + "\n");
  auto cpu = sides_cpu(state, false);
  for (auto _ : state) {
    cpu.start();
    const int rc = test::run_program(s.sftp_argv());
    cpu.stop();
    if (rc != 0) return state.SkipWithError("sftp failed");
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) return state.SkipWithError("fsync failed");
    ::close(fd);
    if (!arrived_whole(state, target)) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_PallwynUpload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("connect failed");
  auto cpu = sides_cpu(state, true);
  for (auto _ : state) {
    cpu.start();
    auto r = run(files::upload_file(s.app, "bench", (s.work / "big.bin").string(),
                                    (s.work / "up").string(), nullptr, {}));
    cpu.stop();
    if (!r) return state.SkipWithError(("upload failed: " + display_app_error(r.error())).c_str());
    if (!arrived_whole(state, s.work / "up" / "big.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_OpenSshUpload(benchmark::State& state) {
  auto& s = setup();
  test::write_file(s.work / "batch", "put " + (s.work / "big.bin").string() + " " +
                                         (s.work / "up" / "openssh.bin").string() + "\n");
  auto cpu = sides_cpu(state, false);
  for (auto _ : state) {
    cpu.start();
    const int rc = test::run_program(s.sftp_argv());
    cpu.stop();
    if (rc != 0) return state.SkipWithError("sftp failed");
    if (!arrived_whole(state, s.work / "up" / "openssh.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_PallwynList10000(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("connect failed");
  for (auto _ : state) {
    auto session = run(files::find_file_session(s.app, "bench"));
    if (!session) return state.SkipWithError("no session");
    auto l = run(files::read_remote_dir(*session, (s.work / "many").string()));
    if (!l) return state.SkipWithError(("listing failed: " + display_app_error(l.error())).c_str());
    if (l->entries.size() != kFolderEntries) return state.SkipWithError("listing: wrong count");
  }
}

BENCHMARK(BM_PallwynDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenSshDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenSshDownloadSynced)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PallwynUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenSshUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PallwynList10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Turns are noisy on a shared machine (a few hundred ms in two seconds): enough of them that
  // the median tells 1.1 from 1.2.
  const int rounds = bench::take_rounds(argc, argv, 7);
  benchmark::Initialize(&argc, argv);
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(reporter,
                      {"BM_PallwynDownload", "BM_OpenSshDownload", "BM_OpenSshDownloadSynced",
                       "BM_PallwynUpload", "BM_OpenSshUpload", "BM_PallwynList10000"},
                      rounds);
  std::printf("\n%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  // Throughput ratio: their time over ours.
  for (const auto& [what, ours, theirs] :
       {std::tuple{"download", "BM_PallwynDownload", "BM_OpenSshDownload"},
        std::tuple{"download (sftp -b plus fsync)", "BM_PallwynDownload",
                   "BM_OpenSshDownloadSynced"},
        std::tuple{"upload", "BM_PallwynUpload", "BM_OpenSshUpload"}}) {
    if (const auto r = reporter.ratio(theirs, ours)) {
      std::printf("%s throughput ratio (pallwyn / sftp -b, 256 MiB): %.2f (aim >= 1.0)\n", what,
                  *r);
    }
    bench::print_turns(reporter, what, ours, theirs, "sftp -b");
  }
  if (const auto l = reporter.time("BM_PallwynList10000")) {
    std::printf("listing of %d entries: %.0f ms (aim <= 1000)\n", kFolderEntries, *l);
  }
  reporter.row("SFTP download 256 MiB, pallwyn vs sftp -b", "BM_PallwynDownload",
               "BM_OpenSshDownload", "ms", true);
  reporter.row("SFTP download 256 MiB, pallwyn vs sftp -b plus an fsync of its file",
               "BM_PallwynDownload", "BM_OpenSshDownloadSynced", "ms", true);
  reporter.row("SFTP upload 256 MiB, pallwyn vs sftp -b", "BM_PallwynUpload", "BM_OpenSshUpload",
               "ms", true);
  benchmark::Shutdown();
  return 0;
}
