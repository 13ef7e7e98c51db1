// db_run_script against real PostgreSQL 15 and MariaDB servers: a pg_dump-style script with a
// COPY data block skipped, a transaction rolled back on the server, MariaDB running without
// BEGIN, the one-query rule in both directions and a cancel that stops the server statement.
#include <gtest/gtest.h>

#include <fstream>

#include "dbclient/db_calls.hpp"
#include "dbclient/session.hpp"
#include "harness/recording_channel.hpp"
#include "harness/tds_fake.hpp"

namespace pallwyn::test {
namespace {

std::string script_file(DbCalls& t, const std::string& name, const std::string& text) {
  const auto path = (t.app.data / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

Json script_args(const std::string& id, const std::string& path, bool stop_on_error,
                 bool transaction, int channel) {
  return {{"sessionId", id},
          {"path", path},
          {"stopOnError", stop_on_error},
          {"transaction", transaction},
          {"onProgress", {{"__channel", channel}}}};
}

TEST(ScriptPeer, PostgresDumpTransactionOneQueryRuleAndCancel) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  t.open("p", postgres_db(pg), {{"password", pg.password()}});
  auto progress = t.app.shell->add_recording_channel(4);

  const auto dump = script_file(t, "dump.sql",
                                "-- pg_dump\r\n"
                                "\\connect postgres\r\n"
                                "CREATE TABLE t (n int PRIMARY KEY, s text);\r\n"
                                "COPY t (n, s) FROM stdin;\r\n"
                                "1\tum\r\n"
                                "2\tdois\r\n"
                                "\\.\r\n"
                                "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$\r\n"
                                "  LANGUAGE plpgsql;\r\n"
                                "INSERT INTO t VALUES (3, 'três');\r\n");
  const Json r = resolved(t.call("db_run_script", script_args("p", dump, true, true, 4)));
  EXPECT_EQ(r["total"], 4) << r;
  EXPECT_EQ(r["executed"], 3);
  EXPECT_EQ(r["skipped"], 1);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(r["stopped"], false);
  EXPECT_EQ(r["rolledBack"], false);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0],
            (Json{{"index", 2},
                  {"line", 4},
                  {"statement", "COPY t (n, s) FROM stdin"},
                  {"message",
                   "COPY … FROM stdin (dados do pg_dump) não é executado por aqui: use INSERT ou "
                   "o psql"}}));
  EXPECT_EQ(resolved(t.query("p", "SELECT n, s, f() FROM t"))["rows"],
            Json::parse(R"([["3", "três", "1"]])"));
  ASSERT_FALSE(progress->messages().empty());
  EXPECT_EQ(progress->messages().back()["done"], 4);

  // A failure at statement 3 of 5 in a transaction: rolled back on the server.
  const auto tx = script_file(t, "tx.sql",
                              "INSERT INTO t VALUES (10, 'a');\nINSERT INTO t VALUES (11, 'b');\n"
                              "INSERT INTO t VALUES (3, 'dup');\nINSERT INTO t VALUES (12, 'c');\n"
                              "INSERT INTO t VALUES (13, 'd');\n");
  const Json rolled = resolved(t.call("db_run_script", script_args("p", tx, false, true, 4)));
  EXPECT_EQ(rolled["executed"], 2);
  EXPECT_EQ(rolled["failed"], 1);
  EXPECT_EQ(rolled["stopped"], true);
  EXPECT_EQ(rolled["rolledBack"], true);
  EXPECT_EQ(rolled["errors"][0]["index"], 3);
  EXPECT_EQ(resolved(t.query("p", "SELECT count(*) FROM t"))["rows"], Json::parse(R"([["1"]])"));

  // One query or script at a time, both ways.
  auto busy =
      t.start("db_query", {{"sessionId", "p"}, {"sql", "SELECT pg_sleep(1)"}, {"limit", 1}});
  ASSERT_TRUE(
      eventually([&] { return t.app.app->state->db_sessions.find("p").value()->query_running(); }));
  EXPECT_EQ(rejection(t.call("db_run_script", script_args("p", tx, false, false, 4))),
            "há uma consulta em andamento");
  ASSERT_EQ(busy.wait_for(kDbHangBound), std::future_status::ready);

  std::string slow;
  for (int i = 0; i < 1000; ++i) slow += "SELECT pg_sleep(0.05);\n";
  auto slow_progress = t.app.shell->add_recording_channel(6);
  auto running =
      t.start("db_run_script", script_args("p", script_file(t, "slow.sql", slow), false, false, 6));
  ASSERT_TRUE(slow_progress->wait_messages(1));
  EXPECT_EQ(rejection(t.query("p", "SELECT 1")), "há uma consulta em andamento");
  EXPECT_EQ(resolved(t.call("db_cancel", {{"sessionId", "p"}})), Json(nullptr));
  ASSERT_EQ(running.wait_for(kDbHangBound), std::future_status::ready);
  const Json cancelled = resolved(running.get());
  EXPECT_EQ(cancelled["cancelled"], true);
  EXPECT_EQ(cancelled["stopped"], true);
  EXPECT_EQ(cancelled["rolledBack"], false);
  EXPECT_EQ(cancelled["failed"], 0);
  EXPECT_GT(cancelled["executed"].get<int>(), 0);
  EXPECT_LT(cancelled["executed"].get<int>(), 1000);
  // The next query reconnects.
  EXPECT_EQ(resolved(t.query("p", "SELECT 1"))["rows"], Json::parse(R"([["1"]])"));
  t.call("db_close", {{"sessionId", "p"}});
}

// Statements hidden in strings and nested comments never run; a transaction run refuses a
// script that commits on its own instead of answering "rolled back" for what it committed.
TEST(ScriptPeer, PostgresHiddenStatementsStayHiddenAndOwnCommitsAreRefused) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  t.open("p", postgres_db(pg), {{"password", pg.password()}});
  t.app.shell->add_recording_channel(4);
  t.exec("p",
         "CREATE TABLE victim (n int); INSERT INTO victim VALUES (1), (2), (3);"
         "CREATE TABLE notes (s text)");
  const auto victims = [&] {
    return resolved(t.query("p", "SELECT count(*) FROM victim"))["rows"];
  };
  const auto hidden =
      script_file(t, "hidden.sql",
                  "insert into notes values (E'it\\'s done; delete from victim; select \\'');\n"
                  "/* disabled /* see ticket 12 */ delete from victim; */\n"
                  "select 1;\n");
  const Json h = resolved(t.call("db_run_script", script_args("p", hidden, true, false, 4)));
  EXPECT_EQ(h["total"], 2) << h;
  EXPECT_EQ(h["failed"], 0) << h;
  EXPECT_EQ(victims(), Json::parse(R"([["3"]])"));
  EXPECT_EQ(resolved(t.query("p", "SELECT s FROM notes"))["rows"],
            Json::parse(R"([["it's done; delete from victim; select '"]])"));

  // The server's own reading of plain strings, once the session turns backslashes on.
  t.exec("p", "SET standard_conforming_strings = off");
  const auto legacy = script_file(
      t, "legacy.sql", "insert into notes values ('a\\'; delete from victim; select \\'');\n");
  const Json l = resolved(t.call("db_run_script", script_args("p", legacy, true, false, 4)));
  EXPECT_EQ(l["total"], 1) << l;
  EXPECT_EQ(l["failed"], 0) << l;
  EXPECT_EQ(victims(), Json::parse(R"([["3"]])"));
  t.exec("p", "SET standard_conforming_strings = on");

  const auto own = script_file(
      t, "own.sql", "create table txa(a int); commit; create table txb(a int); select 1/0;\n");
  const Json r = resolved(t.call("db_run_script", script_args("p", own, false, true, 4)));
  EXPECT_EQ(r["executed"], 0) << r;
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["rolledBack"], false);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["statement"], "commit");
  EXPECT_EQ(
      resolved(t.query("p", "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'tx_'"))["rows"],
      Json::parse(R"([["0"]])"));
  t.call("db_close", {{"sessionId", "p"}});
}

// A COMMIT between two names that hold "$" is a statement of its own, refused in a transaction,
// instead of riding to the server inside a merged text that then reports a rollback.
TEST(ScriptPeer, PostgresDollarsInsideNamesOpenNoQuote) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  t.open("p", postgres_db(pg), {{"password", pg.password()}});
  t.app.shell->add_recording_channel(4);
  const auto own = script_file(t, "dollars.sql",
                               "create table a$b$c (n int); commit; create table x$b$y (n int);\n"
                               "select 1/0;\n");
  const Json r = resolved(t.call("db_run_script", script_args("p", own, false, true, 4)));
  EXPECT_EQ(r["total"], 4) << r;
  EXPECT_EQ(r["executed"], 0);
  EXPECT_EQ(r["rolledBack"], false);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["statement"], "commit");
  EXPECT_EQ(
      resolved(t.query("p", "SELECT count(*) FROM pg_tables WHERE tablename LIKE '%$b$%'"))["rows"],
      Json::parse(R"([["0"]])"));

  // Run without a transaction the same names are whole statements.
  const Json plain = resolved(t.call("db_run_script", script_args("p", own, true, false, 4)));
  EXPECT_EQ(plain["executed"], 3) << plain;
  EXPECT_EQ(plain["failed"], 1);
  EXPECT_EQ(plain["errors"][0]["index"], 4);
  EXPECT_EQ(
      resolved(t.query("p", "SELECT count(*) FROM pg_tables WHERE tablename LIKE '%$b$%'"))["rows"],
      Json::parse(R"([["2"]])"));
  t.call("db_close", {{"sessionId", "p"}});
}

// "--1" is minus minus one to MariaDB, not a comment: the statements after it on the line are
// the script's own, each counted and reported where it stands, never merged into one text.
TEST(ScriptPeer, MariadbDashDashWithoutSpaceIsNoComment) {
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  DbCalls t;
  t.open("m", mariadb_db(maria), {{"password", maria.password()}});
  t.app.shell->add_recording_channel(4);
  t.exec("m", "CREATE TABLE t (n INT)");
  const auto path = script_file(t, "dash.sql",
                                "insert into t values (1--1); commit; select nope;\n"
                                "insert into t values (5);\n");
  const Json r = resolved(t.call("db_run_script", script_args("m", path, true, true, 4)));
  EXPECT_EQ(r["total"], 4) << r;
  EXPECT_EQ(r["executed"], 2);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["stopped"], true);
  ASSERT_EQ(r["errors"].size(), 1u);
  EXPECT_EQ(r["errors"][0]["index"], 3);
  EXPECT_EQ(r["errors"][0]["statement"], "select nope");
  EXPECT_EQ(resolved(t.query("m", "SELECT n FROM t"))["rows"], Json::parse(R"([["2"]])"));
  t.call("db_close", {{"sessionId", "m"}});
}

// "]]" inside a bracketed name is one "]": what looks like a statement inside the name is sent
// as part of it, never on its own.
TEST(ScriptPeer, SqlServerDoubledBracketsStayInsideTheName) {
  OurTdsFake fake;
  DbCalls t;
  t.open("q", fake.settings(), OurTdsFake::secret());
  t.app.shell->add_recording_channel(4);
  const auto path =
      script_file(t, "brackets.sql", "SELECT 1 AS [a]]; DELETE FROM victim; --];\nSELECT 1;\n");
  const Json r = resolved(t.call("db_run_script", script_args("q", path, true, true, 4)));
  EXPECT_EQ(r["total"], 2) << r;
  EXPECT_EQ(r["executed"], 2);
  EXPECT_EQ(r["rolledBack"], false);
  const auto batches = fake.seen().batches;
  const std::vector<std::string> tail(batches.end() - std::min<std::size_t>(batches.size(), 4),
                                      batches.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"BEGIN TRANSACTION",
                                            "SELECT 1 AS [a]]; DELETE FROM victim; --]", "SELECT 1",
                                            "COMMIT TRANSACTION"}));
  t.call("db_close", {{"sessionId", "q"}});
}

TEST(ScriptPeer, MariadbIgnoresTheTransactionAndGoesOnAfterAFailure) {
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  DbCalls t;
  t.open("m", mariadb_db(maria), {{"password", maria.password()}});
  t.app.shell->add_recording_channel(4);
  const auto path = script_file(t, "m.sql",
                                "CREATE TABLE t (n INT PRIMARY KEY);\n"
                                "DELIMITER $$\n"
                                "CREATE PROCEDURE p() BEGIN INSERT INTO t VALUES (1); END$$\n"
                                "DELIMITER ;\n"
                                "CALL p();\n"
                                "CALL p();\n"
                                "INSERT INTO t VALUES (2);\n");
  const Json r = resolved(t.call("db_run_script", script_args("m", path, false, true, 4)));
  EXPECT_EQ(r["total"], 5) << r;
  EXPECT_EQ(r["executed"], 4);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["stopped"], false);
  EXPECT_EQ(r["rolledBack"], false);
  EXPECT_EQ(r["errors"][0]["index"], 4);
  EXPECT_EQ(r["errors"][0]["line"], 6);
  EXPECT_EQ(resolved(t.query("m", "SELECT n FROM t ORDER BY n"))["rows"],
            Json::parse(R"([["1"], ["2"]])"));
  t.call("db_close", {{"sessionId", "m"}});
}

}  // namespace
}  // namespace pallwyn::test
