// Query results collected into the page's result, against the standard client in the same run:
//   100,000 rows x 5 columns from PostgreSQL 15 (started by the tests' harness on loopback),
//   read through the driver into ResultCollector (connect included), and the same query run by
//   `psql -At -c` into /dev/null (process start and connect included). Both use the server's
//   TLS, as both clients prefer it. Rounds are interleaved, the order swapped each round, after
//   one unmeasured run of each. Besides the collection it times the result turned into the
//   page's answer text (db_query's answer, written in one buffer), which psql's figure has no
//   counterpart of (it prints as it reads).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/result_collector.hpp"
#include "harness/db_servers.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;
using bench::load_average;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr std::size_t kRows = 100000;
constexpr const char* kQuery =
    "SELECT g, g * 2 AS twice, md5(g::text) AS digest, now() AS at, g::float8 / 3 AS third "
    "FROM generate_series(1, 100000) AS g";

double seconds(timeval t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User + system CPU time so far: this thread's (the harness has threads of its own), or that of
// the waited-for children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

db::DbConnectSettings settings(const test::PostgresServer& pg) {
  db::DbConnectSettings s;
  s.engine = db::DbEngine::Postgres;
  s.host = "127.0.0.1";
  s.port = pg.port();
  s.username = pg.user();
  s.password = pg.password();
  s.database = pg.database();
  return s;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
  double answer = 0;   // ours only: the result as the page's answer text
  double connect = 0;  // ours only: the part of `wall` spent connecting
  bool ok = false;
};

Timing run_ours(const test::PostgresServer& pg) {
  Timing t;
  const double cpu = cpu_seconds(RUSAGE_THREAD);
  const auto start = Clock::now();
  auto c = db::open_connection(settings(pg));
  t.connect = std::chrono::duration<double>(Clock::now() - start).count();
  if (!c) {
    std::fprintf(stderr, "connect failed: %s\n", error_text(c.error()).c_str());
    return t;
  }
  db::ResultCollector collector(db::kMaxRowLimit);
  auto ran = (*c)->run_statement(kQuery, collector);
  auto result = collector.take();
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = cpu_seconds(RUSAGE_THREAD) - cpu;
  if (!ran) {
    std::fprintf(stderr, "query failed: %s\n", error_text(ran.error()).c_str());
    return t;
  }
  const auto encode = Clock::now();
  const std::string text = db::query_result_json_text(result);
  t.answer = std::chrono::duration<double>(Clock::now() - encode).count();
  t.ok = result.rows.size() == kRows && !text.empty();
  if (!t.ok) std::fprintf(stderr, "collected %zu rows\n", result.rows.size());
  return t;
}

Timing run_psql(const test::PostgresServer& pg, const std::string& psql) {
  Timing t;
  const std::string port = std::to_string(pg.port());
  const double cpu = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("PGPASSWORD", pg.password().c_str(), 1);
    execl(psql.c_str(), psql.c_str(), "-X", "-h", "127.0.0.1", "-p", port.c_str(), "-U",
          pg.user().c_str(), "-d", pg.database().c_str(), "-At", "-c", kQuery,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  t.wall = std::chrono::duration<double>(Clock::now() - start).count();
  t.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!t.ok) std::fprintf(stderr, "psql failed (status %d)\n", status);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  test::PostgresServer pg;
  if (!pg.ok()) {
    std::fprintf(stderr, "PostgreSQL did not start:\n%s\n", pg.log().c_str());
    return 1;
  }
  namespace fs = std::filesystem;
  const std::string psql =
      fs::exists("/usr/lib/postgresql/15/bin/psql") ? "/usr/lib/postgresql/15/bin/psql" : "psql";
  std::printf("build %s; %zu rows x 5 columns, %d rounds interleaved\n", PALLWYN_BUILD_TYPE, kRows,
              kRounds);
  if (!run_ours(pg).ok || !run_psql(pg, psql).ok) return 1;  // warms the server's caches

  std::vector<double> ours, theirs, ours_cpu, theirs_cpu, answer, ratios;
  for (int round = 0; round < kRounds; ++round) {
    Timing a, b;
    if (round % 2 == 0) {
      a = run_ours(pg);
      b = run_psql(pg, psql);
    } else {
      b = run_psql(pg, psql);
      a = run_ours(pg);
    }
    if (!a.ok || !b.ok) return 1;
    ours.push_back(a.wall);
    theirs.push_back(b.wall);
    ours_cpu.push_back(a.cpu);
    theirs_cpu.push_back(b.cpu);
    answer.push_back(a.answer);
    ratios.push_back(a.wall / b.wall);
    std::printf(
        "round %d: pallwyn collect %.1f ms (CPU %.1f ms, connect %.1f ms), psql -At %.1f ms "
        "(CPU %.1f ms), ratio %.2f; answer text %.1f ms; build %s, load %s\n",
        round + 1, a.wall * 1e3, a.cpu * 1e3, a.connect * 1e3, b.wall * 1e3, b.cpu * 1e3,
        a.wall / b.wall, a.answer * 1e3, PALLWYN_BUILD_TYPE, load_average().c_str());
  }
  std::printf(
      "medians: pallwyn collect %.1f ms (CPU %.1f ms), psql -At %.1f ms (CPU %.1f ms); "
      "build %s, load %s\n",
      median(ours) * 1e3, median(ours_cpu) * 1e3, median(theirs) * 1e3, median(theirs_cpu) * 1e3,
      PALLWYN_BUILD_TYPE, load_average().c_str());
  std::printf(
      "100,000 rows x 5 columns collected, time ratio (pallwyn / psql -At): median of rounds "
      "%.2f, of medians %.2f (aim <= 1.0); build %s, load %s\n",
      median(ratios), median(ours) / median(theirs), PALLWYN_BUILD_TYPE, load_average().c_str());
  std::printf("with the answer text (%.1f ms median): ratio %.2f; build %s, load %s\n",
              median(answer) * 1e3, (median(ours) + median(answer)) / median(theirs),
              PALLWYN_BUILD_TYPE, load_average().c_str());
  return 0;
}
