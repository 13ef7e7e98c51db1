// Which statements begin, end or roll back a transaction of their own, per engine.
#include "db/transaction_control.hpp"

#include <gtest/gtest.h>

namespace pallwyn::db {
namespace {

TEST(ControlsTransaction, PerEngine) {
  constexpr auto pg = DbEngine::Postgres;
  constexpr auto lite = DbEngine::Sqlite;
  constexpr auto ms = DbEngine::SqlServer;
  struct Case {
    DbEngine engine;
    const char* statement;
    bool controls;
  };
  const Case cases[] = {
      {pg, "commit", true},
      {pg, "  COMMIT WORK", true},
      {pg, "end", true},
      {pg, "BEGIN ISOLATION LEVEL SERIALIZABLE", true},
      {pg, "start transaction", true},
      {pg, "abort", true},
      {pg, "rollback", true},
      {pg, "ROLLBACK PREPARED 'x'", true},
      {pg, "prepare transaction 'x'", true},
      {pg, "/* note */ commit", true},
      {pg, "rollback to savepoint a", false},
      {pg, "ROLLBACK WORK TO a", false},
      {pg, "savepoint a", false},
      {pg, "release savepoint a", false},
      {pg, "prepare q as select 1", false},
      {pg, "select 'commit'", false},
      {pg, "insert into t values (E'\\'; commit')", false},
      {pg, "create table commit_log (a int)", false},
      {pg, "start_things()", false},
      {lite, "BEGIN IMMEDIATE", true},
      {lite, "end transaction", true},
      {lite, "rollback", true},
      {lite, "rollback transaction to savepoint s", false},
      {lite, "create trigger t after insert on a begin delete from b; end", false},
      {ms, "COMMIT", true},
      {ms, "BEGIN TRAN", true},
      {ms, "insert into t values (1)\nCOMMIT TRANSACTION", true},
      {ms, "IF @@ERROR <> 0 ROLLBACK", true},
      {ms, "begin distributed transaction", true},
      {ms, "BEGIN\n  SELECT 1\nEND", false},
      {ms, "select [commit], 'rollback' -- commit", false},
      {ms, "CREATE PROCEDURE p AS BEGIN TRAN; UPDATE t SET a = 1; COMMIT", false},
      {ms, "create or alter procedure p as commit", false},
      {ms, "create table t (a int)\ncommit", true},
      {DbEngine::Mysql, "commit", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(controls_transaction(c.statement, c.engine), c.controls) << c.statement;
}

}  // namespace
}  // namespace pallwyn::db
