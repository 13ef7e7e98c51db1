// Download and upload of one 256 MiB file over plain FTP on loopback through our FTP client,
// against curl's FTP client on the same vsftpd in the same run (printed as ratios).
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

void BM_PallwynDownload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server or connect failed");
  for (auto _ : state) {
    auto r = run_task(files::ftp_download(*s.session, ftp::join_path(s.ftp_dir, "big.bin"),
                                          (s.dir / "down.bin").string(), {}, {}));
    if (!r || r->bytes != kFileBytes) return state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlDownload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server failed");
  for (auto _ : state) {
    if (run({"/usr/bin/curl", "-s", "-o", (s.dir / "down-curl.bin").string(), s.url("big.bin")}) !=
        0) {
      return state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_PallwynUpload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server or connect failed");
  for (auto _ : state) {
    auto r = run_task(files::ftp_upload(*s.session, (s.writable / "big.bin").string(),
                                        ftp::join_path(s.ftp_dir, "up.bin"), {}, {}));
    if (!r) return state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_CurlUpload(benchmark::State& state) {
  auto& s = setup();
  if (!s.ok) return state.SkipWithError("server failed");
  for (auto _ : state) {
    if (run({"/usr/bin/curl", "-s", "-T", (s.writable / "big.bin").string(),
             s.url("up-curl.bin")}) != 0) {
      return state.SkipWithError("curl failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

double seconds_of(const std::function<bool()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!fn()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The same transfers taking turns, so that a load that changes meanwhile hits both alike; and
// what an fsync of a fresh 256 MiB download costs (curl's file, which curl itself leaves to
// the kernel to write back).
void interleaved(const char* build) {
  auto& s = setup();
  if (!s.ok) return;
  constexpr int kRounds = 5;
  std::vector<double> ours_down, curl_down, ours_up, curl_up, fsyncs;
  for (int i = 0; i < kRounds; ++i) {
    ours_down.push_back(seconds_of([&] {
      auto r = run_task(files::ftp_download(*s.session, ftp::join_path(s.ftp_dir, "big.bin"),
                                            (s.dir / "down.bin").string(), {}, {}));
      return r && r->bytes == kFileBytes;
    }));
    const auto curl_file = s.dir / "down-curl.bin";
    curl_down.push_back(seconds_of([&] {
      return run({"/usr/bin/curl", "-s", "-o", curl_file.string(), s.url("big.bin")}) == 0;
    }));
    fsyncs.push_back(seconds_of([&] {
      const int fd = ::open(curl_file.c_str(), O_RDONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      return ok;
    }));
    ours_up.push_back(seconds_of([&] {
      return run_task(files::ftp_upload(*s.session, (s.writable / "big.bin").string(),
                                        ftp::join_path(s.ftp_dir, "up.bin"), {}, {}))
          .has_value();
    }));
    curl_up.push_back(seconds_of([&] {
      return run({"/usr/bin/curl", "-s", "-T", (s.writable / "big.bin").string(),
                  s.url("up-curl.bin")}) == 0;
    }));
  }
  for (const auto* v : {&ours_down, &curl_down, &ours_up, &curl_up})
    for (double x : *v)
      if (x < 0) return (void)std::printf("interleaved runs: a transfer failed\n");
  std::printf(
      "interleaved, %d rounds, %s, load %s: download pallwyn %.2f s, curl %.2f s: "
      "ratio %.2f (aim >= 1.0)\n",
      kRounds, build, bench::load_average().c_str(), median_of(ours_down), median_of(curl_down),
      median_of(curl_down) / median_of(ours_down));
  std::printf("interleaved upload pallwyn %.2f s, curl %.2f s: ratio %.2f (aim >= 1.0)\n",
              median_of(ours_up), median_of(curl_up), median_of(curl_up) / median_of(ours_up));
  std::printf("fsync of a fresh 256 MiB download: median %.3f s\n", median_of(fsyncs));
}

BENCHMARK(BM_PallwynDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PallwynUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(
      argc, argv, reporter,
      {"BM_PallwynDownload", "BM_CurlDownload", "BM_PallwynUpload", "BM_CurlUpload"});
#ifdef __OPTIMIZE__
  const char* build = "optimised build";
#else
  const char* build = "unoptimised build";
#endif
  // Throughput ratio: their time over ours.
  for (const auto& [what, ours, theirs] :
       {std::tuple{"download", "BM_PallwynDownload", "BM_CurlDownload"},
        std::tuple{"upload", "BM_PallwynUpload", "BM_CurlUpload"}}) {
    if (const auto r = reporter.ratio(theirs, ours)) {
      std::printf(
          "%s throughput ratio (pallwyn / curl, plain FTP, 256 MiB, %s): %.2f (aim >= 1.0)\n", what,
          build, *r);
    }
  }
  interleaved(build);
  reporter.row("FTP download 256 MiB, pallwyn vs curl", "BM_PallwynDownload", "BM_CurlDownload",
               "ms", true);
  reporter.row("FTP upload 256 MiB, pallwyn vs curl", "BM_PallwynUpload", "BM_CurlUpload", "ms",
               true);
  benchmark::Shutdown();
  return 0;
}
