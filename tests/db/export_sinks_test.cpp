// The export file writers, byte for byte: the delimited formats' BOM, separators, quoting and
// CR LF; JSON's layout and numbers kept as the database wrote them; the xlsx sheet read back by
// Python (bold header, numbers and texts, the 32,767-character cut, the row limit).
#include "db/export_sinks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "harness/temp_dir.hpp"
#include "harness/xlsx_reader.hpp"
#include "lib/process_locale.hpp"

namespace pallwyn::db {
namespace {

struct Fed {
  std::optional<std::vector<ColumnHeader>> columns;
  std::vector<Row> rows;
};

// The file a TextSink writes for `fed`, finished as after a statement that ended well.
std::string text_file(ExportFormat format, const Fed& fed) {
  pallwyn::test::TempDir dir;
  const auto path = dir / "out";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  {
    FileWriter writer(fd);
    TextSink sink(writer, format);
    if (fed.columns) {
      EXPECT_TRUE(sink.header(*fed.columns));
    }
    for (const auto& r : fed.rows) EXPECT_EQ(sink.row(RowCells(r)), true);
    EXPECT_EQ(sink.rows_written(), fed.rows.size());
    EXPECT_TRUE(sink.finish());
  }
  ::close(fd);
  return pallwyn::test::read_file(path);
}

const std::string kBom = "\xEF\xBB\xBF";

TEST(ExportText, DelimitedFormatsByteForByte) {
  const Fed fed{std::vector<ColumnHeader>{{"id", "int4"}, {"name", "text"}, {"a,b;c", "text"}},
                {{"1", "x", std::nullopt},
                 {std::nullopt, "a,\"b\"", "semi;colon"},
                 {"2", "tab\there\r\nline", "", "extra"}}};
  EXPECT_EQ(text_file(ExportFormat::Csv, fed), kBom +
                                                   "id,name,\"a,b;c\"\r\n"
                                                   "1,x,\r\n"
                                                   ",\"a,\"\"b\"\"\",semi;colon\r\n"
                                                   "2,\"tab\there\r\nline\",,extra\r\n");
  EXPECT_EQ(text_file(ExportFormat::CsvSemicolon, fed), kBom +
                                                            "id;name;\"a,b;c\"\r\n"
                                                            "1;x;\r\n"
                                                            ";\"a,\"\"b\"\"\";\"semi;colon\"\r\n"
                                                            "2;\"tab\there\r\nline\";;extra\r\n");
  EXPECT_EQ(text_file(ExportFormat::Tsv, fed),
            "id\tname\ta,b;c\r\n"
            "1\tx\t\r\n"
            "\ta,\"b\"\tsemi;colon\r\n"
            "2\ttab here  line\t\textra\r\n");
  // Columns without rows, and a statement without a result set.
  EXPECT_EQ(text_file(ExportFormat::Csv, {std::vector<ColumnHeader>{{"n", "int4"}}, {}}),
            kBom + "n\r\n");
  EXPECT_EQ(text_file(ExportFormat::Csv, {}), "");
  EXPECT_EQ(text_file(ExportFormat::Tsv, {}), "");
}

TEST(ExportText, JsonKeepsTheDatabasesDigitsAndTheLayout) {
  const Fed fed{std::vector<ColumnHeader>{{"i", "int4"},
                                          {"n", "numeric"},
                                          {"t", "text"},
                                          {"r", "int4range"},
                                          {"i", "int8"},
                                          {"f", "float8"}},
                {{" 42 ", "12.30", "7", "[1,5)", std::nullopt, "-1.5e-7"},
                 {"+1", "12345678901234567890.123456789000", "q\"\\\n\x01\xff", std::nullopt,
                  "18446744073709551616", "NaN"},
                 {"01", "1."}}};
  EXPECT_EQ(text_file(ExportFormat::Json, fed),
            "[\n"
            R"J(  {"i":null,"n":12.30,"t":"7","r":"[1,5)","f":-1.5e-7})J"
            ",\n"
            R"(  {"i":18446744073709551616,"n":12345678901234567890.123456789000,)"
            R"("t":"q\"\\\n\u0001)"
            "\xEF\xBF\xBD"
            R"(","r":null,"f":"NaN"})"
            ",\n"
            R"(  {"i":"01","n":"1."})"
            "\n]\n");
  EXPECT_EQ(text_file(ExportFormat::Json, {std::vector<ColumnHeader>{{"n", "int4"}}, {}}),
            "[\n]\n");
  EXPECT_EQ(text_file(ExportFormat::Json, {}), "[]\n");
}

TEST(ExportText, WriteFailuresEndTheStatementWithTheirText) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FileWriter writer(fd);
  TextSink sink(writer, ExportFormat::Csv);
  ASSERT_TRUE(sink.header({{"t", "text"}}));
  Result<bool> r = true;
  for (int i = 0; i < 2000 && r; ++i) r = sink.row({std::string(100, 'x')});
  ASSERT_FALSE(r);
  EXPECT_TRUE(display_app_error(r.error()).starts_with("Erro de E/S: "))
      << display_app_error(r.error());
  ::close(fd);
}

TEST(ExportRules, EscapingNumbersAndTheJsonGrammar) {
  EXPECT_EQ(csv_escape_cell(ExportFormat::Csv, "a,b"), "\"a,b\"");
  EXPECT_EQ(csv_escape_cell(ExportFormat::Csv, "a;b"), "a;b");
  EXPECT_EQ(csv_escape_cell(ExportFormat::CsvSemicolon, "a,b"), "a,b");
  EXPECT_EQ(csv_escape_cell(ExportFormat::CsvSemicolon, "a\rb"), "\"a\rb\"");
  EXPECT_EQ(csv_escape_cell(ExportFormat::Tsv, "a\t\"b\""), "a \"b\"");

  for (std::string_view t : {"int4", "bigint", "float8", "double precision", "decimal128",
                             "numeric", "money", "real", "serial", "int4range", "tinyint(1)"})
    EXPECT_TRUE(sql_is_numeric_type(t)) << t;
  for (std::string_view t : {"interval", "point", "text", "varchar", "date", "bool"})
    EXPECT_FALSE(sql_is_numeric_type(t)) << t;

  for (std::string_view n :
       {"0", "-0", "12.30", "1e5", "1E+5", "-1.5e-07", "123456789012345678901"})
    EXPECT_TRUE(is_json_number(n)) << n;
  for (std::string_view n : {"", "-", "+1", "01", "1.", ".5", "1e", "1e+", "NaN", "Infinity",
                             "0x10", " 1", "1 ", "1_000", "١"})
    EXPECT_FALSE(is_json_number(n)) << n;
}

TEST(ExportXlsx, SheetWithBoldHeaderNumbersTextsAndTheCut) {
  pallwyn::test::TempDir dir;
  const auto path = dir / "out.xlsx";
  auto sink = XlsxSink::create(path.string());
  ASSERT_TRUE(sink);
  ASSERT_TRUE((*sink)->header({{"n", "numeric"}, {"t", "text"}, {"f", "float8"}}));
  std::string long_text;
  for (int i = 0; i < 20'000; ++i) long_text += "ção";  // 60,000 characters, not bytes
  EXPECT_EQ((*sink)->row({"12.5", "12.5", "1e400"}), true);
  EXPECT_EQ((*sink)->row({"abc", std::nullopt, " -3 "}), true);
  EXPECT_EQ((*sink)->row({std::nullopt, long_text, "inf", "beyond the header"}), true);
  EXPECT_EQ((*sink)->row({"1"}), true);
  EXPECT_EQ((*sink)->rows_written(), 4u);
  ASSERT_TRUE((*sink)->save());

  const Json sheet = pallwyn::test::read_xlsx(path);
  ASSERT_TRUE(sheet.is_object());
  EXPECT_EQ(sheet["sheet"], "Sheet1");
  const Json& rows = sheet["rows"];
  ASSERT_EQ(rows.size(), 5u) << sheet;
  EXPECT_EQ(rows[0], Json::parse(R"([["n","s",true],["t","s",true],["f","s",true]])"));
  EXPECT_EQ(rows[1], Json::parse(R"([[12.5,"n",false],["12.5","s",false],["1e400","s",false]])"));
  EXPECT_EQ(rows[2], Json::parse(R"([["abc","s",false],null,[-3.0,"n",false]])"));
  ASSERT_EQ(rows[3].size(), 3u);
  EXPECT_EQ(rows[3][0], nullptr);
  const auto cut = rows[3][1][0].get<std::string>();
  EXPECT_EQ(cut, long_text.substr(0, cut.size()));
  std::size_t chars = 0;
  for (unsigned char c : cut) chars += (c & 0xC0) != 0x80;
  EXPECT_EQ(chars, kXlsxMaxCellChars);
  EXPECT_EQ(rows[3][2], Json::parse(R"(["inf","s",false])"));
  EXPECT_EQ(rows[4], Json::parse(R"([[1.0,"n",false]])"));
}

// The program's locale on a Portuguese system: texts follow the user, numbers stay "0.75" in the
// workbook, whose library formats them with printf.
TEST(ExportXlsx, NumbersKeepTheirPointUnderThePortugueseLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* env = std::getenv("LC_ALL");
  const std::string saved_env = env ? env : "";
  ::setenv("LC_ALL", "pt_BR.UTF-8", 1);
  use_environment_locale();
  const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%.2f", 0.75);

  pallwyn::test::TempDir dir;
  const auto path = dir / "pt.xlsx";
  auto sink = XlsxSink::create(path.string());
  ASSERT_TRUE(sink);
  ASSERT_TRUE((*sink)->header({{"price", "decimal"}, {"ratio", "float8"}}));
  EXPECT_EQ((*sink)->row({"0.75", "13.37"}), true);
  ASSERT_TRUE((*sink)->save());

  std::setlocale(LC_ALL, saved.c_str());
  if (env) {
    ::setenv("LC_ALL", saved_env.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  ASSERT_EQ(ctype.rfind("pt_BR", 0), 0u)
      << "the pt_BR.UTF-8 locale is missing (scripts/install-deps generates it)";
  EXPECT_EQ(numeric, "C");
  EXPECT_STREQ(formatted, "0.75");
  const Json sheet = pallwyn::test::read_xlsx(path);
  EXPECT_EQ(sheet["rows"][1], Json::parse(R"([[0.75,"n",false],[13.37,"n",false]])")) << sheet;
}

TEST(ExportXlsx, HoldsExactlyTheSheetsRowsAndRefusesOneMore) {
  pallwyn::test::TempDir dir;
  auto sink = XlsxSink::create((dir / "big.xlsx").string());
  ASSERT_TRUE(sink);
  ASSERT_TRUE((*sink)->header({{"n", "int4"}}));
  for (std::uint32_t i = 1; i < kXlsxMaxRows; ++i) {
    auto r = (*sink)->row({std::string("1")});
    ASSERT_TRUE(r && *r) << i;
  }
  EXPECT_EQ((*sink)->rows_written(), 1'048'575u);
  const auto refused = (*sink)->row({std::string("1")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), xlsx_row_limit_text());
  EXPECT_EQ((*sink)->rows_written(), 1'048'575u);
}

}  // namespace
}  // namespace pallwyn::db
