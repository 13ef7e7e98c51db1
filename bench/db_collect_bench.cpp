// Query results collected into the page's result, against the standard client in the same run:
//   100,000 rows x 5 columns from PostgreSQL 15 (started by the tests' harness on loopback),
//   read through the driver into ResultCollector (connect included), and the same query run by
//   `psql -At -c` into /dev/null (process start and connect included). Both use the server's
//   TLS, as both clients prefer it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "db/connection.hpp"
#include "db/result_collector.hpp"
#include "harness/db_servers.hpp"
#include "timing_reporter.hpp"

namespace pallwyn {
namespace {

constexpr const char* kQuery =
    "SELECT g, g * 2 AS twice, md5(g::text) AS digest, now() AS at, g::float8 / 3 AS third "
    "FROM generate_series(1, 100000) AS g";

test::PostgresServer& server() {
  static auto* s = new test::PostgresServer();  // lives until the process ends
  return *s;
}

db::DbConnectSettings settings() {
  db::DbConnectSettings s;
  s.engine = db::DbEngine::Postgres;
  s.host = "127.0.0.1";
  s.port = server().port();
  s.username = server().user();
  s.password = server().password();
  s.database = server().database();
  return s;
}

void BM_PallwynCollect(benchmark::State& state) {
  if (!server().ok()) {
    state.SkipWithError("PostgreSQL did not start");
    return;
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    auto c = db::open_connection(settings());
    if (!c) {
      state.SkipWithError("connect failed");
      break;
    }
    db::ResultCollector collector(db::kMaxRowLimit);
    if (!(*c)->run_statement(kQuery, collector)) {
      state.SkipWithError("query failed");
      break;
    }
    auto result = collector.take();
    rows = result.rows.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_PsqlToDevNull(benchmark::State& state) {
  if (!server().ok()) {
    state.SkipWithError("PostgreSQL did not start");
    return;
  }
  const std::string psql = std::filesystem::exists("/usr/lib/postgresql/15/bin/psql")
                               ? "/usr/lib/postgresql/15/bin/psql"
                               : "psql";
  const std::string port = std::to_string(server().port());
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      setenv("PGPASSWORD", server().password().c_str(), 1);
      execl(psql.c_str(), psql.c_str(), "-X", "-h", "127.0.0.1", "-p", port.c_str(), "-U",
            server().user().c_str(), "-d", server().database().c_str(), "-At", "-c", kQuery,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("psql failed");
      break;
    }
  }
}

BENCHMARK(BM_PallwynCollect)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_PsqlToDevNull)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace pallwyn

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pallwyn::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const auto r = reporter.ratio("BM_PallwynCollect", "BM_PsqlToDevNull")) {
    std::printf(
        "100,000 rows x 5 columns collected, ratio (pallwyn / psql -At): %.2f (aim <= 1.5), "
        "build %s, load %s\n",
        *r, PALLWYN_BUILD_TYPE, pallwyn::bench::load_average().c_str());
  }
  benchmark::Shutdown();
  return 0;
}
