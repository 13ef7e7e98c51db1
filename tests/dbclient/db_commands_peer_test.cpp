// The database tab commands as the page calls them, against real PostgreSQL 15 and MariaDB
// servers, a SQLite file, our SQL Server and MongoDB fakes (no such servers run here) and a
// jump host (the test sshd): opening and testing, switching
// database, queries with their limits and counts, the one-query rule, cancelling a long
// statement, closing, and the jump bridge that serves only this process's connections.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "commands/command_env.hpp"
#include "commands/db.hpp"
#include "db/result_collector.hpp"
#include "dbclient/session.hpp"
#include "harness/db_servers.hpp"
#include "harness/foreign_client.hpp"
#include "harness/jump_harness.hpp"
#include "harness/mongo_fake.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/tds_fake.hpp"
#include "harness/test_app.hpp"
#include "program/dispatch.hpp"
#include "tunnels/net_helpers.hpp"

namespace pallwyn::test {
namespace {

// PostgreSQL's TLS request, which a served connection answers with one byte.
constexpr std::string_view kPostgresSslRequest{"\x00\x00\x00\x08\x04\xd2\x16\x2f", 8};

// Bounds that only keep a broken test from hanging; nothing is timed.
constexpr auto kHangBound = std::chrono::seconds(60);

class DbCommandsTest : public ::testing::Test {
 protected:
  std::future<Answer> start(std::string_view name, Json args) {
    last_reply_ = std::make_shared<PromiseReply>();
    return start_command(t_.app, name, std::move(args), last_reply_);
  }
  Answer call(std::string_view name, Json args) {
    return answer_within(start(name, std::move(args)), kHangBound);
  }
  Json open_args(std::string session, Json db, Json secret = nullptr, Json jump = nullptr) {
    return {{"args",
             {{"sessionId", session},
              {"connectionId", "conn-" + session},
              {"db", std::move(db)},
              {"secret", std::move(secret)},
              {"jump", std::move(jump)}}}};
  }
  Answer query(const std::string& session, const std::string& sql, std::uint64_t limit = 1000) {
    return call("db_query", {{"sessionId", session}, {"sql", sql}, {"limit", limit}});
  }
  DbSessionPtr session(const std::string& id) {
    auto s = t_.app->state->db_sessions.find(id);
    return s ? *s : nullptr;
  }

  // Starts the long statement, checks a second query is refused while it runs, cancels it
  // (again until it answers: the first db_cancel may come before its task is registered) and
  // checks the session works afterwards.
  void cancel_long_statement(const std::string& id, const std::string& sleep_sql) {
    auto running = start("db_query", {{"sessionId", id}, {"sql", sleep_sql}, {"limit", 10}});
    auto running_reply = last_reply_;
    auto s = session(id);
    ASSERT_TRUE(s);
    for (int i = 0; i < 600 && !s->query_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(s->query_running());
    EXPECT_EQ(rejection(query(id, "SELECT 1")), "há uma consulta em andamento");
    Answer answer;
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(resolved(call("db_cancel", {{"sessionId", id}})), Json(nullptr));
      if (running.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) break;
    }
    ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(rejection(running.get()), "consulta cancelada");
    EXPECT_EQ(running_reply->kind(), "cancelled") << "a stop the user asked for, not a failure";
    EXPECT_FALSE(s->query_running());
    EXPECT_EQ(resolved(query(id, "SELECT 1 AS one"))["rows"], Json::parse(R"([["1"]])"));
  }

  TestApp t_;
  std::shared_ptr<PromiseReply> last_reply_;
};

Json postgres_db(const PostgresServer& pg, std::uint16_t port = 0) {
  return {{"engine", "postgres"},      {"host", " 127.0.0.1 "}, {"port", port ? port : pg.port()},
          {"database", pg.database()}, {"username", pg.user()}, {"connectTimeoutSecs", 10}};
}

TEST_F(DbCommandsTest, PostgresOpenTestUseQueryAndClose) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  const Json secret = {{"password", pg.password()}};

  const Json tested = resolved(call("db_test", open_args("a", postgres_db(pg), secret)));
  EXPECT_TRUE(tested["version"].get<std::string>().starts_with("PostgreSQL 15")) << tested;
  EXPECT_EQ(tested["database"], "postgres");
  EXPECT_EQ(tested.begin().key(), "version");
  EXPECT_TRUE(t_.app->state->db_sessions.empty());

  EXPECT_EQ(resolved(call("db_open", open_args("a", postgres_db(pg), secret))), tested);
  ASSERT_TRUE(session("a"));

  // Argument and input errors, the first before any session lookup.
  EXPECT_EQ(rejection(query("a", "  \n ")), "escreva uma consulta");
  EXPECT_EQ(rejection(query("nobody", "SELECT 1")), "a conexão com o banco foi encerrada");
  EXPECT_EQ(rejection(call("db_use", {{"sessionId", "nobody"}, {"database", "x"}})),
            "a conexão com o banco foi encerrada");
  EXPECT_NE(rejection(call("db_query", {{"sessionId", "a"}, {"sql", "SELECT 1"}})), "(resolved)");

  const Json select = resolved(query("a", "SELECT 1 AS one, NULL::text AS nothing"));
  EXPECT_EQ(select["columns"], Json::parse(R"([{"name":"one","dataType":"int4"},
                                               {"name":"nothing","dataType":"text"}])"));
  EXPECT_EQ(select["rows"], Json::parse(R"([["1",null]])"));
  EXPECT_EQ(select["affected"], Json(nullptr));
  EXPECT_EQ(select["truncated"], false);
  EXPECT_TRUE(select["elapsedMs"].is_number_unsigned());

  ASSERT_TRUE(
      resolved(query("a", "CREATE TABLE t (n int); INSERT INTO t VALUES (1),(2),(3)")).is_object());
  const Json updated = resolved(query("a", "UPDATE t SET n = n + 1"));
  EXPECT_EQ(updated["affected"], 3);
  EXPECT_EQ(updated["columns"], Json::array());
  // A statement error keeps the session usable, and says where the server put it.
  EXPECT_NE(rejection(query("a", "SELEC 1")), "(resolved)");
  EXPECT_EQ(last_reply_->kind(), "other");
  EXPECT_EQ(last_reply_->position(), 1u);

  // Exactly the limit is not truncated; one more row is, and the next query reconnects.
  EXPECT_EQ(resolved(query("a", "SELECT n FROM t ORDER BY n", 3))["truncated"], false);
  const Json cut = resolved(query("a", "SELECT n FROM t ORDER BY n", 2));
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["rows"].size(), 2u);
  EXPECT_EQ(resolved(query("a", "SELECT n FROM t ORDER BY n", 0))["rows"].size(), 1u);

  // Switching database: a missing one fails and the session stays where it was.
  const Json used = resolved(call("db_use", {{"sessionId", "a"}, {"database", "template1"}}));
  EXPECT_EQ(used, Json::parse(R"({"version":"","database":"template1"})"));
  EXPECT_NE(rejection(call("db_use", {{"sessionId", "a"}, {"database", "no_such_db"}})),
            "(resolved)");
  EXPECT_EQ(resolved(query("a", "SELECT current_database()"))["rows"],
            Json::parse(R"([["template1"]])"));

  EXPECT_EQ(resolved(call("db_close", {{"sessionId", "a"}})), Json(nullptr));
  EXPECT_EQ(resolved(call("db_close", {{"sessionId", "a"}})), Json(nullptr));
  EXPECT_EQ(resolved(call("db_cancel", {{"sessionId", "a"}})), Json(nullptr));
  EXPECT_EQ(rejection(query("a", "SELECT 1")), "a conexão com o banco foi encerrada");

  // A wrong password: the driver's text, which never carries the password typed.
  const std::string wrong = "Wr0ng-pässword-xyz";
  const auto refused =
      rejection(call("db_open", open_args("b", postgres_db(pg), {{"password", wrong}})));
  EXPECT_NE(refused, "(resolved)");
  EXPECT_EQ(refused.find(wrong), std::string::npos) << refused;
  EXPECT_FALSE(session("b"));
}

TEST_F(DbCommandsTest, PostgresCancelStopsTheStatementAndTheSessionGoesOn) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  ASSERT_TRUE(
      resolved(call("db_open", open_args("c", postgres_db(pg), {{"password", pg.password()}})))
          .is_object());
  cancel_long_statement("c", "SELECT pg_sleep(60)");
  call("db_close", {{"sessionId", "c"}});
}

TEST_F(DbCommandsTest, MariadbOpenQueryCancelAndNoDefaultDatabase) {
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  Json db = {{"engine", "mariadb"},
             {"host", "127.0.0.1"},
             {"port", maria.port()},
             {"username", maria.user()},
             {"connectTimeoutSecs", 10}};
  const Json secret = {{"password", maria.password()}};
  // Without a default database the current-database probe gives NULL.
  const Json bare = resolved(call("db_open", open_args("m", db, secret)));
  EXPECT_FALSE(bare["version"].get<std::string>().empty()) << bare;
  EXPECT_EQ(bare["database"], Json(nullptr));
  const Json used = resolved(call("db_use", {{"sessionId", "m"}, {"database", maria.database()}}));
  EXPECT_EQ(used["database"], maria.database());

  ASSERT_TRUE(resolved(query("m", "CREATE TABLE t (n INT)")).is_object());
  EXPECT_EQ(resolved(query("m", "INSERT INTO t VALUES (1),(2),(3)"))["affected"], 3);
  EXPECT_EQ(resolved(query("m", "UPDATE t SET n = n + 1; UPDATE t SET n = n + 1"))["affected"], 6);
  cancel_long_statement("m", "SELECT SLEEP(60)");
  // Stopped on the server too (KILL QUERY), not only the client's wait: the sleep leaves the
  // process list long before its 60 seconds.
  Json left;
  for (int i = 0; i < 300; ++i) {
    left = resolved(query("m",
                          "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                          "WHERE INFO LIKE 'SELECT SLEEP(60)%'"))["rows"];
    if (left == Json::parse(R"([["0"]])")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(left, Json::parse(R"([["0"]])"));
  // The reconnect after the cancel keeps the database chosen with db_use.
  EXPECT_EQ(resolved(query("m", "SELECT DATABASE()"))["rows"][0][0], maria.database());
  call("db_close", {{"sessionId", "m"}});
}

TEST_F(DbCommandsTest, SqliteInProcessAndTheValidationTexts) {
  const auto file = (t_.data.path() / "local.db").string();
  Json db = {{"engine", "sqlite"}, {"host", ""}, {"port", 0}, {"file", " " + file + " "}};
  const Json info = resolved(call("db_open", open_args("s", db)));
  EXPECT_TRUE(info["version"].get<std::string>().starts_with("SQLite 3")) << info;
  EXPECT_EQ(info["database"], "main");
  ASSERT_TRUE(resolved(query("s", "CREATE TABLE t (n INTEGER)")).is_object());
  EXPECT_EQ(resolved(query("s", "INSERT INTO t VALUES (1),(2),(3)"))["affected"], 3);
  EXPECT_EQ(resolved(query("s", "SELECT count(*) AS c FROM t"))["rows"], Json::parse(R"([["3"]])"));

  // Opened again under the same id: the new session answers, the old one is gone.
  const auto first = session("s");
  ASSERT_TRUE(resolved(call("db_open", open_args("s", db))).is_object());
  EXPECT_NE(session("s"), first);
  call("db_close", {{"sessionId", "s"}});

  db["file"] = "   ";
  EXPECT_EQ(rejection(call("db_open", open_args("x", db))), "informe o arquivo do banco");
  db.erase("file");
  EXPECT_EQ(rejection(call("db_test", open_args("x", db))), "informe o arquivo do banco");
  const Json pg = {{"engine", "postgres"}, {"host", "  "}, {"port", 5432}};
  EXPECT_EQ(rejection(call("db_open", open_args("x", pg))), "informe o host");
  // Reading errors come from the argument reader, naming "args".
  const auto bad = rejection(call("db_open", {{"args", {{"sessionId", "x"}}}}));
  EXPECT_NE(bad.find("args"), std::string::npos) << bad;
  EXPECT_TRUE(t_.app->state->db_sessions.empty());
}

// The listener closes on its strand after close(): wait for that, within the hang bound.
bool comes_to_refuse(std::uint16_t port) {
  for (int i = 0; i < 600; ++i) {
    if (port_refuses(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

Json jump_json(const Sshd& sshd) {
  return {{"connection",
           {{"id", "bastion"},
            {"protocol", "ssh"},
            {"ssh",
             {{"host", "127.0.0.1"},
              {"port", sshd.port()},
              {"username", ssh_test_account().user},
              {"auth", {{"method", "password"}}},
              {"connectTimeoutSecs", 10}}}}},
          {"secret", {{"password", ssh_test_account().password}}}};
}

TEST_F(DbCommandsTest, JumpBridgeCarriesTheDriverOnlyAndClosesWithTheSession) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  const Json secret = {{"password", pg.password()}};
  const Json jump = jump_json(sshd);

  const Json info = resolved(call("db_open", open_args("j", postgres_db(pg), secret, jump)));
  EXPECT_TRUE(info["version"].get<std::string>().starts_with("PostgreSQL")) << info;
  auto s = session("j");
  ASSERT_TRUE(s && s->tunnelled());
  const auto settings = s->settings();
  EXPECT_EQ(settings.host, "127.0.0.1");
  EXPECT_TRUE(settings.tunnelled);
  const auto bridge_port = settings.port;
  EXPECT_NE(bridge_port, pg.port());
  // Seen from the server, the statement arrives through the jump host.
  EXPECT_EQ(resolved(query("j", "SELECT 40 + 2"))["rows"], Json::parse(R"([["42"]])"));

  // Another process that finds the port is dropped; the server never answers it.
  EXPECT_EQ(reply_to_another_process(bridge_port, kPostgresSslRequest), "");
  // A truncated result drops the connection: the reconnect goes through the same bridge.
  EXPECT_EQ(resolved(query("j", "SELECT generate_series(1, 5)", 2))["truncated"], true);
  EXPECT_EQ(resolved(query("j", "SELECT 1"))["rows"], Json::parse(R"([["1"]])"));
  EXPECT_EQ(s->settings().port, bridge_port);

  // Opened again under the same id: the replaced session's bridge is closed, not leaked.
  ASSERT_TRUE(resolved(call("db_open", open_args("j", postgres_db(pg), secret, jump))).is_object());
  const auto second_port = session("j")->settings().port;
  EXPECT_TRUE(comes_to_refuse(bridge_port));
  s.reset();
  EXPECT_EQ(resolved(call("db_close", {{"sessionId", "j"}})), Json(nullptr));
  EXPECT_TRUE(comes_to_refuse(second_port));

  // A failed driver connect through the jump host leaves nothing behind.
  const auto refused =
      rejection(call("db_test", open_args("k", postgres_db(pg), {{"password", "wrong"}}, jump)));
  EXPECT_NE(refused, "(resolved)");
  EXPECT_TRUE(t_.app->state->db_sessions.empty());
}

TEST_F(DbCommandsTest, SqlServerOpenQueryCountsAndClose) {
  OurTdsFake fake;
  const Json db = fake.settings();
  const Json secret = OurTdsFake::secret();
  const Json info = resolved(call("db_open", open_args("q", db, secret)));
  EXPECT_EQ(info,
            (Json{{"version", "Microsoft SQL Server 2022 (our fake)"}, {"database", "loja"}}));
  const Json kinds = resolved(query("q", "SELECT * FROM kinds"));
  EXPECT_EQ(kinds["rows"].size(), 2u);
  EXPECT_EQ(kinds["columns"][0], Json::parse(R"({"name": "int_col", "dataType": "int"})"));
  EXPECT_EQ(kinds["affected"], Json(nullptr));
  const Json inserted = resolved(query("q", "INSERT INTO t VALUES (1),(2),(3),(4),(5)"));
  EXPECT_EQ(inserted["affected"], 5);
  EXPECT_EQ(inserted["columns"], Json::array());
  const Json limited = resolved(query("q", "SELECT n FROM numbers", 3));
  EXPECT_EQ(limited["rows"], Json::parse(R"([["1"], ["2"], ["3"]])"));
  EXPECT_EQ(limited["truncated"], true);
  // The truncated result left its connection behind: the next query logs in again.
  EXPECT_EQ(rejection(query("q", "SELECT boom")), "Invalid object name 'boom'.");
  EXPECT_EQ(resolved(call("db_close", {{"sessionId", "q"}})), Json(nullptr));

  // The password never reaches an error text.
  const Json wrong = {{"password", "hunter2-wrong"}};
  const auto refused = rejection(call("db_test", open_args("r", db, wrong)));
  EXPECT_EQ(refused, "Login failed for user 'sa'.");
  EXPECT_TRUE(t_.app->state->db_sessions.empty());
}

TEST_F(DbCommandsTest, MongoThroughTheJumpHostOpensQueriesAndCloses) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  OurMongoFake fake;
  const Json db = {{"engine", "mongodb"},
                   {"host", "127.0.0.1"},
                   {"port", fake.port()},
                   {"connectTimeoutSecs", 10}};
  const Json info = resolved(call("db_open", open_args("g", db, nullptr, jump_json(sshd))));
  EXPECT_EQ(info, Json::parse(R"({"version": "MongoDB 7.0.2-our-fake", "database": "test"})"));
  auto s = session("g");
  ASSERT_TRUE(s && s->tunnelled());
  const auto bridge_port = s->settings().port;
  EXPECT_NE(bridge_port, fake.port());

  const Json dbs = resolved(query("g", "@@databases"));
  EXPECT_EQ(dbs["rows"], Json::parse(R"([["arquivo"], ["loja"]])"));
  const Json used = resolved(call("db_use", {{"sessionId", "g"}, {"database", "loja"}}));
  EXPECT_EQ(used, Json::parse(R"({"version": "", "database": "loja"})"));
  const Json pinged = resolved(query("g", R"({"ping": 1})"));
  EXPECT_EQ(pinged["rows"], Json::parse(R"([["1"]])"));
  const auto seen = fake.seen();
  EXPECT_NE(std::find(seen.commands.begin(), seen.commands.end(), "ping@loja"),
            seen.commands.end());

  s.reset();
  EXPECT_EQ(resolved(call("db_close", {{"sessionId", "g"}})), Json(nullptr));
  EXPECT_TRUE(comes_to_refuse(bridge_port));
}

// The server ends the session under the tab (pg_terminate_backend, KILL): the statement that
// meets it fails, and the next one reconnects instead of failing for good.
TEST_F(DbCommandsTest, ASessionTheServerEndedReconnectsOnTheNextStatement) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  const Json secret = {{"password", pg.password()}};
  ASSERT_TRUE(resolved(call("db_open", open_args("victim", postgres_db(pg), secret))).is_object());
  ASSERT_TRUE(resolved(call("db_open", open_args("killer", postgres_db(pg), secret))).is_object());
  const auto pid = resolved(query("victim", "SELECT pg_backend_pid()"))["rows"][0][0];
  ASSERT_EQ(resolved(query("killer",
                           "SELECT pg_terminate_backend(" + pid.get<std::string>() + ")"))["rows"],
            Json::parse(R"([["t"]])"));
  EXPECT_NE(rejection(query("victim", "SELECT 1")), "(resolved)");
  const Json again = resolved(query("victim", "SELECT pg_backend_pid()"));
  ASSERT_TRUE(again.is_object());
  EXPECT_NE(again["rows"][0][0], pid);

  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  Json db = {{"engine", "mariadb"},          {"host", "127.0.0.1"},
             {"port", maria.port()},         {"username", maria.user()},
             {"database", maria.database()}, {"connectTimeoutSecs", 10}};
  const Json maria_secret = {{"password", maria.password()}};
  ASSERT_TRUE(resolved(call("db_open", open_args("mv", db, maria_secret))).is_object());
  ASSERT_TRUE(resolved(call("db_open", open_args("mk", db, maria_secret))).is_object());
  const auto id = resolved(query("mv", "SELECT CONNECTION_ID()"))["rows"][0][0];
  ASSERT_TRUE(resolved(query("mk", "KILL " + id.get<std::string>())).is_object());
  EXPECT_NE(rejection(query("mv", "SELECT 1")), "(resolved)");
  const Json back = resolved(query("mv", "SELECT CONNECTION_ID()"));
  ASSERT_TRUE(back.is_object());
  EXPECT_NE(back["rows"][0][0], id);
  for (const char* id_name : {"victim", "killer", "mv", "mk"})
    call("db_close", {{"sessionId", id_name}});
}

// 2,000 rows of a 20,000-character column pass the result's byte budget: reading stops there,
// marked truncated, and the page's answer stays within the budget.
TEST_F(DbCommandsTest, AResultStopsAtItsByteBudget) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  ASSERT_TRUE(
      resolved(call("db_open", open_args("big", postgres_db(pg), {{"password", pg.password()}})))
          .is_object());
  const Json cut = resolved(
      query("big", "SELECT repeat('x', 20000) AS wide FROM generate_series(1, 2000)", 20000));
  ASSERT_TRUE(cut.is_object());
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_LT(cut["rows"].size(), 2000u);
  EXPECT_GT(cut["rows"].size(), 100u);
  EXPECT_LE(cut.dump().size(), db::kMaxResultBytes);
  // The cut result left rows unread: the next statement still answers.
  EXPECT_EQ(resolved(query("big", "SELECT 1 AS one"))["rows"], Json::parse(R"([["1"]])"));

  // One row of 1,000 such columns is alone past the budget: it comes cut, not as headers only.
  std::string wide = "SELECT ";
  for (int i = 0; i < 1000; ++i) wide += (i ? ", " : "") + std::string("repeat('y', 20000)");
  const Json one = resolved(query("big", wide + " FROM generate_series(1, 3)", 100));
  ASSERT_TRUE(one.is_object());
  EXPECT_EQ(one["truncated"], true);
  ASSERT_EQ(one["rows"].size(), 1u);
  ASSERT_EQ(one["rows"][0].size(), 1000u);
  const auto cell = one["rows"][0][999].get<std::string>();
  EXPECT_TRUE(cell.ends_with("\u2026")) << cell.size();
  EXPECT_GT(cell.size(), 10'000u);
  EXPECT_LE(one.dump().size(), db::kMaxResultBytes);
  call("db_close", {{"sessionId", "big"}});
}

// Errors the server reported read as the server's message alone; the client's own failures
// keep the client's text.
TEST_F(DbCommandsTest, ServerErrorsCarryOnlyTheServersMessage) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  EXPECT_EQ(rejection(call("db_open", open_args("w", postgres_db(pg), {{"password", "wrong"}}))),
            "password authentication failed for user \"" + pg.user() + "\"");
  ASSERT_TRUE(
      resolved(call("db_open", open_args("p", postgres_db(pg), {{"password", pg.password()}})))
          .is_object());
  EXPECT_EQ(rejection(query("p", "SELEC 1")), "syntax error at or near \"SELEC\"");
  call("db_close", {{"sessionId", "p"}});

  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  Json db = {{"engine", "mariadb"},          {"host", "127.0.0.1"},
             {"port", maria.port()},         {"username", maria.user()},
             {"database", maria.database()}, {"connectTimeoutSecs", 10}};
  const auto denied = rejection(call("db_open", open_args("mw", db, {{"password", "wrong"}})));
  EXPECT_TRUE(denied.starts_with("Access denied for user '" + maria.user() + "'")) << denied;
  ASSERT_TRUE(
      resolved(call("db_open", open_args("m", db, {{"password", maria.password()}}))).is_object());
  const auto syntax = rejection(query("m", "SELEC 1"));
  EXPECT_TRUE(syntax.starts_with("You have an error in your SQL syntax")) << syntax;
  call("db_close", {{"sessionId", "m"}});

  const auto file = (t_.data.path() / "errors.db").string();
  const Json lite = {{"engine", "sqlite"}, {"host", ""}, {"port", 0}, {"file", file}};
  ASSERT_TRUE(resolved(call("db_open", open_args("s", lite))).is_object());
  EXPECT_EQ(rejection(query("s", "SELEC 1")), "near \"SELEC\": syntax error");
  call("db_close", {{"sessionId", "s"}});

  // Nothing listens on a port just freed: the program's words, naming where it tried.
  const auto refused = rejection(
      call("db_open", open_args("r", postgres_db(pg, free_loopback_port()), {{"password", "x"}})));
  EXPECT_TRUE(refused.starts_with("não foi possível conectar em 127.0.0.1:")) << refused;
}

}  // namespace
}  // namespace pallwyn::test
