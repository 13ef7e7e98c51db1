#include "db/export_sinks.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "i18n/translate.hpp"
#include "json/record.hpp"
#include "text/json_string.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

constexpr auto kFormats =
    json::make_tags<ExportFormat>("ExportFormat", {
                                                      {"csv", ExportFormat::Csv},
                                                      {"csvsemicolon", ExportFormat::CsvSemicolon},
                                                      {"tsv", ExportFormat::Tsv},
                                                      {"json", ExportFormat::Json},
                                                      {"xlsx", ExportFormat::Xlsx},
                                                  });

char separator(ExportFormat format) {
  switch (format) {
    case ExportFormat::CsvSemicolon:
      return ';';
    case ExportFormat::Tsv:
      return '\t';
    default:
      return ',';
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_json_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The first `max` characters of `text` as valid UTF-8 (malformed sequences as U+FFFD).
std::string valid_prefix(std::string_view text, std::size_t max) {
  std::string out;
  out.reserve(std::min(text.size(), max * 4));
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < max; ++count)
    i += append_char_lossy(out, text, i);
  return out;
}

std::string writer_error(lxw_error error) { return lxw_strerror(error); }

std::vector<bool> numeric_columns(const std::vector<ColumnHeader>& columns) {
  std::vector<bool> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(sql_is_numeric_type(c.type_name));
  return out;
}

}  // namespace

Result<ExportFormat> read_export_format(const json::Value& v) { return kFormats(v); }
std::string_view export_format_name(ExportFormat format) { return kFormats.name_of(format); }

std::string xlsx_row_limit_text() {
  return tr("a planilha do Excel aceita até 1.048.576 linhas: exporte em CSV ou filtre a consulta");
}

std::string csv_escape_cell(ExportFormat format, std::string_view text) {
  if (format == ExportFormat::Tsv) {
    std::string out(text);
    for (char& c : out) {
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return out;
  }
  const char sep = separator(format);
  if (text.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool sql_is_numeric_type(std::string_view type_name) {
  if (type_name.find("interval") != std::string_view::npos ||
      type_name.find("point") != std::string_view::npos)
    return false;
  for (std::string_view word :
       {"int", "serial", "float", "double", "decimal", "numeric", "real", "money"}) {
    if (type_name.find(word) != std::string_view::npos) return true;
  }
  return false;
}

bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (is_digit(s[i])) {
    while (i < s.size() && is_digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !is_digit(s[i])) return false;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !is_digit(s[i])) return false;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i == s.size();
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

VoidResult FileWriter::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBuffer) {
    if (auto f = flush(); !f) return f;
  }
  if (bytes.size() >= kBuffer) {
    buffer_.assign(bytes);
    return flush();
  }
  buffer_.append(bytes);
  return {};
}

VoidResult FileWriter::flush() {
  std::string_view left = buffer_;
  while (!left.empty()) {
    const auto n = ::write(fd_, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      buffer_.clear();
      return fail(AppError::msg(display_app_error(AppError::io_errno(err))));
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

VoidResult TextSink::header(std::vector<ColumnHeader> columns) {
  columns_ = std::move(columns);
  numeric_ = numeric_columns(columns_);
  started_ = true;
  if (format_ == ExportFormat::Json) return out_.write("[");
  line_.clear();
  if (format_ != ExportFormat::Tsv) line_ = "\xEF\xBB\xBF";
  const char sep = separator(format_);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i) line_ += sep;
    line_ += csv_escape_cell(format_, columns_[i].name);
  }
  line_ += "\r\n";
  return out_.write(line_);
}

Result<bool> TextSink::row(const RowCells& cells) {
  if (format_ == ExportFormat::Json) {
    if (auto w = json_row(cells); !w) return fail(std::move(w.error()));
  } else {
    line_.clear();
    const char sep = separator(format_);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line_ += sep;
      if (cells[i]) line_ += csv_escape_cell(format_, *cells[i]);
    }
    line_ += "\r\n";
    if (auto w = out_.write(line_); !w) return fail(std::move(w.error()));
  }
  ++rows_;
  return true;
}

VoidResult TextSink::json_row(const RowCells& cells) {
  const std::size_t n = std::min(columns_.size(), cells.size());
  // A later column of the same name replaces the earlier value at the earlier place.
  std::vector<std::size_t> slot_of(n);
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < n; ++i) {
    slot_of[i] = i;
    for (std::size_t j : slots) {
      if (columns_[j].name == columns_[i].name) {
        slot_of[i] = j;
        break;
      }
    }
    if (slot_of[i] == i) slots.push_back(i);
  }
  line_ = rows_ == 0 ? "\n  {" : ",\n  {";
  bool first = true;
  for (std::size_t s : slots) {
    std::size_t from = s;
    for (std::size_t i = s; i < n; ++i) {
      if (slot_of[i] == s) from = i;
    }
    if (!first) line_ += ',';
    first = false;
    line_ += json_quote(columns_[s].name);
    line_ += ':';
    const auto& cell = cells[from];
    if (!cell) {
      line_ += "null";
      continue;
    }
    const auto number = trim_json_space(*cell);
    // The digits the database gave, never rounded through a double.
    if (numeric_[from] && is_json_number(number)) {
      line_.append(number);
    } else {
      line_ += json_quote(*cell);
    }
  }
  line_ += '}';
  return out_.write(line_);
}

VoidResult TextSink::finish() {
  if (format_ == ExportFormat::Json) {
    if (auto w = out_.write(started_ ? "\n]\n" : "[]\n"); !w) return w;
  }
  return out_.flush();
}

Result<std::unique_ptr<XlsxSink>> XlsxSink::create(const std::string& path) {
  std::unique_ptr<XlsxSink> sink(new XlsxSink());
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  sink->workbook_ = workbook_new_opt(path.c_str(), &options);
  if (!sink->workbook_) return fail(AppError::msg(tr("não foi possível criar a planilha")));
  sink->sheet_ = workbook_add_worksheet(sink->workbook_, nullptr);
  sink->bold_ = workbook_add_format(sink->workbook_);
  if (!sink->sheet_ || !sink->bold_)
    return fail(AppError::msg(tr("não foi possível criar a planilha")));
  format_set_bold(sink->bold_);
  return sink;
}

XlsxSink::~XlsxSink() {
  if (workbook_) lxw_workbook_free(workbook_);
}

VoidResult XlsxSink::header(std::vector<ColumnHeader> columns) {
  columns_ = std::move(columns);
  numeric_ = numeric_columns(columns_);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const auto name = valid_prefix(columns_[i].name, kXlsxMaxCellChars);
    const auto err =
        worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(i), name.c_str(), bold_);
    if (err != LXW_NO_ERROR) return fail(AppError::msg(writer_error(err)));
  }
  next_row_ = 1;
  return {};
}

Result<bool> XlsxSink::row(const RowCells& cells) {
  if (next_row_ == 0) next_row_ = 1;  // rows without a header (never sent by the drivers)
  if (next_row_ >= kXlsxMaxRows) return fail(AppError::msg(xlsx_row_limit_text()));
  const std::size_t n = std::min(columns_.size(), cells.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!cells[i]) continue;
    const auto col = static_cast<lxw_col_t>(i);
    lxw_error err = LXW_NO_ERROR;
    const std::string_view text = trim_json_space(*cells[i]);
    double value = 0;
    const auto parsed = numeric_[i]
                            ? std::from_chars(text.data(), text.data() + text.size(), value)
                            : std::from_chars_result{text.data(), std::errc::invalid_argument};
    if (numeric_[i] && !text.empty() && parsed.ec == std::errc() &&
        parsed.ptr == text.data() + text.size() && std::isfinite(value)) {
      err = worksheet_write_number(sheet_, next_row_, col, value, nullptr);
    } else {
      const auto cut = valid_prefix(*cells[i], kXlsxMaxCellChars);
      err = worksheet_write_string(sheet_, next_row_, col, cut.c_str(), nullptr);
    }
    if (err != LXW_NO_ERROR) return fail(AppError::msg(writer_error(err)));
  }
  ++next_row_;
  ++rows_;
  return true;
}

VoidResult XlsxSink::save() {
  const auto err = workbook_close(workbook_);  // frees the workbook whatever the outcome
  workbook_ = nullptr;
  if (err != LXW_NO_ERROR) return fail(AppError::msg(writer_error(err)));
  return {};
}

}  // namespace pallwyn::db
