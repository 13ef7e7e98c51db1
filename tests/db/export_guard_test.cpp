// What an export lets through on SQL Server and MongoDB, whose export connections cannot be
// made read-only: one table of statements each.
#include "db/export_guard.hpp"

#include <gtest/gtest.h>

namespace pallwyn::db {
namespace {

TEST(ExportGuard, SqlServerLetsOnlyReadingStatementsThrough) {
  struct Case {
    std::string_view sql;
    bool allowed;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE name = 'drop'", true},
      {"select * into copy from t", false},
      {"WITH c AS (SELECT 1 AS x) SELECT x FROM c", true},
      {"EXEC sp_who", false},
      {"-- a note\nselect 1", true},
      {"/* insert */ select 1", true},
      {"select [update] from t", true},
      {"select \"delete\" from t", true},
      {"select 1; delete from t", false},
      {"SELECT 1 INTO #t", false},
      {"select 1into t from x", false},
      {"select 0xinto t from x", false},
      {"select N'it''s' , 1", true},
      // "]]" stays inside the bracketed name, so the quote after it opens nothing.
      {"select [a]]'b] into t from x -- '", false},
      {"select 'unterminated into", true},
      {"/* unterminated", false},
      {"", false},
      {"  ", false},
      {"update t set a = 1", false},
      {"select * from openrowset('x')", false},
      {"select x_into from t", true},
      {"SeLeCt 1; UsE master", false},
  };
  for (const auto& c : cases) {
    auto r = sqlserver_export_guard(c.sql);
    EXPECT_EQ(r.has_value(), c.allowed) << c.sql;
    if (!r) {
      EXPECT_EQ(display_app_error(r.error()),
                "no SQL Server a exportação só aceita consultas de leitura (SELECT/WITH, sem "
                "INSERT, UPDATE, DELETE, INTO, EXEC…)");
    }
  }
}

TEST(ExportGuard, MongoLetsOnlyReadingCommandsThrough) {
  struct Case {
    std::string_view command;
    bool allowed;
  };
  const Case cases[] = {
      {"show dbs", true},
      {"show collections", true},
      {"show tables", true},
      {"show users", false},
      {"@@collections", true},
      {R"({"find": "c", "filter": {}})", true},
      {R"(  {"aggregate": "c", "pipeline": [{"$match": {}}], "cursor": {}})", true},
      {R"({"aggregate": "c", "pipeline": [{"$match": {}}, {"$out": "x"}], "cursor": {}})", false},
      {R"({"aggregate": "c", "pipeline": [{"$merge": {"into": "x"}}], "cursor": {}})", false},
      {R"({"aggregate": "c", "pipeline": [{"\u0024out": "x"}], "cursor": {}})", false},
      {R"({"ping": 1})", true},
      {R"({"insert": "c", "documents": [{}]})", false},
      {R"({"Find": "c"})", false},
      {R"({"delete": "c", "deletes": []})", false},
      {R"({"find": )", false},
      {"db.runCommand({ping: 1})", true},
      {"db.runCommand({insert: 'c', documents: [{}]})", false},
      {"db.users.find({age: {$gt: 30}}).sort({name: 1}).limit(5)", true},
      {"db.getCollection('a b').countDocuments({})", true},
      {"db.getCollectionNames()", true},
      {"db.c.aggregate([{$match: {}}, {$out: 'x'}])", false},
      {R"(db.c.aggregate([{$facet: {a: [{"\u0024merge": {into: 'x'}}]}}]))", false},
      // The tab ignores what follows the ";" too: only the find runs.
      {"db.c.find({}); db.c.drop()", true},
      {"db.c.find({}).drop()", false},
      {"db.c.drop()", false},
      {"db.c.insertOne({})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = mongo_export_guard(c.command);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command;
  }
  EXPECT_TRUE(export_guard(DbEngine::Postgres, "DELETE FROM t"));
  EXPECT_FALSE(export_guard(DbEngine::SqlServer, "DELETE FROM t"));
}

}  // namespace
}  // namespace pallwyn::db
