// db_run_script on a SQLite file in process: a transaction rolled back at a failure, failures
// counted without stop-on-error, the 50-error cap, progress counts, the file and decoding
// errors, a failed BEGIN and a cancel mid-run; a trigger created whole, and a transaction run
// refused before anything runs when the script ends transactions of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "dbclient/db_calls.hpp"
#include "harness/recording_channel.hpp"

namespace pallwyn::test {
namespace {

class ScriptCommands : public ::testing::Test, public DbCalls {
 protected:
  void SetUp() override {
    open("s", sqlite_db((app.data / "script.db").string()));
    exec("s", "CREATE TABLE t (n INTEGER PRIMARY KEY)");
    progress = app.shell->add_recording_channel(9);
  }
  std::string script_file(const std::string& name, const std::string& text) {
    const auto path = (app.data / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Json script_args(const std::string& path, bool stop_on_error, bool transaction) {
    return {{"sessionId", "s"},
            {"path", path},
            {"stopOnError", stop_on_error},
            {"transaction", transaction},
            {"onProgress", {{"__channel", 9}}}};
  }
  Answer run(const std::string& path, bool stop_on_error, bool transaction) {
    return call("db_run_script", script_args(path, stop_on_error, transaction));
  }
  Json count() { return resolved(query("s", "SELECT count(*) FROM t"))["rows"][0][0]; }

  std::shared_ptr<RecordingChannel> progress;
};

TEST_F(ScriptCommands, TransactionRollsBackAtTheFirstFailure) {
  const auto path = script_file("tx.sql",
                                "INSERT INTO t VALUES (1);\n"
                                "INSERT INTO t VALUES (2);\n"
                                "-- the third one fails\n"
                                "INSERT INTO t VALUES (1);\n"
                                "INSERT INTO t VALUES (4);\n"
                                "INSERT INTO t VALUES (5);\n");
  const Json r = resolved(run(path, false, true));
  EXPECT_EQ(r["total"], 5);
  EXPECT_EQ(r["executed"], 2);
  EXPECT_EQ(r["failed"], 1);
  EXPECT_EQ(r["skipped"], 0);
  EXPECT_EQ(r["affected"], 2);
  EXPECT_EQ(r["stopped"], true);
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_EQ(r["cancelled"], false);
  EXPECT_EQ(r["errors"], Json::parse(R"J([{"index": 3, "line": 4,
      "statement": "INSERT INTO t VALUES (1)", "message": "UNIQUE constraint failed: t.n"
}])J"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"total", "executed", "failed", "skipped", "affected",
                                            "errors", "elapsedMs", "stopped", "cancelled",
                                            "rolledBack"}));
  EXPECT_EQ(count(), "0");
  // The failing statement and those after it sent no progress.
  for (const auto& m : progress->messages()) EXPECT_LT(m["done"].get<int>(), 3) << m;

  // The same script without the transaction commits what worked and goes on.
  const Json on = resolved(run(path, false, false));
  EXPECT_EQ(on["executed"], 4);
  EXPECT_EQ(on["failed"], 1);
  EXPECT_EQ(on["stopped"], false);
  EXPECT_EQ(on["rolledBack"], false);
  EXPECT_EQ(count(), "4");
}

TEST_F(ScriptCommands, TriggerBodiesStayWholeAndOwnCommitsAreRefusedInATransaction) {
  exec("s", "CREATE TABLE sc (a TEXT); CREATE TABLE sc2 (b TEXT)");
  const auto trigger = script_file(
      "trigger.sql",
      "create trigger tr after insert on sc begin insert into sc2 values (new.a || ';x');\n"
      "  insert into sc2 values ('second;'); end;\n"
      "insert into sc values ('v');\n");
  const Json made = resolved(run(trigger, true, true));
  EXPECT_EQ(made["total"], 2) << made;
  EXPECT_EQ(made["failed"], 0) << made;
  EXPECT_EQ(resolved(query("s", "SELECT b FROM sc2 ORDER BY b"))["rows"],
            Json::parse(R"([["second;"], ["v;x"]])"));

  const auto own = script_file("own.sql",
                               "create table txa(a int);\ncommit;\ncreate table txb(a int);\n"
                               "select 1/0;\nend;\n");
  const Json r = resolved(run(own, false, true));
  EXPECT_EQ(r["executed"], 0) << r;
  EXPECT_EQ(r["failed"], 2);
  EXPECT_EQ(r["stopped"], true);
  EXPECT_EQ(r["rolledBack"], false);
  ASSERT_EQ(r["errors"].size(), 2u);
  EXPECT_EQ(r["errors"][0]["index"], 2);
  EXPECT_EQ(r["errors"][0]["line"], 2);
  EXPECT_EQ(r["errors"][1]["statement"], "end");
  EXPECT_NE(r["errors"][0]["message"].get<std::string>().find("modo transação"), std::string::npos);
  EXPECT_EQ(
      resolved(query("s", "SELECT count(*) FROM sqlite_master WHERE name LIKE 'tx%'"))["rows"],
      Json::parse(R"([["0"]])"));
  // Without the transaction the same script runs as written.
  const Json plain = resolved(run(own, false, false));
  EXPECT_EQ(plain["failed"].get<int>() + plain["executed"].get<int>(), 5) << plain;
  EXPECT_EQ(
      resolved(query("s", "SELECT count(*) FROM sqlite_master WHERE name LIKE 'tx%'"))["rows"],
      Json::parse(R"([["2"]])"));
}

TEST_F(ScriptCommands, FailuresAreCountedAndTheErrorListStopsAtFifty) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "SELEC " + std::to_string(i) + ";\n";
  text += "INSERT INTO t VALUES (1);";
  const Json r = resolved(run(script_file("bad.sql", text), false, false));
  EXPECT_EQ(r["failed"], 60);
  EXPECT_EQ(r["executed"], 1);
  EXPECT_EQ(r["errors"].size(), 50u);
  EXPECT_EQ(r["errors"][49]["index"], 50);
  EXPECT_EQ(r["errors"][49]["line"], 50);
  EXPECT_EQ(r["stopped"], false);
  const Json stopped = resolved(run(script_file("bad.sql", text), true, false));
  EXPECT_EQ(stopped["failed"], 1);
  EXPECT_EQ(stopped["executed"], 0);
  EXPECT_EQ(stopped["stopped"], true);
  EXPECT_EQ(stopped["rolledBack"], false);
}

TEST_F(ScriptCommands, AThousandFastStatementsSendFewProgressMessages) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "INSERT INTO t VALUES (" + std::to_string(i) + ");\n";
  const Json r = resolved(run(script_file("many.sql", text), true, true));
  EXPECT_EQ(r["executed"], 1000);
  EXPECT_EQ(r["affected"], 1000);
  EXPECT_EQ(count(), "1000");
  const auto messages = progress->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_LT(messages.size(), 1000u);
  EXPECT_EQ(messages.back()["done"], 1000);
  EXPECT_EQ(messages.back()["total"], 1000);
  std::uint64_t last = 0;
  for (const auto& m : messages) {
    EXPECT_GT(m["done"].get<std::uint64_t>(), last);
    last = m["done"].get<std::uint64_t>();
  }
}

TEST_F(ScriptCommands, FileErrorsAndAFailedBegin) {
  EXPECT_EQ(rejection(run(script_file("empty.sql", "-- nothing\n/* here */\n"), false, false)),
            "o arquivo não tem nenhum comando");
  EXPECT_EQ(count(), "0");  // the session is free again
  EXPECT_EQ(rejection(run((app.data / "missing.sql").string(), false, false)),
            "não foi possível ler o arquivo: " + std::generic_category().message(ENOENT));
  EXPECT_EQ(rejection(run(script_file("bin.sql", std::string("SELECT\0 1;", 10)), false, false)),
            "arquivo binário: o editor de texto não abre este tipo de arquivo");
  EXPECT_EQ(rejection(call("db_run_script", {{"sessionId", "gone"},
                                             {"path", "x"},
                                             {"stopOnError", false},
                                             {"transaction", false},
                                             {"onProgress", {{"__channel", 9}}}})),
            "a conexão com o banco foi encerrada");

  // An open transaction on the session's connection makes the script's BEGIN fail.
  exec("s", "BEGIN");
  const Json r = resolved(run(script_file("one.sql", "INSERT INTO t VALUES (1);"), false, true));
  EXPECT_EQ(r["executed"], 0);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(r["stopped"], false);
  EXPECT_EQ(r["errors"], Json::parse(R"J([{"index": 0, "line": 0, "statement": "BEGIN",
      "message": "cannot start a transaction within a transaction"}])J"));
}

TEST_F(ScriptCommands, CancelMidRunStopsAndTheSessionReconnects) {
  std::string text;
  const std::string slow =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
      "SELECT count(*) FROM n;\n";
  for (int i = 0; i < 2000; ++i) text += slow;
  auto running = start("db_run_script", script_args(script_file("slow.sql", text), false, true));
  ASSERT_TRUE(progress->wait_messages(1));
  EXPECT_EQ(rejection(query("s", "SELECT 1")), "há uma consulta em andamento");
  EXPECT_EQ(resolved(call("db_cancel", {{"sessionId", "s"}})), Json(nullptr));
  ASSERT_EQ(running.wait_for(kDbHangBound), std::future_status::ready);
  const Json r = resolved(running.get());
  EXPECT_EQ(r["cancelled"], true);
  EXPECT_EQ(r["stopped"], true);
  EXPECT_EQ(r["rolledBack"], true);
  EXPECT_GT(r["executed"].get<int>(), 0);
  EXPECT_LT(r["executed"].get<int>(), 2000);
  EXPECT_EQ(r["failed"], 0);
  EXPECT_EQ(count(), "0");
}

}  // namespace
}  // namespace pallwyn::test
