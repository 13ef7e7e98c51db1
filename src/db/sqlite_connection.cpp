#include "db/sqlite_connection.hpp"

#include <sqlite3.h>

#include <atomic>

#include "i18n/translate.hpp"
#include "text/text.hpp"

namespace pallwyn::db {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string hex_blob(const unsigned char* bytes, int n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (int i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

struct StatementFree {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFree>;

class SqliteConnection final : public DbConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  DbEngine engine() const override { return DbEngine::Sqlite; }

  void cancel() noexcept override {
    cancelled_.store(true);
    sqlite3_interrupt(db_);  // safe from any thread while the connection is open
  }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    ResultRouter router(sink);
    const char* rest = text.data();
    const char* end = text.data() + text.size();
    while (rest < end) {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db_, rest, static_cast<int>(end - rest), &raw, &tail) != SQLITE_OK)
        return fail(AppError::msg(error_text()));
      StatementPtr stmt(raw);
      rest = tail;
      if (!stmt) continue;  // white space or a comment
      for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return fail(AppError::msg(error_text()));
        auto go_on =
            router.row([&] { return columns(stmt.get()); }, [&] { return cells(stmt.get()); });
        if (!go_on) return fail(std::move(go_on.error()));
        if (!*go_on) return router.outcome();
      }
      router.end_of_statement(sqlite3_stmt_readonly(stmt.get())
                                  ? 0
                                  : static_cast<std::uint64_t>(sqlite3_changes64(db_)));
    }
    return router.outcome();
  }

 private:
  std::string error_text() const {
    if (cancelled_.load()) return tr("consulta cancelada");
    return sqlite3_errmsg(db_);
  }

  static std::vector<ColumnHeader> columns(sqlite3_stmt* stmt) {
    std::vector<ColumnHeader> out;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
      out.push_back(
          {sqlite3_column_name(stmt, c), lower(sqlite_type_name(sqlite3_column_decltype(stmt, c),
                                                                sqlite3_column_type(stmt, c)))});
    return out;
  }

  const RowCells& cells(sqlite3_stmt* stmt) {
    row_.clear();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const int kind = sqlite3_column_type(stmt, c);
      if (kind == SQLITE_NULL) {
        row_.add_null();
        continue;
      }
      const bool blob = kind == SQLITE_BLOB;
      const auto* bytes = blob ? static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c))
                               : sqlite3_column_text(stmt, c);
      const int n = sqlite3_column_bytes(stmt, c);
      std::string_view view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
      if (is_valid_utf8(view)) {
        row_.add(view);
      } else {
        row_.add(std::string_view(hex_blob(bytes, n)));
      }
    }
    return row_;
  }

  sqlite3* db_;
  std::atomic<bool> cancelled_{false};
  RowCells row_;  // the row being passed on, its buffer kept from row to row
};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string_view sqlite_type_name(const char* declared_type, int storage_class) {
  if (declared_type && *declared_type) {
    const std::string t = lower(declared_type);
    if (t == "boolean" || t == "bool") return "BOOLEAN";
    if (t == "date") return "DATE";
    if (t == "time") return "TIME";
    if (t == "datetime" || t == "timestamp") return "DATETIME";
    if (contains(t, "int")) return "INTEGER";
    if (contains(t, "char") || contains(t, "clob") || contains(t, "text")) return "TEXT";
    if (contains(t, "blob")) return "BLOB";
    if (contains(t, "real") || contains(t, "floa") || contains(t, "doub")) return "REAL";
    return "NUMERIC";
  }
  switch (storage_class) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

Result<ConnectionPtr> open_sqlite(const DbConnectSettings& s) {
  if (!s.file) return fail(AppError::msg(tr("informe o arquivo do banco")));
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(s.file->c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(AppError::msg(std::move(text)));
  }
  sqlite3_busy_timeout(db, 5000);
  return ConnectionPtr(std::make_unique<SqliteConnection>(db));
}

}  // namespace pallwyn::db
