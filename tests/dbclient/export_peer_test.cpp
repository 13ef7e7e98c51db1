// db_export against real PostgreSQL 15 and MariaDB servers: numbers in JSON exactly as the
// server wrote them, a csv and an xlsx read back, the read-only export connection refusing a
// DELETE, an export beside a running query, a cancel mid-export that keeps the old file, bytes
// of a database without a declared encoding kept as text, and xlsx numbers under any locale.
#include <gtest/gtest.h>

#include "dbclient/db_calls.hpp"
#include "harness/recording_channel.hpp"
#include "harness/temp_dir.hpp"
#include "harness/xlsx_reader.hpp"

namespace pallwyn::test {
namespace {

// A database without a declared encoding hands over its bytes as stored: the grid and every
// export keep the text, each malformed sequence one U+FFFD.
TEST(ExportPeer, PostgresBytesOutsideUtf8KeepTheRestOfTheText) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  t.open("p", postgres_db(pg), {{"password", pg.password()}});
  t.exec("p", "CREATE DATABASE legacy ENCODING 'SQL_ASCII' TEMPLATE template0");
  Json db = postgres_db(pg);
  db["database"] = "legacy";
  t.open("l", db, {{"password", pg.password()}});
  t.exec("l",
         "CREATE TABLE t (id int, s text);"
         "INSERT INTO t VALUES (1, E'caf\\xe9'), (2, E'a\\xff\\xfeb'), (3, 'ação')");
  const std::string fffd = "\xEF\xBF\xBD";
  const Json want =
      Json::array({Json::array({"1", "caf" + fffd}), Json::array({"2", "a" + fffd + fffd + "b"}),
                   Json::array({"3", "ação"})});
  EXPECT_EQ(resolved(t.query("l", "SELECT id, s FROM t ORDER BY id"))["rows"], want);
  const auto csv = t.app.data.path() / "legacy.csv";
  EXPECT_EQ(resolved(t.call("db_export",
                            export_args("l", "SELECT id, s FROM t ORDER BY id", csv, "csv"))),
            Json(3));
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBFid,s\r\n1,caf" + fffd + "\r\n2,a" + fffd + fffd + "b\r\n3,ação\r\n");
  t.call("db_close", {{"sessionId", "l"}});
  t.call("db_close", {{"sessionId", "p"}});
}

TEST(ExportPeer, PostgresFormatsReadOnlyConnectionAndCancel) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  DbCalls t;
  t.open("p", postgres_db(pg), {{"password", pg.password()}});
  t.exec("p",
         "CREATE TABLE t (id int PRIMARY KEY, amount numeric, ratio float8, label text);"
         "INSERT INTO t VALUES (1, 12345678901234567890.123456789000, 0.1, 'um, dois'),"
         " (2, 12.30, NULL, E'quebra\\nlinha'), (3, NULL, 1e300, NULL)");
  const auto dir = t.app.data.path();

  const auto json = dir / "t.json";
  EXPECT_EQ(
      resolved(t.call("db_export", export_args("p", "SELECT * FROM t ORDER BY id", json, "json"))),
      Json(3));
  // The digits as PostgreSQL wrote them: a double would have kept 17 of them at most.
  EXPECT_EQ(read_file(json),
            "[\n"
            "  {\"id\":1,\"amount\":12345678901234567890.123456789000,\"ratio\":0.1,"
            "\"label\":\"um, dois\"},\n"
            "  {\"id\":2,\"amount\":12.30,\"ratio\":null,\"label\":\"quebra\\nlinha\"},\n"
            "  {\"id\":3,\"amount\":null,\"ratio\":1e+300,\"label\":null}\n"
            "]\n");

  const auto csv = dir / "t.csv";
  EXPECT_EQ(resolved(t.call("db_export",
                            export_args("p", "SELECT id, label FROM t ORDER BY id", csv, "csv"))),
            Json(3));
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBFid,label\r\n1,\"um, dois\"\r\n2,\"quebra\nlinha\"\r\n3,\r\n");

  const auto xlsx = dir / "t.xlsx";
  EXPECT_EQ(resolved(t.call("db_export", export_args("p",
                                                     "SELECT id, amount, label FROM t "
                                                     "ORDER BY id",
                                                     xlsx, "xlsx"))),
            Json(3));
  const Json sheet = read_xlsx(xlsx);
  ASSERT_EQ(sheet["rows"].size(), 4u) << sheet;
  EXPECT_EQ(sheet["rows"][0],
            Json::parse(R"([["id","s",true],["amount","s",true],["label","s",true]])"));
  EXPECT_EQ(sheet["rows"][2], Json::parse(R"([[2.0,"n",false],[12.3,"n",false],
                                                ["quebra\nlinha","s",false]])"));

  // The export connection is read-only: the server refuses, the old file stays, rows stay.
  write_file(csv, "old export");
  const auto refused =
      rejection(t.call("db_export", export_args("p", "DELETE FROM t", csv, "csv")));
  EXPECT_NE(refused.find("read-only transaction"), std::string::npos) << refused;
  EXPECT_EQ(read_file(csv), "old export");
  EXPECT_EQ(resolved(t.query("p", "SELECT count(*) FROM t"))["rows"], Json::parse(R"([["3"]])"));

  // Beside a query that keeps the session's own connection busy.
  auto busy =
      t.start("db_query", {{"sessionId", "p"}, {"sql", "SELECT pg_sleep(2)"}, {"limit", 1}});
  EXPECT_EQ(
      resolved(t.call("db_export", export_args("p", "SELECT 1 AS one", dir / "one.tsv", "tsv"))),
      Json(1));
  EXPECT_EQ(read_file(dir / "one.tsv"), "one\r\n1\r\n");
  ASSERT_EQ(busy.wait_for(kDbHangBound), std::future_status::ready);
  EXPECT_TRUE(resolved(busy.get()).is_object());

  // A cancel mid-export: the server statement stops and the old file is kept.
  auto progress = t.app.shell->add_recording_channel(5);
  Json args = export_args("p", "SELECT g, pg_sleep(0.0002) FROM generate_series(1, 10000000) g",
                          csv, "csv");
  args["onProgress"] = {{"__channel", 5}};
  auto running = t.start("db_export", args);
  ASSERT_TRUE(progress->wait_messages(1));
  EXPECT_EQ(resolved(t.call("db_cancel", {{"sessionId", "p"}})), Json(nullptr));
  ASSERT_EQ(running.wait_for(kDbHangBound), std::future_status::ready);
  EXPECT_EQ(rejection(running.get()), "exportação cancelada");
  EXPECT_EQ(read_file(csv), "old export");
  EXPECT_FALSE(std::filesystem::exists(dir / "t.csv.part"));
  t.call("db_close", {{"sessionId", "p"}});
}

TEST(ExportPeer, MariadbReadOnlyConnectionTsvAndXlsxNumbers) {
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  DbCalls t;
  t.open("m", mariadb_db(maria), {{"password", maria.password()}});
  t.exec("m", "CREATE TABLE t (id INT, amount DECIMAL(30,10), label VARCHAR(20))");
  t.exec("m", "INSERT INTO t VALUES (1, 12345678901234567890.1234567890, 'a\tb'), (2, NULL, NULL)");
  const auto dir = t.app.data.path();
  EXPECT_EQ(resolved(t.call("db_export",
                            export_args("m", "SELECT * FROM t ORDER BY id", dir / "t.tsv", "tsv"))),
            Json(2));
  EXPECT_EQ(read_file(dir / "t.tsv"),
            "id\tamount\tlabel\r\n1\t12345678901234567890.1234567890\ta b\r\n2\t\t\r\n");
  EXPECT_EQ(resolved(t.call("db_export", export_args("m", "SELECT * FROM t ORDER BY id",
                                                     dir / "t.json", "json"))),
            Json(2));
  EXPECT_EQ(read_file(dir / "t.json"),
            "[\n  {\"id\":1,\"amount\":12345678901234567890.1234567890,\"label\":\"a\\tb\"},\n"
            "  {\"id\":2,\"amount\":null,\"label\":null}\n]\n");
  // Fractional DECIMAL and DOUBLE cells are spreadsheet numbers, also in the run under pt_BR.
  t.exec("m", "CREATE TABLE prices (price DECIMAL(10,2), ratio DOUBLE)");
  t.exec("m", "INSERT INTO prices VALUES (0.75, 13.37)");
  EXPECT_EQ(resolved(t.call("db_export", export_args("m", "SELECT price, ratio FROM prices",
                                                     dir / "p.xlsx", "xlsx"))),
            Json(1));
  EXPECT_EQ(read_xlsx(dir / "p.xlsx")["rows"][1],
            Json::parse(R"([[0.75,"n",false],[13.37,"n",false]])"));

  write_file(dir / "t.tsv", "old");
  const auto refused =
      rejection(t.call("db_export", export_args("m", "DELETE FROM t", dir / "t.tsv", "tsv")));
  EXPECT_NE(refused.find("READ ONLY"), std::string::npos) << refused;
  EXPECT_EQ(read_file(dir / "t.tsv"), "old");
  EXPECT_EQ(resolved(t.query("m", "SELECT COUNT(*) FROM t"))["rows"], Json::parse(R"([["2"]])"));
  t.call("db_close", {{"sessionId", "m"}});
}

}  // namespace
}  // namespace pallwyn::test
