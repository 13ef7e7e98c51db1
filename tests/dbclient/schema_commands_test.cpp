// The schema listings on a SQLite file in process: tables and views, composite and foreign
// keys, and names that hold quotes, backslashes and statement text.
#include <gtest/gtest.h>

#include "dbclient/db_calls.hpp"

namespace pallwyn::test {
namespace {

TEST(SchemaCommands, SqliteListsTablesViewsAndColumnsWithHostileNames) {
  DbCalls t;
  const auto file = (t.app.data.path() / "schema.db").string();
  t.open("s", sqlite_db(file));
  t.exec("s",
         "CREATE TABLE parent (a INTEGER, b TEXT, PRIMARY KEY (a, b));"
         "CREATE TABLE \"O'Brien\" (id INTEGER PRIMARY KEY, \"it's \\ \"\"q\"\"\" TEXT NOT NULL,"
         " pa INTEGER REFERENCES parent(a));"
         "CREATE TABLE \"x\"\"; DROP TABLE y; --\" (n INT);"
         "CREATE TABLE y (n INT);"
         "CREATE VIEW \"v\\w\" AS SELECT 1 AS one;");

  EXPECT_EQ(resolved(t.call("db_databases", {{"sessionId", "s"}})), Json::parse(R"(["main"])"));
  EXPECT_EQ(resolved(t.call("db_tables", {{"sessionId", "s"}})), Json::parse(R"([
      {"schema": "main", "name": "O'Brien", "kind": "table"},
      {"schema": "main", "name": "parent", "kind": "table"},
      {"schema": "main", "name": "v\\w", "kind": "view"},
      {"schema": "main", "name": "x\"; DROP TABLE y; --", "kind": "table"},
      {"schema": "main", "name": "y", "kind": "table"}])"));

  auto columns = [&](const std::string& table) {
    return resolved(
        t.call("db_columns", {{"sessionId", "s"}, {"schema", "main"}, {"table", table}}));
  };
  EXPECT_EQ(columns("O'Brien"), Json::parse(R"([
      {"name": "id", "dataType": "INTEGER", "nullable": true, "key": "PRI", "fk": ""},
      {"name": "it's \\ \"q\"", "dataType": "TEXT", "nullable": false, "key": "", "fk": ""},
      {"name": "pa", "dataType": "INTEGER", "nullable": true, "key": "", "fk": "parent.a"}])"));
  EXPECT_EQ(columns("parent"), Json::parse(R"([
      {"name": "a", "dataType": "INTEGER", "nullable": true, "key": "PRI", "fk": ""},
      {"name": "b", "dataType": "TEXT", "nullable": true, "key": "PRI", "fk": ""}])"));
  EXPECT_EQ(columns("x\"; DROP TABLE y; --"), Json::parse(R"([
      {"name": "n", "dataType": "INT", "nullable": true, "key": "", "fk": ""}])"));
  EXPECT_EQ(columns("no such table"), Json::array());
  // The name was one literal: y is still there.
  EXPECT_EQ(columns("y").size(), 1u);

  EXPECT_EQ(rejection(t.call("db_tables", {{"sessionId", "gone"}})),
            "a conexão com o banco foi encerrada");
  const auto missing = rejection(t.call("db_columns", {{"sessionId", "s"}, {"schema", "main"}}));
  EXPECT_NE(missing.find("table"), std::string::npos) << missing;
  // No engine keeps a NUL in a name; the client libraries would cut the statement there.
  for (const auto& [schema, table] :
       {std::pair<std::string, std::string>{"main", {"a\0b", 3}}, {{"ma\0in", 5}, "y"}}) {
    EXPECT_EQ(
        rejection(t.call("db_columns", {{"sessionId", "s"}, {"schema", schema}, {"table", table}})),
        "o nome do esquema ou da tabela não pode conter o caractere NUL");
  }
  t.call("db_close", {{"sessionId", "s"}});
}

}  // namespace
}  // namespace pallwyn::test
