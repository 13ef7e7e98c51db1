// A 1,000,000-row query exported to CSV: our `db_export` command, called through the dispatcher
// as the page calls it (its own read-only connection, progress channel, fsync and rename
// included), against `psql -c "\copy (...) to '...' csv header"` (process start and connect
// included) on the same PostgreSQL 15 from the tests' harness, interleaved over 3 rounds with
// the order swapped each round. Both use the server's TLS, as both clients prefer it. Besides
// the times it prints this process's resident-memory growth during each of our exports: the
// peak (VmHWM after a reset through /proc/self/clear_refs, where the kernel allows it) and a
// VmRSS sampled every 2 ms, each over the VmRSS just before the export.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_env.hpp"
#include "harness/db_servers.hpp"
#include "harness/test_app.hpp"
#include "program/dispatch.hpp"
#include "self_memory.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;
using bench::load_average;
using bench::reset_peak;
using bench::status_mib;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr std::uint64_t kRows = 1000000;
constexpr const char* kQuery =
    "SELECT g AS id, md5(g::text) AS name, g * 1.5 AS amount, now() AS at, (g % 7 = 0) AS flag "
    "FROM generate_series(1, 1000000) g";

// "12.3", or "n/a" for a figure the kernel did not give.
std::string mib(double v) {
  if (v < 0) return "n/a";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// User + system CPU time of this process so far, in seconds.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

test::Answer call(const AppHandle& app, std::string_view name, Json args) {
  return test::start_command(app, name, std::move(args), std::make_shared<test::PromiseReply>())
      .get();
}

// Samples VmRSS until stopped and keeps the largest value.
class RssSampler {
 public:
  RssSampler()
      : thread_([this] {
          while (!stop_.load()) {
            max_ = std::max(max_, status_mib("VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          max_ = std::max(max_, status_mib("VmRSS:"));
        }) {}
  double stop() {
    stop_ = true;
    thread_.join();
    return max_;
  }

 private:
  std::atomic<bool> stop_{false};
  double max_ = 0;
  std::thread thread_;
};

struct OursRun {
  double seconds = 0;
  double cpu = 0;             // this process's CPU time over the export
  double peak_growth = -1;    // VmHWM after the reset, over the VmRSS before
  double sampled_growth = 0;  // sampled VmRSS maximum, over the VmRSS before
  double kept = 0;            // VmRSS after, over the VmRSS before
  bool ok = false;
};

OursRun run_ours(const AppHandle& app, const fs::path& file, bool peak_resettable) {
  OursRun r;
  const double before = status_mib("VmRSS:");
  if (peak_resettable) reset_peak();
  RssSampler sampler;
  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  const auto answer = call(app, "db_export",
                           {{"sessionId", "bench"},
                            {"sql", kQuery},
                            {"path", file.string()},
                            {"format", "csv"},
                            {"onProgress", {{"__channel", 5}}}});
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = cpu_seconds() - cpu_start;
  const double sampled = sampler.stop();
  if (peak_resettable) r.peak_growth = status_mib("VmHWM:") - before;
  r.sampled_growth = sampled - before;
  r.kept = status_mib("VmRSS:") - before;
  const Json rows = test::resolved(answer);
  r.ok = rows.is_number_unsigned() && rows.get<std::uint64_t>() == kRows;
  if (!r.ok) std::fprintf(stderr, "db_export failed: %s\n", rows.dump().c_str());
  return r;
}

double run_psql(const test::PostgresServer& pg, const std::string& psql, const fs::path& file,
                bool* ok) {
  const std::string port = std::to_string(pg.port());
  const std::string copy =
      std::string("\\copy (") + kQuery + ") to '" + file.string() + "' csv header";
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("PGPASSWORD", pg.password().c_str(), 1);
    execl(psql.c_str(), psql.c_str(), "-X", "-q", "-h", "127.0.0.1", "-p", port.c_str(), "-U",
          pg.user().c_str(), "-d", pg.database().c_str(), "-c", copy.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!*ok) std::fprintf(stderr, "psql failed (status %d)\n", status);
  return seconds;
}

// Our export ends with an fsync before the rename, psql's \copy with none: the time to flush
// psql's file, given apart so the two can also be compared with the same durability.
double fsync_seconds(const fs::path& file) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  test::PostgresServer pg;
  if (!pg.ok()) {
    std::fprintf(stderr, "PostgreSQL did not start:\n%s\n", pg.log().c_str());
    return 1;
  }
  const std::string psql =
      fs::exists("/usr/lib/postgresql/15/bin/psql") ? "/usr/lib/postgresql/15/bin/psql" : "psql";
  test::TestApp t;
  auto progress = t.shell->add_recording_channel(5);
  const Json opened = test::resolved(call(t.app, "db_open",
                                          {{"args",
                                            {{"sessionId", "bench"},
                                             {"connectionId", "conn-bench"},
                                             {"db",
                                              {{"engine", "postgres"},
                                               {"host", "127.0.0.1"},
                                               {"port", pg.port()},
                                               {"database", pg.database()},
                                               {"username", pg.user()},
                                               {"connectTimeoutSecs", 10}}},
                                             {"secret", {{"password", pg.password()}}},
                                             {"jump", nullptr}}}}));
  if (!opened.is_object() || !opened.contains("version")) {
    std::fprintf(stderr, "db_open failed: %s\n", opened.dump().c_str());
    return 1;
  }
  const bool peak_resettable = reset_peak();

  test::TempDir out;
  const fs::path ours_file = out / "ours.csv", psql_file = out / "psql.csv";
  std::vector<double> ours_times, psql_times, flush_times;
  double peak = -1, sampled = 0, kept = 0;
  std::uintmax_t ours_bytes = 0, psql_bytes = 0;
  std::printf("build %s; %llu rows x 5 columns to CSV, %d rounds interleaved\n", PALLWYN_BUILD_TYPE,
              static_cast<unsigned long long>(kRows), kRounds);
  for (int round = 0; round < kRounds; ++round) {
    OursRun ours;
    double theirs = 0;
    bool psql_ok = false;
    const auto run_theirs = [&] { theirs = run_psql(pg, psql, psql_file, &psql_ok); };
    if (round % 2 == 0) {
      ours = run_ours(t.app, ours_file, peak_resettable);
      run_theirs();
    } else {
      run_theirs();
      ours = run_ours(t.app, ours_file, peak_resettable);
    }
    if (!ours.ok || !psql_ok) return 1;
    const double flush = fsync_seconds(psql_file);
    ours_bytes = size_of(ours_file);
    psql_bytes = size_of(psql_file);
    fs::remove(ours_file);
    fs::remove(psql_file);
    ours_times.push_back(ours.seconds);
    psql_times.push_back(theirs);
    flush_times.push_back(flush);
    peak = std::max(peak, ours.peak_growth);
    sampled = std::max(sampled, ours.sampled_growth);
    kept = std::max(kept, ours.kept);
    std::printf(
        "round %d: pallwyn db_export %.3f s (CPU %.3f s), psql \\copy %.3f s (+ fsync of its "
        "file %.3f s), ratio %.2f; RSS growth MiB: peak %s, sampled %.1f, kept %.1f; build %s, "
        "load %s\n",
        round + 1, ours.seconds, ours.cpu, theirs, flush, ours.seconds / theirs,
        mib(ours.peak_growth).c_str(), ours.sampled_growth, ours.kept, PALLWYN_BUILD_TYPE,
        load_average().c_str());
  }
  std::sort(ours_times.begin(), ours_times.end());
  std::sort(psql_times.begin(), psql_times.end());
  double ours_sum = 0, psql_sum = 0, flush_sum = 0;
  for (int i = 0; i < kRounds; ++i) {
    ours_sum += ours_times[i];
    psql_sum += psql_times[i];
    flush_sum += flush_times[i];
  }
  std::printf("files: pallwyn %ju bytes (BOM, CRLF), psql %ju bytes (LF)\n", ours_bytes,
              psql_bytes);
  std::printf(
      "time ratio (pallwyn / psql \\copy), mean of rounds: %.2f (aim <= 1.5), median %.2f; "
      "against psql + fsync: %.2f; build %s, load %s\n",
      ours_sum / psql_sum, ours_times[kRounds / 2] / psql_times[kRounds / 2],
      ours_sum / (psql_sum + flush_sum), PALLWYN_BUILD_TYPE, load_average().c_str());
  std::printf(
      "RSS growth during pallwyn export, MiB: peak (VmHWM) %s, sampled VmRSS %.1f (aim <= 50), "
      "kept after %.1f; build %s, load %s\n",
      peak < 0 ? "n/a (clear_refs refused)" : mib(peak).c_str(), sampled, kept, PALLWYN_BUILD_TYPE,
      load_average().c_str());
  std::printf("progress messages on the channel: %zu\n", progress->messages().size());
  call(t.app, "db_close", {{"sessionId", "bench"}});
  return 0;
}
