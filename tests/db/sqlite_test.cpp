// SQLite runs in process: no server needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/sqlite_connection.hpp"
#include "db/test_support.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::db {
namespace {

using test::run_error;
using test::run_ok;

struct SqliteFixture : ::testing::Test {
  pallwyn::test::TempDir dir;
  DbConnectSettings settings() {
    DbConnectSettings s;
    s.engine = DbEngine::Sqlite;
    s.file = (dir / "t.db").string();
    return s;
  }
  ConnectionPtr open() {
    auto c = open_connection(settings());
    EXPECT_TRUE(c) << (c ? "" : display_app_error(c.error()));
    return c ? std::move(*c) : nullptr;
  }
};

TEST_F(SqliteFixture, OpensAMissingFileAsANewDatabaseAndRefusesNoFile) {
  auto c = open();
  ASSERT_TRUE(c);
  EXPECT_TRUE(std::filesystem::exists(dir / "t.db"));
  const auto info = probe_database_info(*c, settings());
  EXPECT_TRUE(info.version.starts_with("SQLite 3.")) << info.version;
  EXPECT_EQ(info.database, "main");

  auto s = settings();
  s.file.reset();
  auto none = open_connection(s);
  ASSERT_FALSE(none);
  EXPECT_EQ(display_app_error(none.error()), "informe o arquivo do banco");
}

TEST_F(SqliteFixture, ConvertsValuesAndNamesTypesFromARealResult) {
  auto c = open();
  ASSERT_TRUE(c);
  run_ok(*c,
         "CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, f BOOLEAN, d DATE, n NUMERIC, "
         "v VARCHAR(10));"
         "INSERT INTO t VALUES (42, 1.5, 'olá', x'FF00', 1, '2024-01-02', 3, NULL);"
         "INSERT INTO t VALUES (-7, 0.1, '', x'6869', 0, NULL, 2.5, 'x');"
         "INSERT INTO t VALUES (NULL, NULL, NULL, x'', NULL, NULL, NULL, NULL);");
  const auto got = run_ok(*c, "SELECT * FROM t").result;
  EXPECT_EQ(test::type_names(got),
            (std::vector<std::string>{"integer", "real", "text", "blob", "boolean", "date",
                                      "numeric", "text"}));
  ASSERT_EQ(got.rows.size(), 3u);
  const std::vector<Row> expected = {
      {"42", "1.5", "olá", "0xFF00", "1", "2024-01-02", "3", std::nullopt},
      {"-7", "0.1", "", "hi", "0", std::nullopt, "2.5", "x"},
      {std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
  };
  EXPECT_EQ(got.rows, expected);

  // Without a declared type the stored value names the column.
  const auto expr = run_ok(*c, "SELECT 1, 'a', 2.0, x'00', NULL").result;
  EXPECT_EQ(test::type_names(expr),
            (std::vector<std::string>{"integer", "text", "real", "blob", "null"}));
  EXPECT_EQ(expr.rows[0][3], std::string(1, '\0')) << "one zero byte is valid UTF-8";
}

TEST_F(SqliteFixture, CountsAffectedRowsAndSendsNoHeaderWithoutRows) {
  auto c = open();
  ASSERT_TRUE(c);
  run_ok(*c, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1),(2),(3);");
  const auto update = run_ok(*c, "UPDATE t SET x = x + 1; UPDATE t SET x = x + 1");
  EXPECT_EQ(update.outcome.affected, 6u);
  EXPECT_FALSE(update.outcome.header_sent);
  const auto empty = run_ok(*c, "SELECT x FROM t WHERE x > 100");
  EXPECT_FALSE(empty.outcome.header_sent);
  EXPECT_EQ(empty.outcome.affected, 0u);
  EXPECT_TRUE(empty.result.columns.empty());
  const auto two = run_ok(*c, "SELECT 1 AS a; SELECT 2 AS b");
  ASSERT_EQ(two.result.columns.size(), 1u);
  EXPECT_EQ(two.result.columns[0].name, "a");
  EXPECT_EQ(two.result.rows, (std::vector<Row>{{"1"}}));
  EXPECT_EQ(run_error(*c, "SELEC 1"), "near \"SELEC\": syntax error");
}

TEST_F(SqliteFixture, StopsAtTheLimitAndKeepsExactlyTheLimit) {
  auto c = open();
  ASSERT_TRUE(c);
  run_ok(*c, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1),(2),(3);");
  const auto exact = run_ok(*c, "SELECT x FROM t", 3);
  EXPECT_FALSE(exact.result.truncated);
  EXPECT_FALSE(exact.outcome.stopped);
  const auto over = run_ok(*c, "SELECT x FROM t", 2);
  EXPECT_TRUE(over.result.truncated);
  EXPECT_TRUE(over.outcome.stopped);
  EXPECT_EQ(over.result.rows.size(), 2u);
  EXPECT_EQ(run_ok(*c, "SELECT count(*) FROM t").result.rows, (std::vector<Row>{{"3"}}));
}

TEST_F(SqliteFixture, CancelInterruptsALongStatement) {
  auto c = open();
  ASSERT_TRUE(c);
  const auto error = test::cancel_running(
      *c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
  EXPECT_EQ(error, "consulta cancelada");
  EXPECT_FALSE(c->run_statement("SELECT 1", *std::make_unique<ResultCollector>(1)))
      << "a cancelled connection is dropped by its owner";
  auto fresh = open();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(run_ok(*fresh, "SELECT 1").result.rows, (std::vector<Row>{{"1"}}));
}

}  // namespace
}  // namespace pallwyn::db
