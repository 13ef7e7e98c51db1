// The export guards as the page meets them, against our SQL Server and MongoDB fakes (no such
// servers run here): a writing statement is refused before any connection is made, a reading
// one is exported after the session statement.
#include <gtest/gtest.h>

#include "dbclient/db_calls.hpp"
#include "harness/mongo_fake.hpp"
#include "harness/tds_fake.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

TEST(ExportGuardCommands, SqlServerRefusesWritesBeforeConnecting) {
  OurTdsFake fake;
  DbCalls t;
  t.open("q", fake.settings(), OurTdsFake::secret());
  const auto target = t.app.data / "n.csv";
  const auto batches = fake.seen().batches.size();
  for (const char* sql : {"DELETE FROM t", "select * into copy from t", "EXEC sp_who",
                          "SELECT 1; INSERT INTO t VALUES (9)"}) {
    EXPECT_EQ(rejection(t.call("db_export", export_args("q", sql, target, "csv"))),
              "no SQL Server a exportação só aceita consultas de leitura (SELECT/WITH, sem "
              "INSERT, UPDATE, DELETE, INTO, EXEC…)")
        << sql;
  }
  EXPECT_EQ(fake.seen().batches.size(), batches);
  EXPECT_FALSE(std::filesystem::exists(target));

  EXPECT_EQ(resolved(t.call("db_export", export_args("q", "SELECT n FROM numbers", target, "csv"))),
            Json(50));
  const auto file = read_file(target);
  EXPECT_TRUE(file.starts_with("\xEF\xBB\xBFn\r\n1\r\n2\r\n")) << file.substr(0, 40);
  const auto seen = fake.seen().batches;
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "SET NOCOUNT ON");
  EXPECT_EQ(seen.back(), "SELECT n FROM numbers");
  t.call("db_close", {{"sessionId", "q"}});
}

TEST(ExportGuardCommands, MongoRefusesWritesAndExportsAReadingCommand) {
  OurMongoFake fake;
  DbCalls t;
  t.open("g", {{"engine", "mongodb"},
               {"host", "127.0.0.1"},
               {"port", fake.port()},
               {"connectTimeoutSecs", 10}});
  const auto target = t.app.data / "g.json";
  for (const char* command :
       {R"({"insert": "users", "documents": [{}]})", "db.users.insertOne({})",
        "db.runCommand({insert: 'users', documents: [{}]})",
        R"({"aggregate": "users", "pipeline": [{"$out": "x"}], "cursor": {}})"}) {
    EXPECT_EQ(rejection(t.call("db_export", export_args("g", command, target, "json"))),
              "no MongoDB a exportação só aceita consultas de leitura (find, aggregate sem "
              "$out/$merge, countDocuments, distinct)")
        << command;
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(resolved(t.call("db_export", export_args("g", R"({"ping": 1})", target, "json"))),
            Json(1));
  EXPECT_EQ(Json::parse(read_file(target)).size(), 1u) << read_file(target);
  t.call("db_close", {{"sessionId", "g"}});
}

}  // namespace
}  // namespace pallwyn::test
