#include "db/result_collector.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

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

// What a character costs inside a JSON string, at most (control characters as \u00XX).
std::size_t json_char_cost(std::string_view text, std::size_t i, std::size_t* length) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    *length = 1;
    if (c < 0x20) return 6;
    return c == '"' || c == '\\' ? 2 : 1;
  }
  *length = decode_utf8_at(text, i).length;
  return *length;
}

// The bytes of the longest prefix of `text` whose JSON string (quotes excluded) takes at most
// `room` bytes.
std::size_t prefix_within(std::string_view text, std::size_t room) {
  std::size_t i = 0;
  std::size_t used = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const std::size_t cost = json_char_cost(text, i, &length);
    if (used + cost > room) break;
    used += cost;
    i += length;
  }
  return i;
}

// What a cell costs kept to `kept` bytes: its JSON string, the comma, the cut mark if cut.
std::size_t cell_cost(std::string_view text, std::size_t kept) {
  return json_string_size(text.substr(0, kept)) + kPunctuation +
         (kept < text.size() ? kCutMark.size() : 0);
}

}  // namespace

bool ResultCollector::keep_cut_first_row(const RowCells& cells) {
  // What each cell costs kept as the 20,000-character cut leaves it, and the room to share.
  const std::size_t n = cells.size();
  std::size_t room = budget_ > used_ + 2 * kPunctuation ? budget_ - used_ - 2 * kPunctuation : 0;
  std::vector<std::size_t> texts;
  for (std::size_t c = 0; c < n; ++c) {
    if (cells.is_null(c)) {
      if (room < kNullSize + kPunctuation) return false;
      room -= kNullSize + kPunctuation;
      continue;
    }
    const std::string_view text = cells.text(c);
    const std::size_t kept = kept_by_cut(text);
    texts.push_back(cell_cost(text, kept));
  }
  // The largest share every cell may take so that all of them fit: cells below it stay whole.
  std::sort(texts.begin(), texts.end());
  std::size_t share = room;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::size_t left = texts.size() - k;
    if (texts[k] * left > room) {
      share = room / left;
      break;
    }
    room -= texts[k];
  }
  return append_row(cells, share);
}

std::size_t ResultCollector::write_cells(const RowCells& cells, std::optional<std::size_t> share) {
  // A cut cell: quotes, the cut mark and the comma around as much of its text as fits.
  constexpr std::size_t kCutFrame = 2 + kCutMark.size() + kPunctuation;
  auto& rows = result_.rows;
  std::size_t size = 2 * kPunctuation;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (cells.is_null(c)) {
      rows.add_null();
      size += kNullSize + kPunctuation;
      continue;
    }
    const std::string_view text = cells.text(c);
    std::size_t kept = kept_by_cut(text);
    if (share && cell_cost(text, kept) > *share)
      kept = prefix_within(text.substr(0, kept), *share > kCutFrame ? *share - kCutFrame : 0);
    const std::string_view part = text.substr(0, kept);
    rows.text().append(part);
    size += json_string_size(part) + kPunctuation;
    if (kept < text.size()) {
      rows.text().append(kCutMark);
      size += kCutMark.size();
    }
    rows.end_cell();
  }
  return size;
}

bool ResultCollector::append_row(const RowCells& cells, std::optional<std::size_t> share) {
  // Copied in as it is measured; a row past the budget is taken back out.
  const std::size_t size = write_cells(cells, share);
  if (size > budget_ || used_ > budget_ - size) {
    result_.rows.drop_open_row();
    return false;
  }
  used_ += size;
  result_.rows.end_row();
  return true;
}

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
  if (append_row(cells, std::nullopt)) return true;
  result_.truncated = true;
  // Headers alone would show nothing of a result whose first row is this large.
  if (result_.rows.empty()) keep_cut_first_row(cells);
  return false;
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
