// db_export on a SQLite file in process: each format's file, the read-only export connection,
// and the target left as it was when an export fails, overflows the sheet or is cancelled.
#include <gtest/gtest.h>

#include "dbclient/db_calls.hpp"
#include "harness/recording_channel.hpp"
#include "harness/temp_dir.hpp"
#include "harness/xlsx_reader.hpp"

namespace pallwyn::test {
namespace {

// Nothing but the target (and the database) in the folder: no temporary file was left.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ExportCommands : public ::testing::Test, public DbCalls {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(out_dir);
    open("s", sqlite_db((app.data / "export.db").string()));
    exec("s",
         "CREATE TABLE t (id INTEGER, price NUMERIC, name TEXT);"
         "INSERT INTO t VALUES (1, 12.5, 'a,b'), (2, NULL, 'say \"hi\"'), (3, 7, NULL);");
  }
  Answer export_to(const std::filesystem::path& path, const std::string& format,
                   const std::string& sql = "SELECT * FROM t ORDER BY id",
                   Json progress = nullptr) {
    return call("db_export", {{"sessionId", "s"},
                              {"sql", sql},
                              {"path", path.string()},
                              {"format", format},
                              {"onProgress", std::move(progress)}});
  }
  std::filesystem::path out_dir = app.data / "out";
};

TEST_F(ExportCommands, WritesEachFormatAndReplacesTheOldFile) {
  const auto csv = out_dir / "t.csv";
  write_file(csv, "old content");
  EXPECT_EQ(resolved(export_to(csv, "csv")), Json(3));
  EXPECT_EQ(read_file(csv),
            "\xEF\xBB\xBFid,price,name\r\n1,12.5,\"a,b\"\r\n2,,\"say \"\"hi\"\"\"\r\n3,7,\r\n");
  EXPECT_EQ(resolved(export_to(out_dir / "t.ssv", "csvsemicolon")), Json(3));
  EXPECT_EQ(read_file(out_dir / "t.ssv"),
            "\xEF\xBB\xBFid;price;name\r\n1;12.5;a,b\r\n2;;\"say \"\"hi\"\"\"\r\n3;7;\r\n");
  EXPECT_EQ(resolved(export_to(out_dir / "t.tsv", "tsv")), Json(3));
  EXPECT_EQ(read_file(out_dir / "t.tsv"),
            "id\tprice\tname\r\n1\t12.5\ta,b\r\n2\t\tsay \"hi\"\r\n3\t7\t\r\n");
  EXPECT_EQ(resolved(export_to(out_dir / "t.json", "json")), Json(3));
  EXPECT_EQ(read_file(out_dir / "t.json"),
            "[\n  {\"id\":1,\"price\":12.5,\"name\":\"a,b\"},\n"
            "  {\"id\":2,\"price\":null,\"name\":\"say \\\"hi\\\"\"},\n"
            "  {\"id\":3,\"price\":7,\"name\":null}\n]\n");
  EXPECT_EQ(resolved(export_to(out_dir / "t.xlsx", "xlsx")), Json(3));
  const Json sheet = read_xlsx(out_dir / "t.xlsx");
  EXPECT_EQ(sheet["rows"], Json::parse(R"([
      [["id","s",true],["price","s",true],["name","s",true]],
      [[1.0,"n",false],[12.5,"n",false],["a,b","s",false]],
      [[2.0,"n",false],null,["say \"hi\"","s",false]],
      [[3.0,"n",false],[7.0,"n",false]]])"));
  // A result without rows, whose header SQLite gives only with a first row.
  EXPECT_EQ(resolved(export_to(out_dir / "none.json", "json", "SELECT 1 WHERE 0")), Json(0));
  EXPECT_EQ(read_file(out_dir / "none.json"), "[]\n");
  EXPECT_EQ(names_in(out_dir),
            (std::vector<std::string>{"none.json", "t.csv", "t.json", "t.ssv", "t.tsv", "t.xlsx"}));
  const auto bad = rejection(export_to(out_dir / "x.pdf", "pdf"));
  EXPECT_NE(bad.find("format"), std::string::npos) << bad;
}

// A hundred part names taken (planted, or left by runs killed with -9) stop no export; what
// holds them is left alone, and the export's own file is the one that takes the name.
TEST_F(ExportCommands, TakenPartNamesStopNothingAndAreLeftAlone) {
  const auto target = out_dir / "out.csv";
  std::vector<std::string> want{"out.csv"};
  for (int n = 0; n < 100; ++n) {
    const std::string name =
        "out.csv" + (n == 0 ? std::string() : "." + std::to_string(n)) + ".part";
    write_file(out_dir / name, "planted");
    want.push_back(name);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(resolved(export_to(target, "csv")), Json(3));
  EXPECT_EQ(read_file(target).substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(resolved(export_to(out_dir / "out.xlsx", "xlsx")), Json(3));
  want.push_back("out.xlsx");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(out_dir), want);
  EXPECT_EQ(read_file(out_dir / "out.csv.42.part"), "planted");
}

// A target in a folder that cannot be written is refused naming the folder.
TEST_F(ExportCommands, AFolderThatCannotHoldTheFileIsNamed) {
  write_file(out_dir / "plain", "a file, not a folder");
  const auto refused = rejection(export_to(out_dir / "plain" / "x.csv", "csv"));
  EXPECT_NE(refused.find((out_dir / "plain").string()), std::string::npos) << refused;
}

TEST_F(ExportCommands, AFailureLeavesTheTargetAsItWas) {
  const auto target = out_dir / "keep.csv";
  write_file(target, "precious");
  EXPECT_EQ(rejection(export_to(target, "csv", "SELECT * FROM nowhere")), "no such table: nowhere");
  // The export connection is read-only: a write fails and changes nothing.
  EXPECT_EQ(rejection(export_to(target, "csv", "DELETE FROM t")),
            "attempt to write a readonly database");
  EXPECT_EQ(resolved(query("s", "SELECT count(*) FROM t"))["rows"], Json::parse(R"([["3"]])"));
  EXPECT_EQ(rejection(export_to(target, "xlsx", "SELECT * FROM nowhere")),
            "no such table: nowhere");
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_FALSE(std::filesystem::exists(out_dir / "absent.csv"));
  EXPECT_NE(rejection(export_to(out_dir / "absent.csv", "csv", "SELEC 1")), "(resolved)");
  EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"keep.csv"});
  EXPECT_EQ(rejection(call("db_export", {{"sessionId", "gone"},
                                         {"sql", "SELECT 1"},
                                         {"path", target.string()},
                                         {"format", "csv"}})),
            "a conexão com o banco foi encerrada");
}

TEST_F(ExportCommands, OneRowBeyondTheSheetFailsAndKeepsTheOldWorkbook) {
  const auto target = out_dir / "big.xlsx";
  write_file(target, "old workbook");
  const std::string rows =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) SELECT i FROM "
      "n";
  auto upto = [&](int count) {
    std::string sql = rows;
    sql.replace(sql.find("{}"), 2, std::to_string(count));
    return sql;
  };
  EXPECT_EQ(rejection(export_to(target, "xlsx", upto(1'048'576))),
            "a planilha do Excel aceita até 1.048.576 linhas: exporte em CSV ou filtre a consulta");
  EXPECT_EQ(read_file(target), "old workbook");
  EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"big.xlsx"});
}

TEST_F(ExportCommands, CancelStopsTheExportAndKeepsTheOldFile) {
  const auto target = out_dir / "long.csv";
  write_file(target, "before");
  auto progress = app.shell->add_recording_channel(7);
  auto running = start(
      "db_export",
      {{"sessionId", "s"},
       {"sql",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i, 'row' FROM n"},
       {"path", target.string()},
       {"format", "csv"},
       {"onProgress", {{"__channel", 7}}}});
  const auto export_reply = last_reply;
  ASSERT_TRUE(progress->wait_messages(2));
  const auto first = progress->messages().front();
  EXPECT_GT(first["rows"].get<std::uint64_t>(), 0u) << first;
  EXPECT_EQ(first.size(), 1u) << first;
  EXPECT_EQ(resolved(call("db_cancel", {{"sessionId", "s"}})), Json(nullptr));
  ASSERT_EQ(running.wait_for(kDbHangBound), std::future_status::ready);
  EXPECT_EQ(rejection(running.get()), "exportação cancelada");
  EXPECT_EQ(export_reply->kind(), "cancelled");
  EXPECT_EQ(read_file(target), "before");
  EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"long.csv"});
  // The session itself goes on.
  EXPECT_EQ(resolved(query("s", "SELECT count(*) FROM t"))["rows"], Json::parse(R"([["3"]])"));
}

}  // namespace
}  // namespace pallwyn::test
