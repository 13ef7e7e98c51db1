#pragma once
// How a statement's result reaches its consumer: the column header once, then one row of
// optional texts at a time, the consumer deciding whether reading goes on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::db {

struct ColumnHeader {
  std::string name;
  std::string type_name;  // the engine's type name, lower case
};

using Cell = std::optional<std::string>;  // none: SQL NULL
using Row = std::vector<Cell>;

class RowSink {
 public:
  virtual ~RowSink() = default;
  // At most once per statement, before any row. An error ends the statement with it.
  virtual VoidResult header(std::vector<ColumnHeader> columns) = 0;
  // True: go on; false: stop reading the result. An error ends the statement with it.
  virtual Result<bool> row(Row cells) = 0;
};

// Takes a result nobody reads (a session statement, a script's statements) to its end.
class DiscardSink final : public RowSink {
 public:
  VoidResult header(std::vector<ColumnHeader>) override { return {}; }
  Result<bool> row(Row) override { return true; }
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
