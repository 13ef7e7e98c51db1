#pragma once
// The in-memory consumer of an interactive query: keeps up to a row limit, cuts long cells, and
// gives the result the page shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/rows.hpp"
#include "json/json.hpp"

namespace pallwyn::db {

inline constexpr std::uint64_t kMaxRowLimit = 100'000;
inline constexpr std::size_t kMaxCellChars = 20'000;
// What one result may hold, counted as the page is sent it (JSON text): past it reading stops
// and the result is marked truncated, whatever the row limit.
inline constexpr std::size_t kMaxResultBytes = 16 * 1024 * 1024;

struct QueryResult {
  std::vector<ColumnHeader> columns;
  ResultRows rows;
  bool truncated = false;
  std::optional<std::uint64_t> affected;  // none whenever a header was delivered
  std::uint64_t elapsed_ms = 0;
};

// 0 gives 1, above 100,000 gives 100,000.
std::uint64_t clamp_row_limit(std::uint64_t limit);

// A text of more than 20,000 characters: its first 20,000 followed by "…".
void cut_long_cell(std::string& text);
// The bytes of `text` kept by that cut: all of them when it is short enough.
std::size_t kept_by_cut(std::string_view text);
inline constexpr std::string_view kCutMark = "\u2026";

class ResultCollector final : public RowSink {
 public:
  explicit ResultCollector(std::uint64_t limit, std::size_t byte_budget = kMaxResultBytes)
      // Half the rows' reach: a row is copied in before it is measured against the budget.
      : limit_(limit), budget_(std::min(byte_budget, ResultRows::kMaxTextBytes / 2)) {}
  VoidResult header(std::vector<ColumnHeader> columns) override;
  Result<bool> row(const RowCells& cells) override;
  QueryResult take() { return std::move(result_); }

 private:
  // A first row too large for the budget is kept with its longest cells cut to share what is
  // left; false when not even its cut marks fit.
  bool keep_cut_first_row(const RowCells& cells);
  // Appends the row, each cell cut at the cell limit and, with a `share`, cut further to cost
  // at most that; false (the row taken back out) when it does not fit the budget.
  bool append_row(const RowCells& cells, std::optional<std::size_t> share);
  std::size_t write_cells(const RowCells& cells, std::optional<std::size_t> share);

  QueryResult result_;
  std::uint64_t limit_;
  std::size_t budget_;
  std::size_t used_ = 128;  // the members around the rows
};

// {"columns":[{"name","dataType"}],"rows":[[..]],"truncated","affected","elapsedMs"}
Json query_result_to_json(const QueryResult& r);
// The same written straight into one text, as query_result_to_json(r).dump() writes it: a
// large result as a tree of JSON values took longer than reading it from the server.
std::string query_result_json_text(const QueryResult& r);

}  // namespace pallwyn::db
