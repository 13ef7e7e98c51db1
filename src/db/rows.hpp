#pragma once
// How a statement's result reaches its consumer: the column header once, then one row at a
// time, the consumer deciding whether reading goes on.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::db {

struct ColumnHeader {
  std::string name;
  std::string type_name;  // the engine's type name, lower case
};

using Cell = std::optional<std::string>;  // none: SQL NULL
using Row = std::vector<Cell>;            // a row that owns its texts

// One row's cells in one text buffer: each cell is where its text ends there, or null. A
// driver fills one and reuses it for every row, so once warm a row costs no allocation.
class RowCells {
 public:
  RowCells() = default;
  explicit RowCells(const Row& row) { assign(row); }
  RowCells(std::initializer_list<Cell> cells) {
    for (const auto& cell : cells) add(cell);
  }

  void clear() {
    text_.clear();
    ends_.clear();
  }
  void add_null() { ends_.push_back({text_.size(), true}); }
  void add(std::string_view text) {
    text_.append(text);
    end_cell();
  }
  // For a driver that writes a cell's text itself: append to text(), then end_cell().
  std::string& text() { return text_; }
  void end_cell() { ends_.push_back({text_.size(), false}); }
  void add(const Cell& cell) { cell ? add(std::string_view(*cell)) : add_null(); }
  void assign(const Row& row) {
    clear();
    for (const auto& cell : row) add(cell);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  bool is_null(std::size_t i) const { return ends_[i].null; }
  // "" for a null cell.
  std::string_view text(std::size_t i) const {
    const std::size_t from = i ? ends_[i - 1].end : 0;
    return std::string_view(text_).substr(from, ends_[i].end - from);
  }
  std::optional<std::string_view> operator[](std::size_t i) const {
    if (is_null(i)) return std::nullopt;
    return text(i);
  }
  Row to_row() const {
    Row out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
      out.push_back(is_null(i) ? Cell() : Cell(std::string(text(i))));
    return out;
  }

 private:
  struct End {
    std::size_t end;
    bool null;
  };
  std::string text_;
  std::vector<End> ends_;
};

// A whole result's rows the same way: every cell's text in one buffer, a cell being where its
// text ends there (with a null flag), a row where its cells end. A result of 100,000 rows is
// then a handful of allocations, not one or more per cell.
class ResultRows {
 public:
  // The longest text the rows can hold: offsets are 31 bits, the top bit is the null flag.
  static constexpr std::size_t kMaxTextBytes = (std::size_t{1} << 31) - 1;

  class RowRef {
   public:
    RowRef(const ResultRows& rows, std::size_t first, std::size_t end)
        : rows_(&rows), first_(first), end_(end) {}
    std::size_t size() const { return end_ - first_; }
    bool empty() const { return end_ == first_; }
    bool is_null(std::size_t c) const { return rows_->is_null(first_ + c); }
    std::string_view text(std::size_t c) const { return rows_->text(first_ + c); }
    std::optional<std::string_view> operator[](std::size_t c) const {
      if (is_null(c)) return std::nullopt;
      return text(c);
    }
    std::optional<std::string_view> front() const { return (*this)[0]; }
    Row to_row() const {
      Row out;
      out.reserve(size());
      for (std::size_t c = 0; c < size(); ++c)
        out.push_back(is_null(c) ? Cell() : Cell(std::string(text(c))));
      return out;
    }
    friend bool operator==(const RowRef& a, const Row& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t c = 0; c < b.size(); ++c) {
        if (a.is_null(c) != !b[c] || (b[c] && a.text(c) != *b[c])) return false;
      }
      return true;
    }

   private:
    const ResultRows* rows_;
    std::size_t first_;
    std::size_t end_;
  };

  class Iterator {
   public:
    using value_type = RowRef;
    using difference_type = std::ptrdiff_t;
    Iterator(const ResultRows& rows, std::size_t i) : rows_(&rows), i_(i) {}
    RowRef operator*() const { return (*rows_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }

   private:
    const ResultRows* rows_;
    std::size_t i_;
  };

  ResultRows() = default;
  explicit ResultRows(const std::vector<Row>& rows) { add_rows(rows.begin(), rows.end()); }
  ResultRows(std::initializer_list<Row> rows) { add_rows(rows.begin(), rows.end()); }

  std::size_t size() const { return row_ends_.size(); }
  bool empty() const { return row_ends_.empty(); }
  RowRef operator[](std::size_t r) const {
    return RowRef(*this, r ? row_ends_[r - 1] : 0, row_ends_[r]);
  }
  RowRef front() const { return (*this)[0]; }
  RowRef back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }
  std::size_t text_bytes() const { return text_.size(); }

  // Building: append a cell's text to text(), then end_cell(); end_row() closes the row, and
  // drop_open_row() takes back what was added since the last end_row().
  std::string& text() { return text_; }
  void end_cell() { cell_ends_.push_back(static_cast<std::uint32_t>(text_.size())); }
  void add_null() { cell_ends_.push_back(static_cast<std::uint32_t>(text_.size()) | kNull); }
  void end_row() { row_ends_.push_back(cell_ends_.size()); }
  void drop_open_row() {
    const std::size_t cells = row_ends_.empty() ? 0 : row_ends_.back();
    cell_ends_.resize(cells);
    text_.resize(cells ? end_of(cells - 1) : 0);
  }
  void add_row(const RowCells& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells.is_null(c)) {
        add_null();
      } else {
        text_.append(cells.text(c));
        end_cell();
      }
    }
    end_row();
  }

  friend bool operator==(const ResultRows& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < b.size(); ++r) {
      if (!(a[r] == b[r])) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kNull = std::uint32_t{1} << 31;
  template <class It>
  void add_rows(It from, It to) {
    for (; from != to; ++from) add_row(RowCells(*from));
  }
  std::size_t end_of(std::size_t cell) const { return cell_ends_[cell] & ~kNull; }
  bool is_null(std::size_t cell) const { return (cell_ends_[cell] & kNull) != 0; }
  std::string_view text(std::size_t cell) const {
    const std::size_t from = cell ? end_of(cell - 1) : 0;
    return std::string_view(text_).substr(from, end_of(cell) - from);
  }

  std::string text_;
  std::vector<std::uint32_t> cell_ends_;
  std::vector<std::size_t> row_ends_;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // At most once per statement, before any row. An error ends the statement with it.
  virtual VoidResult header(std::vector<ColumnHeader> columns) = 0;
  // True: go on; false: stop reading the result. An error ends the statement with it. The
  // cells are the driver's until the call returns: a sink that keeps them copies them.
  virtual Result<bool> row(const RowCells& cells) = 0;
};

// Takes a result nobody reads (a session statement, a script's statements) to its end.
class DiscardSink final : public RowSink {
 public:
  VoidResult header(std::vector<ColumnHeader>) override { return {}; }
  Result<bool> row(const RowCells&) override { return true; }
};
struct StatementOutcome {
  std::uint64_t affected = 0;  // summed over every statement of the text
  bool header_sent = false;
  bool stopped = false;  // the sink answered stop; the rest of the result was not read
};

// Failure: AppError::Msg with one text in final wording (server messages are not translated).
using StatementResult = Result<StatementOutcome>;

// The bookkeeping shared by the SQL drivers: only the first result set that has a row reaches
// the sink; later ones are read and dropped, and every statement adds to `affected`.
class ResultRouter {
 public:
  explicit ResultRouter(RowSink& sink) : sink_(sink) {}

  void end_of_statement(std::uint64_t affected) {
    outcome_.affected += affected;
    ++result_set_;
  }

  // `columns` and `cells` are called only when needed. Returns whether to read on.
  template <class Columns, class Cells>
  Result<bool> row(Columns&& columns, Cells&& cells) {
    if (!outcome_.header_sent) {
      outcome_.header_sent = true;
      header_set_ = result_set_;
      if (auto h = sink_.header(columns()); !h) return fail(std::move(h.error()));
    }
    if (result_set_ != header_set_) return true;
    auto go_on = sink_.row(cells());
    if (go_on && !*go_on) outcome_.stopped = true;
    return go_on;
  }

  const StatementOutcome& outcome() const { return outcome_; }

 private:
  RowSink& sink_;
  StatementOutcome outcome_;
  std::uint64_t result_set_ = 0;
  std::uint64_t header_set_ = 0;
};

}  // namespace pallwyn::db
