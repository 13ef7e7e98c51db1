// The schema listings against real PostgreSQL 15 and MariaDB servers: views, composite and
// foreign keys, full MariaDB column types, and names with quotes, backslashes and statement text,
// on PostgreSQL also with standard_conforming_strings off, where a backslash in a plain ''
// literal would escape its closing quote.
#include <gtest/gtest.h>

#include "dbclient/db_calls.hpp"

namespace pallwyn::test {
namespace {

Json columns(DbCalls& t, const std::string& id, const std::string& schema,
             const std::string& table) {
  return resolved(t.call("db_columns", {{"sessionId", id}, {"schema", schema}, {"table", table}}));
}

TEST(SchemaPeer, PostgresListsWithHostileNamesWhateverTheStringSetting) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  const Json secret = {{"password", pg.password()}};
  t.open("p", postgres_db(pg), secret);
  t.exec("p", "CREATE DATABASE \"other db\"");
  t.exec("p",
         "CREATE SCHEMA \"O'Brien\";"
         "CREATE TABLE \"O'Brien\".parent (a int, b text, PRIMARY KEY (a, b));"
         "CREATE TABLE \"O'Brien\".\"back\\\" (id int PRIMARY KEY, \"it's \\ \"\"q\"\"\" text NOT "
         "NULL, pa int, pb text, FOREIGN KEY (pa, pb) REFERENCES \"O'Brien\".parent (a, b));"
         "CREATE TABLE public.\"x\"\"; DROP TABLE y; --\" (n numeric(10,2));"
         "CREATE TABLE public.y (n int);"
         "CREATE VIEW public.v AS SELECT 1 AS one;");

  const Json dbs = resolved(t.call("db_databases", {{"sessionId", "p"}}));
  EXPECT_EQ(dbs, Json::parse(R"(["other db", "postgres"])"));
  EXPECT_EQ(resolved(t.call("db_tables", {{"sessionId", "p"}})), Json::parse(R"([
      {"schema": "O'Brien", "name": "back\\", "kind": "table"},
      {"schema": "O'Brien", "name": "parent", "kind": "table"},
      {"schema": "public", "name": "v", "kind": "view"},
      {"schema": "public", "name": "x\"; DROP TABLE y; --", "kind": "table"},
      {"schema": "public", "name": "y", "kind": "table"}])"));

  const Json back = Json::parse(R"([
      {"name": "id", "dataType": "integer", "nullable": false, "key": "PRI", "fk": ""},
      {"name": "it's \\ \"q\"", "dataType": "text", "nullable": false, "key": "", "fk": ""},
      {"name": "pa", "dataType": "integer", "nullable": true, "key": "", "fk": "parent.a"},
      {"name": "pb", "dataType": "text", "nullable": true, "key": "", "fk": "parent.a"}])");
  const Json got = columns(t, "p", "O'Brien", "back\\");
  ASSERT_EQ(got.size(), 4u) << got;
  EXPECT_EQ(got[0], back[0]);
  EXPECT_EQ(got[1], back[1]);
  // A composite foreign key: each column names the referenced table and one of its columns.
  for (int i : {2, 3}) {
    EXPECT_EQ(got[i]["name"], back[i]["name"]);
    EXPECT_TRUE(got[i]["fk"] == "parent.a" || got[i]["fk"] == "parent.b") << got[i];
  }
  const Json parent = columns(t, "p", "O'Brien", "parent");
  ASSERT_EQ(parent.size(), 2u) << parent;
  EXPECT_EQ(parent[0]["key"], "PRI");
  EXPECT_EQ(parent[1]["key"], "PRI");
  EXPECT_EQ(columns(t, "p", "public", "x\"; DROP TABLE y; --"), Json::parse(R"([
      {"name": "n", "dataType": "numeric", "nullable": true, "key": "", "fk": ""}])"));
  t.call("db_close", {{"sessionId", "p"}});

  // With backslashes as escapes in plain literals, a name ending in one still reads whole.
  t.open("p", postgres_db(pg), secret);
  t.exec("p", "ALTER DATABASE postgres SET standard_conforming_strings = off");
  t.call("db_close", {{"sessionId", "p"}});
  t.open("p", postgres_db(pg), secret);
  EXPECT_EQ(resolved(t.query("p", "SHOW standard_conforming_strings"))["rows"],
            Json::parse(R"([["off"]])"));
  EXPECT_EQ(columns(t, "p", "O'Brien", "back\\").size(), 4u);
  const Json hostile = columns(t, "p", "public", "y\\' OR 1=1 --");
  EXPECT_EQ(hostile, Json::array());
  EXPECT_EQ(columns(t, "p", "public", "y").size(), 1u);
  t.call("db_close", {{"sessionId", "p"}});
}

TEST(SchemaPeer, MariadbListsTheCurrentDatabaseWithFullColumnTypes) {
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  DbCalls t;
  t.open("m", mariadb_db(maria), {{"password", maria.password()}});
  t.exec("m", "CREATE TABLE parent (a INT, b VARCHAR(10), PRIMARY KEY (a, b))");
  t.exec("m",
         "CREATE TABLE `O'Br\\ien` (id INT UNSIGNED PRIMARY KEY, `it's \\ \"q\"` VARCHAR(20) NOT "
         "NULL UNIQUE, pa INT, pb VARCHAR(10), FOREIGN KEY (pa, pb) REFERENCES parent (a, b))");
  t.exec("m", "CREATE TABLE `x\"; DROP TABLE y; --` (n DECIMAL(10,2))");
  t.exec("m", "CREATE TABLE y (n INT)");
  t.exec("m", "CREATE VIEW v AS SELECT 1 AS one");

  const Json dbs = resolved(t.call("db_databases", {{"sessionId", "m"}}));
  ASSERT_TRUE(dbs.is_array()) << dbs;
  EXPECT_NE(std::find(dbs.begin(), dbs.end(), Json(maria.database())), dbs.end()) << dbs;
  for (const char* hidden : {"mysql", "information_schema", "performance_schema", "sys"})
    EXPECT_EQ(std::find(dbs.begin(), dbs.end(), Json(hidden)), dbs.end()) << dbs;

  const std::string d = maria.database();
  Json tables = Json::array();
  for (auto [name, kind] :
       {std::pair{"O'Br\\ien", "table"}, std::pair{"parent", "table"}, std::pair{"v", "view"},
        std::pair{"x\"; DROP TABLE y; --", "table"}, std::pair{"y", "table"}})
    tables.push_back({{"schema", d}, {"name", name}, {"kind", kind}});
  EXPECT_EQ(resolved(t.call("db_tables", {{"sessionId", "m"}})), tables);

  const Json got = columns(t, "m", d, "O'Br\\ien");
  ASSERT_EQ(got.size(), 4u) << got;
  EXPECT_EQ(got[0], Json::parse(R"({"name": "id", "dataType": "int(10) unsigned",
                                    "nullable": false, "key": "PRI", "fk": ""})"));
  EXPECT_EQ(got[1], Json::parse(R"J({"name": "it's \\ \"q\"", "dataType": "varchar(20)",
                                    "nullable": false, "key": "UNI", "fk": ""})J"));
  EXPECT_EQ(got[2]["fk"], "parent.a");
  EXPECT_EQ(got[2]["key"], "MUL");
  EXPECT_EQ(got[3]["fk"], "parent.b");
  const Json parent = columns(t, "m", d, "parent");
  ASSERT_EQ(parent.size(), 2u) << parent;
  EXPECT_EQ(parent[0]["key"], "PRI");
  EXPECT_EQ(parent[1]["key"], "PRI");
  EXPECT_EQ(columns(t, "m", d, "x\"; DROP TABLE y; --")[0]["dataType"], "decimal(10,2)");
  EXPECT_EQ(columns(t, "m", d, "y\\' OR 1=1 -- "), Json::array());
  EXPECT_EQ(columns(t, "m", d, "y").size(), 1u);
  t.call("db_close", {{"sessionId", "m"}});
}

}  // namespace
}  // namespace pallwyn::test
