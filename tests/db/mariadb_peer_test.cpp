#include <gtest/gtest.h>
#include <stdlib.h>

#include "db/mysql_connection.hpp"
#include "db/sql_peer.hpp"
#include "harness/db_servers.hpp"

namespace pallwyn::db {
namespace {

using test::run_error;
using test::run_ok;

using MariadbPeer = test::SqlPeer<pallwyn::test::MariadbServer, DbEngine::Mariadb>;

// The cipher of the session: empty without TLS.
std::string cipher(DbConnection& c) {
  const auto got = run_ok(c, "SHOW SESSION STATUS LIKE 'Ssl_cipher'").result;
  if (got.rows.empty() || got.rows[0].size() < 2) return "?";
  return std::string(got.rows[0][1].value_or(""));
}

TEST_F(MariadbPeer, TlsModesFollowModeTrustAndBridge) {
  check_tls_modes([](DbConnection& c) { return !cipher(c).empty(); }, false);
}

TEST(MariadbPeerWithoutTls, PreferConnectsInTheClearAndRequireFails) {
  pallwyn::test::MariadbServer server(false);
  ASSERT_TRUE(server.ok());
  DbConnectSettings s;
  s.engine = DbEngine::Mysql;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.username = server.user();
  s.password = server.password();
  auto plain = open_connection(s);
  ASSERT_TRUE(plain) << display_app_error(plain.error());
  EXPECT_EQ(cipher(**plain), "");
  s.tls = DbTlsMode::Require;
  s.trust_cert = true;
  auto refused = open_connection(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()),
            "o servidor não aceita conexão criptografada (TLS)");
}

TEST_F(MariadbPeer, ReportsVersionAndCurrentDatabase) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  const auto info = probe_database_info(*c, settings());
  EXPECT_NE(info.version.find("MariaDB"), std::string::npos) << info.version;
  EXPECT_EQ(info.database, server.database());

  auto s = settings();
  s.database.reset();
  auto without = open(s);
  ASSERT_TRUE(without);
  EXPECT_EQ(probe_database_info(*without, s).database, std::nullopt)
      << "no default database: DATABASE() is NULL";
}

TEST_F(MariadbPeer, ServerErrorsAreTheMessageAloneAndThePasswordIsNeverShown) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  const auto error = run_error(*c, "SELEC 1");
  EXPECT_TRUE(error.starts_with("You have an error in your SQL syntax")) << error;
  EXPECT_EQ(c->error_position(), 1u);
  EXPECT_EQ(run_ok(*c, "SELECT 1").result.rows, (std::vector<Row>{{"1"}}));
  EXPECT_EQ(c->error_position(), std::nullopt);
  // The place of a syntax error on a later line, in characters.
  (void)run_error(*c, "SELECT 'ção',\n  1 FRO t");
  EXPECT_EQ(c->error_position(), 23u);
  (void)run_error(*c, "SELECT * FROM no_such_table");
  EXPECT_EQ(c->error_position(), std::nullopt) << "not a syntax error: no place";
  check_wrong_password_refused("Access denied");
}

TEST_F(MariadbPeer, StreamsTheFirstResultSetAndSumsAffectedRows) {
  check_result_sets_and_affected_rows("CREATE TABLE t (x int)");
}

TEST_F(MariadbPeer, KeepsExactlyTheLimitAndStopsOneRowBeyondIt) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  run_ok(*c, "CREATE TABLE n (i int)");
  run_ok(*c, "INSERT INTO n SELECT seq FROM seq_1_to_1000");
  const auto exact = run_ok(*c, "SELECT i FROM n LIMIT 5", 5);
  EXPECT_FALSE(exact.result.truncated);
  EXPECT_FALSE(exact.outcome.stopped);
  const auto over = run_ok(*c, "SELECT i FROM n; SELECT 'later'", 4);
  EXPECT_TRUE(over.result.truncated);
  EXPECT_TRUE(over.outcome.stopped);
  EXPECT_EQ(over.result.rows.size(), 4u);
  EXPECT_EQ(run_ok(*c, "SELECT 'next'").result.rows, (std::vector<Row>{{"next"}}))
      << "a stopped statement leaves the connection usable";
}

TEST_F(MariadbPeer, CancelEndsASleepAndANewConnectionWorks) {
  check_cancel_ends("SELECT SLEEP(60)");
}

TEST_F(MariadbPeer, ConnectTimesOutAgainstAListenerThatNeverAnswers) { check_connect_times_out(); }

TEST_F(MariadbPeer, NamesTypesAndWritesValuesAsTheServerSendsThem) {
  auto c = open(settings());
  ASSERT_TRUE(c);
  run_ok(*c,
         "CREATE TABLE v (b TINYINT(1), ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, "
         "mi MEDIUMINT, i INT, iu INT UNSIGNED, bi BIGINT, d DECIMAL(5,2), f FLOAT, db DOUBLE, "
         "vc VARCHAR(10), ch CHAR(3), vb VARBINARY(4), bn BINARY(2), tx TEXT, bl BLOB, "
         "dt DATE, tm TIME, dtm DATETIME, ts TIMESTAMP NULL, yr YEAR, e ENUM('a','b'), "
         "st SET('x','y'), bt BIT(3), js JSON, nl INT)");
  run_ok(*c,
         "INSERT INTO v VALUES (1, -5, 200, 300, 4000, -7, 4000000000, 9000000000, 123.45, 1.5, "
         "2.25, 'olá', 'ab', x'FF00', 'hi', 'long', x'6869', '2024-01-02', '12:34:56', "
         "'2024-01-02 03:04:05', '2024-01-02 03:04:05', 2024, 'b', 'x,y', b'101', '{\"a\":1}', "
         "NULL)");
  struct Case {
    std::string type;
    Cell value;
  };
  const Case expected[] = {
      {"boolean", "1"},
      {"tinyint", "-5"},
      {"tinyint unsigned", "200"},
      {"smallint", "300"},
      {"mediumint", "4000"},
      {"int", "-7"},
      {"int unsigned", "4000000000"},
      {"bigint", "9000000000"},
      {"decimal", "123.45"},
      {"float", "1.5"},
      {"double", "2.25"},
      {"varchar", "olá"},
      {"char", "ab"},
      {"varbinary", "\xef\xbf\xbd"},  // FF 00: the invalid byte becomes U+FFFD
      {"binary", "hi"},
      {"text", "long"},
      {"blob", "hi"},
      {"date", "2024-01-02"},
      {"time", "12:34:56"},
      {"datetime", "2024-01-02 03:04:05"},
      {"timestamp", "2024-01-02 03:04:05"},
      {"year", "2024"},
      {"enum", "b"},
      {"char", "x,y"},  // a SET column arrives as STRING without the ENUM flag
      {"bit", "\x05"},
      {"blob", "{\"a\":1}"},  // MariaDB keeps JSON as LONGTEXT with a binary collation
      {"int", std::nullopt},
  };
  const auto got = run_ok(*c, "SELECT * FROM v").result;
  ASSERT_EQ(got.columns.size(), std::size(expected));
  ASSERT_EQ(got.rows.size(), 1u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(got.columns[i].name);
    EXPECT_EQ(got.columns[i].type_name, expected[i].type);
    if (i == 13) {
      EXPECT_EQ(got.rows[0][i], std::string("\xef\xbf\xbd") + std::string(1, '\0'));
      continue;
    }
    EXPECT_EQ(got.rows[0][i], expected[i].value);
  }
}

}  // namespace
}  // namespace pallwyn::db
