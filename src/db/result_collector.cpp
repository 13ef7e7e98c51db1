#include "db/result_collector.hpp"

#include <cstring>

#include "text/json_string.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {

std::uint64_t clamp_row_limit(std::uint64_t limit) {
  if (limit == 0) return 1;
  return limit > kMaxRowLimit ? kMaxRowLimit : limit;
}

std::size_t kept_by_cut(std::string_view text) {
  if (text.size() <= kMaxCellChars) return text.size();  // fewer bytes: fewer characters
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < text.size() && chars < kMaxCellChars) {
    i += decode_utf8_at(text, i).length;
    ++chars;
  }
  return std::min(i, text.size());
}

void cut_long_cell(std::string& text) {
  const std::size_t kept = kept_by_cut(text);
  if (kept == text.size()) return;
  text.resize(kept);
  text += kCutMark;
}

namespace {

constexpr std::size_t kNullSize = 4;     // null
constexpr std::size_t kPunctuation = 1;  // the comma or bracket beside each item

}  // namespace

VoidResult ResultCollector::header(std::vector<ColumnHeader> columns) {
  for (const auto& c : columns)
    used_ += json_string_size(c.name) + json_string_size(c.type_name) + 32;
  result_.columns = std::move(columns);
  return {};
}

Result<bool> ResultCollector::row(const RowCells& cells) {
  if (result_.rows.size() >= limit_) {
    result_.truncated = true;
    return false;
  }
  // Copied in as it is measured; a row past the budget is taken back out.
  auto& rows = result_.rows;
  std::size_t size = 2 * kPunctuation;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (cells.is_null(c)) {
      rows.add_null();
      size += kNullSize + kPunctuation;
      continue;
    }
    const std::string_view text = cells.text(c);
    const std::size_t kept = kept_by_cut(text);
    const std::string_view cut = text.substr(0, kept);
    rows.text().append(cut);
    size += json_string_size(cut) + kPunctuation;
    if (kept < text.size()) {
      rows.text().append(kCutMark);
      size += kCutMark.size();
    }
    rows.end_cell();
  }
  if (size > budget_ || used_ > budget_ - size) {
    rows.drop_open_row();
    result_.truncated = true;
    return false;
  }
  used_ += size;
  rows.end_row();
  return true;
}

Json query_result_to_json(const QueryResult& r) {
  Json columns = Json::array();
  for (const auto& c : r.columns) columns.push_back({{"name", c.name}, {"dataType", c.type_name}});
  Json rows = Json::array();
  for (const auto row : r.rows) {
    Json cells = Json::array();
    for (std::size_t c = 0; c < row.size(); ++c)
      cells.push_back(row.is_null(c) ? Json(nullptr) : Json(std::string(row.text(c))));
    rows.push_back(std::move(cells));
  }
  Json out = Json::object();
  out["columns"] = std::move(columns);
  out["rows"] = std::move(rows);
  out["truncated"] = r.truncated;
  out["affected"] = r.affected ? Json(*r.affected) : Json(nullptr);
  out["elapsedMs"] = r.elapsed_ms;
  return out;
}

std::string query_result_json_text(const QueryResult& r) {
  std::string out;
  // The texts, two quotes and a comma per cell, two brackets per row: escapes aside, the size.
  out.reserve(kAnswerFraming + 256 + r.rows.text_bytes() + r.rows.size() * 3 +
              (r.rows.empty() ? 0 : r.rows.size() * r.rows.front().size() * 3));
  out += "{\"columns\":[";
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    append_json_string(out, r.columns[i].name);
    out += ",\"dataType\":";
    append_json_string(out, r.columns[i].type_name);
    out += '}';
  }
  out += "],\"rows\":[";
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out += ',';
    out += '[';
    const auto row = r.rows[i];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      if (row.is_null(c)) {
        out += "null";
      } else {
        append_valid_json_string(out, row.text(c));
      }
    }
    out += ']';
  }
  out += "],\"truncated\":";
  out += r.truncated ? "true" : "false";
  out += ",\"affected\":";
  out += r.affected ? std::to_string(*r.affected) : std::string("null");
  out += ",\"elapsedMs\":";
  out += std::to_string(r.elapsed_ms);
  out += '}';
  return out;
}

}  // namespace pallwyn::db
