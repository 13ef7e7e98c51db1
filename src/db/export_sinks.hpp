#pragma once
// The file writers of an export: TextSink for the delimited formats and JSON through an 8 KiB
// buffered writer, XlsxSink for one worksheet of a workbook in libxlsxwriter's constant-memory
// mode; both keep only the current row. DiscardSink (rows.hpp) takes results nobody reads.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace pallwyn::db {

// Declared order is the page's: "csv", "csvsemicolon", "tsv", "json", "xlsx".
enum class ExportFormat { Csv, CsvSemicolon, Tsv, Json, Xlsx };

Result<ExportFormat> read_export_format(const json::Value& v);
std::string_view export_format_name(ExportFormat format);

// The sheet's rows, the bold header row included.
inline constexpr std::uint32_t kXlsxMaxRows = 1'048'576;
inline constexpr std::size_t kXlsxMaxCellChars = 32'767;

// tsv: TAB, CR and LF become spaces. csv, csvsemicolon: a text holding the separator, a double
// quote, CR or LF is quoted with its double quotes doubled.
std::string csv_escape_cell(ExportFormat format, std::string_view text);

// The lower-case type name names a number type ("int", "serial", "float", "double", "decimal",
// "numeric", "real", "money"), but not "interval" or "point".
bool sql_is_numeric_type(std::string_view type_name);

// The whole text is one number of the JSON grammar (no white space, no sign "+", no leading
// zeros, no "NaN" or "Infinity").
bool is_json_number(std::string_view text);

// The text as a JSON string; malformed UTF-8 becomes U+FFFD.
std::string json_quote(std::string_view text);

// Buffered writes to a descriptor the caller owns; errors are display texts.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }
  VoidResult write(std::string_view bytes);
  VoidResult flush();

 private:
  static constexpr std::size_t kBuffer = 8192;
  int fd_;
  std::string buffer_;
};

class TextSink final : public RowSink {
 public:
  TextSink(FileWriter& out, ExportFormat format) : out_(out), format_(format) {}
  VoidResult header(std::vector<ColumnHeader> columns) override;
  Result<bool> row(const RowCells& cells) override;
  // After a statement that ended well: JSON's closing text, then the flush.
  VoidResult finish();
  std::uint64_t rows_written() const { return rows_; }

 private:
  VoidResult json_row(const RowCells& cells);

  FileWriter& out_;
  ExportFormat format_;
  std::vector<ColumnHeader> columns_;
  std::vector<bool> numeric_;
  bool started_ = false;
  std::uint64_t rows_ = 0;
  std::string line_;
};

class XlsxSink final : public RowSink {
 public:
  // The workbook is saved to `path` by save(); its rows wait in an anonymous temporary file.
  static Result<std::unique_ptr<XlsxSink>> create(const std::string& path);
  ~XlsxSink() override;
  XlsxSink(const XlsxSink&) = delete;
  XlsxSink& operator=(const XlsxSink&) = delete;

  VoidResult header(std::vector<ColumnHeader> columns) override;
  Result<bool> row(const RowCells& cells) override;
  VoidResult save();
  std::uint64_t rows_written() const { return rows_; }

 private:
  XlsxSink() = default;

  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  std::vector<ColumnHeader> columns_;
  std::vector<bool> numeric_;
  std::uint64_t rows_ = 0;
  std::uint32_t next_row_ = 0;
};

// "a planilha do Excel aceita até 1.048.576 linhas: exporte em CSV ou filtre a consulta"
std::string xlsx_row_limit_text();

}  // namespace pallwyn::db
