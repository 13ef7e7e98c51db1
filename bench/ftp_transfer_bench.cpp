// Download and upload of one 256 MiB file over plain FTP on loopback through our FTP client,
// against curl's FTP client on the same vsftpd in the same run (printed as ratios). Our
// download ends with an fsync of its file; curl's does not, so it is also compared with curl
// followed by an fsync. Every byte that arrives is compared with its source on both sides,
// outside the timed part; each side's client and server CPU is printed beside its time; the
// turns rotate which side goes first.
//
// The server is started here rather than through the tests' harness, which the benchmarks
// do not link for this module: vsftpd with anonymous logins, chrooted into a temporary folder
// when run as root, as the launching user otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "files/ftp_transfer.hpp"
#include "ftp/session.hpp"
#include "runtime/runtime.hpp"
#include "same_bytes.hpp"
#include "sides_cpu.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 256u * 1024 * 1024;

std::uint16_t free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

int run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Setup {
  fs::path dir;
  fs::path root;
  fs::path writable;    // on this machine
  std::string ftp_dir;  // the same folder on the server
  std::uint16_t port = 0;
  pid_t pid = -1;
  std::unique_ptr<runtime::Runtime> rt;
  std::shared_ptr<ftp::FtpSession> session;
  bool ok = false;

  Setup() {
    char tmpl[] = "/tmp/pallwyn-ftp-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    root = dir / "root";
    fs::create_directories(root);
    fs::create_directories(dir / "empty");
    const bool privileged = geteuid() == 0;
    const auto open_dir = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    for (const auto& p : {dir, root, dir / "empty"}) fs::permissions(p, open_dir);
    if (privileged) {
      const passwd* ftp_account = getpwnam("ftp");
      if (!ftp_account) {
        std::fprintf(stderr, "the account \"ftp\" is missing (package vsftpd)\n");
        return;
      }
      writable = root / "pub";
      fs::create_directories(writable);
      if (chown(writable.c_str(), ftp_account->pw_uid, ftp_account->pw_gid) != 0) return;
      ftp_dir = "/pub";
    } else {
      writable = root;
      ftp_dir = root.string();
    }
    {
      std::ofstream big(writable / "big.bin", std::ios::binary);
      std::string block(1024 * 1024, '\0');
      for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 2654435761u >> 24);
      }
      for (std::size_t i = 0; i < kFileBytes / block.size(); ++i) {
        big.write(block.data(), static_cast<long>(block.size()));
      }
    }
    chmod((writable / "big.bin").c_str(), 0644);
    port = free_port();
    std::ofstream conf(dir / "vsftpd.conf");
    conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
         << "\nbackground=NO\nseccomp_sandbox=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
         << "anon_root=" << root.string() << "\nwrite_enable=YES\nanon_upload_enable=YES\n"
         << "anon_other_write_enable=YES\nanon_world_readable_only=NO\n"
         << "secure_chroot_dir=" << (dir / "empty").string() << "\n"
         << (privileged ? "ftp_username=ftp\nnopriv_user=nobody\n" : "run_as_launching_user=YES\n");
    conf.close();
    if (access("/usr/sbin/vsftpd", X_OK) != 0) {
      std::fprintf(stderr, "vsftpd is missing (package vsftpd)\n");
      return;
    }
    pid = fork();
    if (pid == 0) {
      execl("/usr/sbin/vsftpd", "/usr/sbin/vsftpd", (dir / "vsftpd.conf").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 1000 && !ok; ++i) {
      asio::io_context io;
      asio::ip::tcp::socket s(io);
      std::error_code ec;
      s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
      if (!ec) ok = true;
      if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ok) return;
    rt = std::make_unique<runtime::Runtime>();
    ftp::FtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    session = std::make_shared<ftp::FtpSession>(
        ftp::Executors{rt->executor(), rt->blocking_executor()}, settings, "", nullptr);
    ok = asio::co_spawn(rt->executor(), session->open(), asio::use_future).get().has_value();
  }

  ~Setup() {
    session.reset();
    if (rt) rt->shutdown();
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  std::string url(const std::string& name) const {
    return "ftp://127.0.0.1:" + std::to_string(port) + ftp::join_path(ftp_dir, name);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

template <class T>
T run_task(asio::awaitable<T> task) {
  return asio::co_spawn(setup().rt->executor(), std::move(task), asio::use_future).get();
}

// The client is this process for ours, the reaped `curl` for the baseline; the server vsftpd
// and its session processes.
bench::SidesCpuCounters sides_cpu(benchmark::State& state, bool ours) {
  return {state, ours ? bench::own_cpu_seconds : bench::reaped_children_cpu_seconds,
          static_cast<long>(setup().pid), ours};
}

// Every byte of a transfer compared with its source, outside the timed part.
bool arrived_whole(benchmark::State& state, const fs::path& copy) {
  state.PauseTiming();
  const bool same = bench::same_bytes(setup().writable / "big.bin", copy);
  std::error_code ec;
  fs::remove(copy, ec);
  state.ResumeTiming();
  if (!same) state.SkipWithError(("not the same bytes: " + copy.string()).c_str());
  return same;
}

void BM_PallwynDownload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server or connect failed");
  auto cpu = sides_cpu(state, true);
  for (auto _ : state) {
    cpu.start();
    auto r = run_task(files::ftp_download(*s.session, ftp::join_path(s.ftp_dir, "big.bin"),
                                          (s.dir / "down.bin").string(), {}, {}));
    cpu.stop();
    if (!r || r->bytes != kFileBytes) return state.SkipWithError("download failed");
    if (!arrived_whole(state, s.dir / "down.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// `synced`: then the file made durable, as our download makes its own before it ends; curl
// leaves that to the kernel's writeback.
void curl_download(benchmark::State& state, bool synced) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server failed");
  const auto target = s.dir / (synced ? "down-curl-synced.bin" : "down-curl.bin");
  auto cpu = sides_cpu(state, false);
  for (auto _ : state) {
    cpu.start();
    const int rc = run({"/usr/bin/curl", "-s", "-o", target.string(), s.url("big.bin")});
    cpu.stop();
    if (rc != 0) return state.SkipWithError("curl failed");
    if (synced) {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok) return state.SkipWithError("fsync failed");
    }
    if (!arrived_whole(state, target)) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlDownload(benchmark::State& state) { curl_download(state, false); }
void BM_CurlDownloadSynced(benchmark::State& state) { curl_download(state, true); }

void BM_PallwynUpload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server or connect failed");
  auto cpu = sides_cpu(state, true);
  for (auto _ : state) {
    cpu.start();
    auto r = run_task(files::ftp_upload(*s.session, (s.writable / "big.bin").string(),
                                        ftp::join_path(s.ftp_dir, "up.bin"), {}, {}));
    cpu.stop();
    if (!r) return state.SkipWithError("upload failed");
    if (!arrived_whole(state, s.writable / "up.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlUpload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server failed");
  auto cpu = sides_cpu(state, false);
  for (auto _ : state) {
    cpu.start();
    const int rc =
        run({"/usr/bin/curl", "-s", "-T", (s.writable / "big.bin").string(), s.url("up-curl.bin")});
    cpu.stop();
    if (rc != 0) return state.SkipWithError("curl failed");
    if (!arrived_whole(state, s.writable / "up-curl.bin")) return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_PallwynDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlDownloadSynced)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PallwynUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A turn is a few seconds and the machine is shared: enough turns that the median holds.
  const int rounds = bench::take_rounds(argc, argv, 5);
  benchmark::Initialize(&argc, argv);
  bench::TimingReporter reporter;
  // In turns, each starting one further along the list.
  bench::run_in_turns(reporter,
                      {"BM_PallwynDownload", "BM_CurlDownload", "BM_CurlDownloadSynced",
                       "BM_PallwynUpload", "BM_CurlUpload"},
                      rounds);
  std::printf("\n%s build, load %s; every byte that arrived compared with its source\n",
              bench::build_type().c_str(), bench::load_average().c_str());
  // Throughput ratio: their time over ours.
  for (const auto& [what, ours, theirs] :
       {std::tuple{"download", "BM_PallwynDownload", "BM_CurlDownload"},
        std::tuple{"download (curl plus fsync)", "BM_PallwynDownload", "BM_CurlDownloadSynced"},
        std::tuple{"upload", "BM_PallwynUpload", "BM_CurlUpload"}}) {
    if (const auto r = reporter.ratio(theirs, ours))
      std::printf("%s throughput ratio (pallwyn / curl, plain FTP, 256 MiB): %.2f (aim >= 1.0)\n",
                  what, *r);
    bench::print_turns(reporter, what, ours, theirs, "curl");
  }
  // CPU per transfer, client and server, each side.
  for (const char* name : {"BM_PallwynDownload", "BM_CurlDownload", "BM_CurlDownloadSynced",
                           "BM_PallwynUpload", "BM_CurlUpload"}) {
    const auto c = reporter.counter(name, "client_cpu_ms"),
               v = reporter.counter(name, "server_cpu_ms");
    const auto t = reporter.time(name);
    if (c && v && t)
      std::printf("%s: %.0f ms, CPU client %.0f ms, server %.0f ms (medians)\n", name, *t, *c, *v);
  }
  reporter.row("FTP download 256 MiB, pallwyn vs curl", "BM_PallwynDownload", "BM_CurlDownload",
               "ms", true);
  reporter.row("FTP download 256 MiB, pallwyn vs curl plus an fsync of its file",
               "BM_PallwynDownload", "BM_CurlDownloadSynced", "ms", true);
  reporter.row("FTP upload 256 MiB, pallwyn vs curl", "BM_PallwynUpload", "BM_CurlUpload", "ms",
               true);
  benchmark::Shutdown();
  return 0;
}
