#include <gtest/gtest.h>
#include <stdlib.h>

#include "db/postgres_connection.hpp"
#include "db/sql_peer.hpp"
#include "harness/db_servers.hpp"

namespace pallwyn::db {
namespace {

using test::run_error;
using test::run_ok;

using PostgresPeer = test::SqlPeer<pallwyn::test::PostgresServer, DbEngine::Postgres>;

TEST_F(PostgresPeer, TlsModesFollowModeTrustAndBridge) {
  check_tls_modes(
      [](DbConnection& c) {
        const auto rows =
            run_ok(c, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").result.rows;
        EXPECT_TRUE(rows == std::vector<Row>{{"t"}} || rows == std::vector<Row>{{"f"}});
        return rows == std::vector<Row>{{"t"}};
      },
      true);
}

TEST_F(PostgresPeer, ReportsVersionAndCurrentDatabase) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  const auto info = probe_database_info(*c, settings());
  EXPECT_TRUE(info.version.starts_with("PostgreSQL 15")) << info.version;
  EXPECT_EQ(info.version.find('\n'), std::string::npos);
  EXPECT_EQ(info.database, "postgres");
  EXPECT_EQ(run_ok(*c, "SELECT current_setting('application_name')").result.rows,
            (std::vector<Row>{{"Pallwyn"}}));
}

TEST_F(PostgresPeer, ServerErrorsAreTheMessageAloneAndThePasswordIsNeverShown) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  EXPECT_EQ(run_error(*c, "SELEC 1"), "syntax error at or near \"SELEC\"");
  EXPECT_EQ(run_ok(*c, "SELECT 1").result.rows, (std::vector<Row>{{"1"}}))
      << "the connection stays usable after an error";
  EXPECT_EQ(c->error_position(), std::nullopt);
  EXPECT_EQ(run_error(*c, "SELECT 'ção', 1 FRO t"), "syntax error at or near \"t\"");
  EXPECT_EQ(c->error_position(), 21u) << "in characters, not bytes";
  check_wrong_password_refused("password authentication failed");
}

TEST_F(PostgresPeer, StreamsTheFirstResultSetAndSumsAffectedRows) {
  check_result_sets_and_affected_rows("CREATE TEMP TABLE t (x int)");
}

TEST_F(PostgresPeer, KeepsExactlyTheLimitAndStopsOneRowBeyondIt) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  const auto exact = run_ok(*c, "SELECT generate_series(1, 5)", 5);
  EXPECT_FALSE(exact.result.truncated);
  EXPECT_FALSE(exact.outcome.stopped);
  EXPECT_EQ(exact.result.rows.size(), 5u);
  const auto over = run_ok(*c, "SELECT generate_series(1, 100000)", 4);
  EXPECT_TRUE(over.result.truncated);
  EXPECT_TRUE(over.outcome.stopped);
  EXPECT_EQ(over.result.rows.size(), 4u);
  EXPECT_EQ(run_ok(*c, "SELECT 'next'").result.rows, (std::vector<Row>{{"next"}}))
      << "a stopped statement leaves the connection usable";
}

TEST_F(PostgresPeer, CancelEndsASleepAndANewConnectionWorks) {
  check_cancel_ends("SELECT pg_sleep(60)");
}

TEST_F(PostgresPeer, ConnectTimesOutAgainstAListenerThatNeverAnswers) { check_connect_times_out(); }

// Notices go nowhere: libpq's default wrote each one to standard error, so a server raising
// them in a loop filled the desktop session's log.
TEST_F(PostgresPeer, NoticesAreNotWrittenToStandardError) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  ::testing::internal::CaptureStderr();
  const auto r = run_ok(*c,
                        "DO $$ BEGIN FOR i IN 1..2000 LOOP RAISE NOTICE 'note %', i; END LOOP; "
                        "RAISE WARNING 'warned'; END $$");
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written.find("note"), std::string::npos) << written.substr(0, 200);
  EXPECT_EQ(written.find("warned"), std::string::npos);
  EXPECT_EQ(run_ok(*c, "SELECT 1").result.rows, (std::vector<Row>{{"1"}}));
}

TEST_F(PostgresPeer, NamesTypesAndWritesValuesAsTheServerSendsThem) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  struct Case {
    std::string expr;
    std::string type;
    Cell value;
  };
  const Case cases[] = {
      {"true", "bool", "t"},
      {"1::int2", "int2", "1"},
      {"-2::int4", "int4", "-2"},
      {"3::int8", "int8", "3"},
      {"1.5::float4", "float4", "1.5"},
      {"2.25::float8", "float8", "2.25"},
      {"1.230::numeric", "numeric", "1.230"},
      {"12.5::money", "money", "$12.50"},
      {"'olá'::text", "text", "olá"},
      {"'b'::varchar", "varchar", "b"},
      {"'c'::char(2)", "char", "c "},
      {"'x'::name", "name", "x"},
      {"'\\xff00'::bytea", "bytea", "\\xff00"},
      {"'2024-01-02'::date", "date", "2024-01-02"},
      {"'12:34:56'::time", "time", "12:34:56"},
      {"'2024-01-02 03:04:05'::timestamp", "timestamp", "2024-01-02 03:04:05"},
      {"'2024-01-02 03:04:05+00'::timestamptz", "timestamptz", "2024-01-02 03:04:05+00"},
      {"'1 day 2 hours'::interval", "interval", "1 day 02:00:00"},
      {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "uuid",
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
      {"'{\"a\":1}'::json", "json", "{\"a\":1}"},
      {"'{\"a\":1}'::jsonb", "jsonb", "{\"a\": 1}"},
      {"'10.0.0.1'::inet", "inet", "10.0.0.1"},
      {"ARRAY[1,2]::int4[]", "int4[]", "{1,2}"},
      {"int4range(1, 3)", "int4range", "[1,3)"},
      {"B'101'::bit(3)", "bit", "101"},
      {"NULL::text", "text", std::nullopt},
      {"ROW(1, 'a')", "record", "(1,a)"},
  };
  run_ok(*c, "SET TIME ZONE 'UTC'; SET lc_monetary = 'C'");
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < std::size(cases); ++i) sql += (i ? ", " : "") + cases[i].expr;
  const auto got = run_ok(*c, sql).result;
  ASSERT_EQ(got.columns.size(), std::size(cases));
  ASSERT_EQ(got.rows.size(), 1u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].expr);
    EXPECT_EQ(got.columns[i].type_name, cases[i].type);
    EXPECT_EQ(got.rows[0][i], cases[i].value);
  }
}

}  // namespace
}  // namespace pallwyn::db
