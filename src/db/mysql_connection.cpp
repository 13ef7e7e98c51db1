#include "db/mysql_connection.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "db/driver_socket.hpp"
#include "db/error_position.hpp"
#include "db/system_roots.hpp"
#include "i18n/translate.hpp"
#include "text/text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

constexpr unsigned kUnsigned = 0x20;
constexpr unsigned kBinary = 0x80;
constexpr unsigned kEnum = 0x100;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The errors after which the session is gone: any error of the client itself while a
// statement runs (lost link, TLS failure, out of sync), or the server saying it ended the
// session (KILL, shutdown), which it says only once.
bool is_link_lost(unsigned code) {
  if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) return true;
  return code == ER_CONNECTION_KILLED || code == ER_SERVER_SHUTDOWN;
}

class MysqlConnection final : public DbConnection {
 public:
  MysqlConnection(MYSQL* m, DbEngine engine)
      : m_(m),
        socket_(static_cast<int>(mysql_get_socket(m))),
        thread_id_(mysql_thread_id(m)),
        engine_(engine) {
    watch_for_dead_peer(static_cast<int>(mysql_get_socket(m)));
  }
  ~MysqlConnection() override { mysql_close(m_); }

  DbEngine engine() const override { return engine_; }

  bool broken() const noexcept override { return link_lost_; }

  // The socket is shut down under the owner's feet: a blocked read returns at once and the
  // connection is finished (the server ends the session when it next writes or reads).
  void cancel() noexcept override { sever(); }

  void sever() noexcept override {
    cancelled_.store(true);
    socket_.shut_down();
  }

  // The socket shutdown leaves the statement running on the server until it next writes.
  std::optional<std::string> server_cancel_statement() const override {
    return "KILL QUERY " + std::to_string(thread_id_);
  }

  std::optional<std::size_t> error_position() const override { return error_position_; }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    error_position_.reset();
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    drain();
    ResultRouter router(sink);
    auto failed = [&]() -> StatementResult {
      if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
      link_lost_ = link_lost_ || is_link_lost(mysql_errno(m_));
      std::string message = mysql_error(m_);
      if (mysql_errno(m_) == ER_PARSE_ERROR) error_position_ = mysql_error_position(text, message);
      return fail(AppError::msg(std::move(message)));
    };
    if (mysql_real_query(m_, text.data(), static_cast<unsigned long>(text.size())) != 0)
      return failed();
    for (;;) {
      if (MYSQL_RES* res = mysql_use_result(m_)) {
        pending_ = res;
        const unsigned n = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
          unsigned long* lengths = mysql_fetch_lengths(res);
          auto go_on = router.row(
              [&] {
                std::vector<ColumnHeader> cols;
                for (unsigned c = 0; c < n; ++c)
                  cols.push_back(
                      {std::string(fields[c].name, fields[c].name_length),
                       lower(mysql_type_name(fields[c].type, fields[c].flags, fields[c].length))});
                return cols;
              },
              [&]() -> const RowCells& {
                row_.clear();
                for (unsigned c = 0; c < n; ++c) {
                  if (!row[c]) {
                    row_.add_null();
                  } else {
                    append_utf8_lossy(row_.text(), std::string_view(row[c], lengths[c]));
                    row_.end_cell();
                  }
                }
                return row_;
              });
          if (!go_on) {
            drain();
            return fail(std::move(go_on.error()));
          }
          if (!*go_on) return router.outcome();  // the rest is read off before the next one
        }
        const bool broken = mysql_errno(m_) != 0;
        mysql_free_result(res);
        pending_ = nullptr;
        if (broken) return failed();
        router.end_of_statement(0);
      } else if (mysql_field_count(m_) == 0) {
        const auto n = mysql_affected_rows(m_);
        router.end_of_statement(n == static_cast<my_ulonglong>(-1) ? 0 : n);
      } else {
        return failed();
      }
      const int next = mysql_next_result(m_);
      if (next < 0) break;
      if (next > 0) return failed();
    }
    return router.outcome();
  }

 private:
  // What a stopped statement left: its rows and any later results.
  void drain() {
    if (pending_) {
      mysql_free_result(pending_);  // reads the remaining rows off
      pending_ = nullptr;
    }
    while (mysql_more_results(m_) && mysql_next_result(m_) == 0) {
      if (MYSQL_RES* res = mysql_use_result(m_)) mysql_free_result(res);
    }
  }

  MYSQL* m_;
  SocketShare socket_;
  unsigned long thread_id_;
  std::optional<std::size_t> error_position_;
  DbEngine engine_;
  std::atomic<bool> cancelled_{false};
  MYSQL_RES* pending_ = nullptr;
  bool link_lost_ = false;
  RowCells row_;  // the row being passed on, its buffer kept from row to row
};

// Waits for what the non-blocking connect asked for, until the deadline.
int wait_for(MYSQL* m, int status, std::chrono::steady_clock::time_point deadline) {
  pollfd p{static_cast<int>(mysql_get_socket(m)), 0, 0};
  if (status & MYSQL_WAIT_READ) p.events |= POLLIN;
  if (status & MYSQL_WAIT_WRITE) p.events |= POLLOUT;
  if (status & MYSQL_WAIT_EXCEPT) p.events |= POLLPRI;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  if (left <= 0) return -1;
  if (status & MYSQL_WAIT_TIMEOUT)
    left = std::min<long long>(left, 1000LL * mysql_get_timeout_value(m));
  const int ready = ::poll(&p, 1, static_cast<int>(left));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    return MYSQL_WAIT_TIMEOUT;
  }
  int got = 0;
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) got |= MYSQL_WAIT_READ;
  if (p.revents & POLLOUT) got |= MYSQL_WAIT_WRITE;
  if (p.revents & POLLPRI) got |= MYSQL_WAIT_EXCEPT;
  return got;
}

}  // namespace

std::string_view mysql_type_name(int type, unsigned flags, unsigned long length) {
  const bool is_unsigned = flags & kUnsigned;
  const bool binary = flags & kBinary;
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "DECIMAL";
    case MYSQL_TYPE_TINY:
      if (length == 1) return "BOOLEAN";
      return is_unsigned ? "TINYINT UNSIGNED" : "TINYINT";
    case MYSQL_TYPE_SHORT:
      return is_unsigned ? "SMALLINT UNSIGNED" : "SMALLINT";
    case MYSQL_TYPE_INT24:
      return is_unsigned ? "MEDIUMINT UNSIGNED" : "MEDIUMINT";
    case MYSQL_TYPE_LONG:
      return is_unsigned ? "INT UNSIGNED" : "INT";
    case MYSQL_TYPE_LONGLONG:
      return is_unsigned ? "BIGINT UNSIGNED" : "BIGINT";
    case MYSQL_TYPE_FLOAT:
      return "FLOAT";
    case MYSQL_TYPE_DOUBLE:
      return "DOUBLE";
    case MYSQL_TYPE_NULL:
      return "NULL";
    case MYSQL_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "DATE";
    case MYSQL_TYPE_TIME:
      return "TIME";
    case MYSQL_TYPE_DATETIME:
      return "DATETIME";
    case MYSQL_TYPE_YEAR:
      return "YEAR";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      return binary ? "VARBINARY" : "VARCHAR";
    case MYSQL_TYPE_STRING:
      if (binary) return "BINARY";
      return (flags & kEnum) ? "ENUM" : "CHAR";
    case MYSQL_TYPE_BIT:
      return "BIT";
    case MYSQL_TYPE_JSON:
      return "JSON";
    case MYSQL_TYPE_ENUM:
      return "ENUM";
    case MYSQL_TYPE_SET:
      return "SET";
    case MYSQL_TYPE_TINY_BLOB:
      return binary ? "TINYBLOB" : "TINYTEXT";
    case MYSQL_TYPE_BLOB:
      return binary ? "BLOB" : "TEXT";
    case MYSQL_TYPE_MEDIUM_BLOB:
      return binary ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case MYSQL_TYPE_LONG_BLOB:
      return binary ? "LONGBLOB" : "LONGTEXT";
    case MYSQL_TYPE_GEOMETRY:
      return "GEOMETRY";
    default:
      return "UNKNOWN";
  }
}

namespace {

// One connect attempt; `tls` off leaves the client's TLS options unset.
MYSQL* try_connect(const DbConnectSettings& s, bool tls, bool verify_chain, bool verify_host,
                   std::chrono::steady_clock::time_point deadline, std::string& error,
                   unsigned& code) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) {
    error = "out of memory";
    return nullptr;
  }
  // Always TCP to the given host and port: "localhost" must not mean a local socket.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(m, MYSQL_OPT_NONBLOCK, 0);
  const std::string roots = system_root_certificates();
  my_bool use_tls = tls ? 1 : 0;
  my_bool check_host = verify_host ? 1 : 0;
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &use_tls);
  // With a CA the client checks the chain; the host name only with the flag below.
  if (verify_chain) mysql_optionsv(m, MYSQL_OPT_SSL_CA, roots.c_str());
  mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &check_host);

  MYSQL* ret = nullptr;
  int status = mysql_real_connect_start(&ret, m, s.host.c_str(), s.username.c_str(),
                                        s.password ? s.password->c_str() : nullptr,
                                        s.database ? s.database->c_str() : nullptr, s.port, nullptr,
                                        CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS);
  bool library_timer_ran_out = false;
  while (status) {
    const int ready = wait_for(m, status, deadline);
    if (ready < 0) {
      error = connect_timeout_text(s);
      mysql_close(m);
      return nullptr;
    }
    if (ready == 0) continue;
    library_timer_ran_out = ready == MYSQL_WAIT_TIMEOUT;
    status = mysql_real_connect_cont(&ret, m, ready);
  }
  // The client's own timer can end a silent handshake just before our deadline: still a time-out.
  if (!ret && library_timer_ran_out) {
    error = connect_timeout_text(s);
    mysql_close(m);
    return nullptr;
  }
  if (!ret) {
    error = mysql_error(m);
    code = mysql_errno(m);
    mysql_close(m);
    return nullptr;
  }
  return m;
}

}  // namespace

Result<ConnectionPtr> open_mysql(const DbConnectSettings& s) {
  const auto deadline = std::chrono::steady_clock::now() + s.connect_timeout;
  const std::string_view mode = mysql_ssl_mode(s);
  std::string error;
  unsigned code = 0;
  MYSQL* m = nullptr;
  if (mode == "DISABLED") {
    m = try_connect(s, false, false, false, deadline, error, code);
  } else if (mode == "PREFERRED") {
    // The client has no "if offered": TLS first, and plain when the TLS attempt fails.
    m = try_connect(s, true, false, false, deadline, error, code);
    if (!m && code == CR_SSL_CONNECTION_ERROR)
      m = try_connect(s, false, false, false, deadline, error, code);
  } else {
    m = try_connect(s, true, mode != "REQUIRED", mode == "VERIFY_IDENTITY", deadline, error, code);
  }
  if (!m) {
    const auto kind = code == ER_ACCESS_DENIED_ERROR ? ErrorKind::AuthRefused : ErrorKind::Other;
    return fail(AppError::msg(std::move(error)).with_kind(kind));
  }
  // The client's enforce flag lets a server without TLS through: checked here instead.
  if (mode != "DISABLED" && mode != "PREFERRED" && !mysql_get_ssl_cipher(m)) {
    mysql_close(m);
    return fail(AppError::msg(tr("o servidor não aceita conexão criptografada (TLS)")));
  }
  return ConnectionPtr(std::make_unique<MysqlConnection>(m, s.engine));
}

}  // namespace pallwyn::db
