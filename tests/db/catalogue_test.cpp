// The schema listings' literals and row mapping, without a server.
#include "db/catalogue.hpp"

#include <gtest/gtest.h>

namespace pallwyn::db {
namespace {

TEST(SqlStringLiteral, QuotesPerEngineSoNoNameEndsTheLiteral) {
  struct Case {
    DbEngine engine;
    std::string_view text;
    std::string_view literal;
  };
  const Case cases[] = {
      {DbEngine::Postgres, "O'Brien", "E'O''Brien'"},
      // E'' reads backslashes as escapes whatever standard_conforming_strings says.
      {DbEngine::Postgres, "t\\", "E't\\\\'"},
      {DbEngine::Postgres, "a\\'; DROP TABLE y; --", "E'a\\\\''; DROP TABLE y; --'"},
      {DbEngine::Mysql, "t\\", "'t\\\\'"},
      {DbEngine::Mariadb, "O'B\\r", "'O''B\\\\r'"},
      {DbEngine::Sqlite, "a\\b'c", "'a\\b''c'"},
      {DbEngine::SqlServer, "x'; DROP TABLE y; --", "N'x''; DROP TABLE y; --'"},
      {DbEngine::Postgres, "", "E''"},
  };
  for (const auto& c : cases) EXPECT_EQ(sql_string_literal(c.text, c.engine), c.literal) << c.text;
}

TEST(CatalogueStatements, PlaceTheLiteralsAndNothingElse) {
  // A name holding "{}" is not read as a placeholder a second time.
  const auto pg = columns_statement(DbEngine::Postgres, "s{}", "t'");
  EXPECT_NE(pg.find("c.table_schema = E's{}' AND c.table_name = E't'''"), std::string::npos);
  const auto lite = columns_statement(DbEngine::Sqlite, "ignored", "a'b");
  EXPECT_NE(lite.find("pragma_foreign_key_list('a''b')"), std::string::npos);
  EXPECT_NE(lite.find("pragma_table_info('a''b')"), std::string::npos);
  EXPECT_EQ(lite.find("ignored"), std::string::npos);
  EXPECT_EQ(columns_statement(DbEngine::MongoDb, "x", "  pessoas "), "@@fields pessoas");
  EXPECT_FALSE(databases_statement(DbEngine::Sqlite));
  EXPECT_EQ(databases_statement(DbEngine::MongoDb), "@@databases");
  EXPECT_EQ(tables_statement(DbEngine::MongoDb), "@@collections");
}

TEST(CatalogueRows, MapIntoThePagesRecords) {
  EXPECT_EQ(databases_from_rows({{"a"}, {std::nullopt}, {}, {"b", "x"}}),
            Json::parse(R"(["a", "b"])"));

  const ResultRows sql_tables = {{"public", "t", "BASE TABLE"},
                                 {"public", "v", "VIEW"},
                                 {"sys", "s", "SYSTEM VIEW"},
                                 {"main", "w", "view"},
                                 {std::nullopt, "n"}};
  EXPECT_EQ(tables_from_rows(DbEngine::Postgres, sql_tables), Json::parse(R"([
      {"schema": "public", "name": "t", "kind": "table"},
      {"schema": "public", "name": "v", "kind": "view"},
      {"schema": "sys", "name": "s", "kind": "view"},
      {"schema": "main", "name": "w", "kind": "view"},
      {"schema": "", "name": "n", "kind": "table"}])"));
  const ResultRows mongo_tables = {
      {"c", "Collection"}, {"v", "View"}, {"ts", "Timeseries"}, {"w", "view"}};
  EXPECT_EQ(tables_from_rows(DbEngine::MongoDb, mongo_tables), Json::parse(R"([
      {"schema": "", "name": "c", "kind": "table"},
      {"schema": "", "name": "v", "kind": "view"},
      {"schema": "", "name": "ts", "kind": "table"},
      {"schema": "", "name": "w", "kind": "view"}])"));

  const ResultRows sql_columns = {{"id", "int(11)", "NO", "PRI", ""},
                                  {"a", "text", "yes", std::nullopt, "t.id"},
                                  {"b", "text"}};
  EXPECT_EQ(columns_from_rows(DbEngine::Mariadb, sql_columns), Json::parse(R"J([
      {"name": "id", "dataType": "int(11)", "nullable": false, "key": "PRI", "fk": ""},
      {"name": "a", "dataType": "text", "nullable": true, "key": "", "fk": "t.id"},
      {"name": "b", "dataType": "text", "nullable": false, "key": "", "fk": ""}])J"));
  const ResultRows mongo_columns = {{"_id", "objectid"}, {"name", "string"}};
  EXPECT_EQ(columns_from_rows(DbEngine::MongoDb, mongo_columns), Json::parse(R"([
      {"name": "_id", "dataType": "objectid", "nullable": true, "key": "PRI", "fk": ""},
      {"name": "name", "dataType": "string", "nullable": true, "key": "", "fk": ""}])"));
}

}  // namespace
}  // namespace pallwyn::db
