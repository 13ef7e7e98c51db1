#include "db/postgres_connection.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/driver_socket.hpp"
#include "db/error_position.hpp"
#include "db/system_roots.hpp"
#include "i18n/translate.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

struct TypeName {
  unsigned oid;
  std::string_view name;
};

constexpr TypeName kTypeNames[] = {
    {16, "bool"},
    {17, "bytea"},
    {18, "\"char\""},
    {19, "name"},
    {20, "int8"},
    {21, "int2"},
    {23, "int4"},
    {24, "regproc"},
    {25, "text"},
    {26, "oid"},
    {114, "json"},
    {142, "xml"},
    {199, "json[]"},
    {600, "point"},
    {601, "lseg"},
    {602, "path"},
    {603, "box"},
    {604, "polygon"},
    {628, "line"},
    {650, "cidr"},
    {700, "float4"},
    {701, "float8"},
    {705, "unknown"},
    {718, "circle"},
    {774, "macaddr8"},
    {790, "money"},
    {829, "macaddr"},
    {869, "inet"},
    {1000, "bool[]"},
    {1001, "bytea[]"},
    {1005, "int2[]"},
    {1007, "int4[]"},
    {1009, "text[]"},
    {1014, "char[]"},
    {1015, "varchar[]"},
    {1016, "int8[]"},
    {1021, "float4[]"},
    {1022, "float8[]"},
    {1042, "char"},
    {1043, "varchar"},
    {1082, "date"},
    {1083, "time"},
    {1114, "timestamp"},
    {1115, "timestamp[]"},
    {1182, "date[]"},
    {1183, "time[]"},
    {1184, "timestamptz"},
    {1185, "timestamptz[]"},
    {1186, "interval"},
    {1187, "interval[]"},
    {1231, "numeric[]"},
    {1266, "timetz"},
    {1560, "bit"},
    {1562, "varbit"},
    {1700, "numeric"},
    {2249, "record"},
    {2278, "void"},
    {2287, "record[]"},
    {2950, "uuid"},
    {2951, "uuid[]"},
    {3614, "tsvector"},
    {3802, "jsonb"},
    {3807, "jsonb[]"},
    {3904, "int4range"},
    {3906, "numrange"},
    {3908, "tsrange"},
    {3910, "tstzrange"},
    {3912, "daterange"},
    {3926, "int8range"},
    {4072, "jsonpath"},
    {4451, "int4multirange"},
};

std::string trimmed_client_text(const char* text) {
  std::string t = text ? text : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t;
}

// A server error gives its message alone; anything else the client's own text.
std::string result_error_text(const PGresult* res, PGconn* conn) {
  if (res) {
    if (const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) return primary;
    if (const char* text = PQresultErrorMessage(res); text && *text)
      return trimmed_client_text(text);
  }
  return trimmed_client_text(PQerrorMessage(conn));
}

bool is_severity_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '"') return false;
  }
  return true;
}

}  // namespace

namespace {

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// `text` starting with `"name"`: the name, and `text` moved past it.
std::optional<std::string_view> take_quoted(std::string_view& text) {
  if (!text.starts_with('"')) return std::nullopt;
  const auto end = text.find('"', 1);
  if (end == std::string_view::npos) return std::nullopt;
  const auto name = text.substr(1, end - 1);
  text.remove_prefix(end + 1);
  return name;
}

// libpq writes its own sentences in English around the system's reason, which comes in the
// user's language: "connection to server at "h" (10.0.0.5), port 5432 failed: Conexão
// recusada" becomes the program's "não foi possível conectar em h:5432: Conexão recusada".
std::optional<std::string> client_failure_text(std::string_view attempt) {
  constexpr std::string_view kUnresolved = "could not translate host name ";
  if (attempt.starts_with(kUnresolved)) {
    attempt.remove_prefix(kUnresolved.size());
    const auto host = take_quoted(attempt);
    constexpr std::string_view kReason = " to address: ";
    if (!host || !attempt.starts_with(kReason)) return std::nullopt;
    return tr("não foi possível resolver {}: {}", *host,
              first_line(attempt.substr(kReason.size())));
  }
  constexpr std::string_view kAt = "connection to server at ";
  if (!attempt.starts_with(kAt)) return std::nullopt;
  attempt.remove_prefix(kAt.size());
  const auto host = take_quoted(attempt);
  if (!host) return std::nullopt;
  if (attempt.starts_with(" ("))
    attempt.remove_prefix(std::min(attempt.size(), attempt.find(')') + 1));
  constexpr std::string_view kPort = ", port ";
  if (!attempt.starts_with(kPort)) return std::nullopt;
  attempt.remove_prefix(kPort.size());
  const auto digits = attempt.find_first_not_of("0123456789");
  constexpr std::string_view kFailed = " failed: ";
  if (digits == 0 || digits == std::string_view::npos ||
      attempt.substr(digits, kFailed.size()) != kFailed)
    return std::nullopt;
  const std::string_view port = attempt.substr(0, digits);
  const std::string_view reason = first_line(attempt.substr(digits + kFailed.size()));
  if (reason.empty()) return std::nullopt;
  return tr("não foi possível conectar em {}:{}: {}", *host, port, reason);
}

}  // namespace

std::string postgres_connect_error_text(std::string_view text) {
  const std::string whole = trimmed_client_text(std::string(text).c_str());
  // Several attempts (TLS first, then plain) each add their own report: the last one counts.
  constexpr std::string_view kAttempt = "connection to server ";
  constexpr std::string_view kFailed = " failed: ";
  const auto attempt = text.rfind(kAttempt);
  if (attempt == std::string_view::npos) return client_failure_text(text).value_or(whole);
  const auto failed = text.find(kFailed, attempt);
  if (failed == std::string_view::npos) return whole;
  std::string_view report = text.substr(failed + kFailed.size());
  // The server's report is "SEVERITY:  message", perhaps followed by DETAIL and HINT lines.
  const auto colon = report.find(":  ");
  if (colon == std::string_view::npos || !is_severity_word(report.substr(0, colon)))
    return client_failure_text(text.substr(attempt)).value_or(whole);
  std::string_view message = first_line(report.substr(colon + 3));
  if (message.empty()) return whole;
  return std::string(message);
}

namespace {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

// libpq's default writes every NOTICE, WARNING and INFO to standard error: a server that
// floods them filled the desktop's log. No part of the program shows them, so none is kept.
void drop_notice(void*, const PGresult*) {}

// Cancel requests waiting on their servers at once; past this a cancel relies on the socket
// shutdown alone.
constexpr int kMaxCancelRequests = 16;
std::atomic<int> g_cancel_requests{0};

// PQcancel connects to the server and waits for it to close that connection: a server that
// accepts and then says nothing holds it for good. So it runs on a thread of its own that
// nothing waits for, with a cancel object of its own.
void send_cancel_request(PGcancel* cancel) noexcept {
  if (!cancel) return;
  if (g_cancel_requests.fetch_add(1) >= kMaxCancelRequests) {
    g_cancel_requests.fetch_sub(1);
    PQfreeCancel(cancel);
    return;
  }
  try {
    std::thread([cancel] {
      pthread_setname_np(pthread_self(), "pw-pg-cancel");
      char err[256];
      PQcancel(cancel, err, sizeof err);
      PQfreeCancel(cancel);
      g_cancel_requests.fetch_sub(1);
    }).detach();
  } catch (...) {
    g_cancel_requests.fetch_sub(1);
    PQfreeCancel(cancel);
  }
}

class PostgresConnection final : public DbConnection {
 public:
  PostgresConnection(PGconn* conn)
      : conn_(conn),
        cancel_(PQgetCancel(conn)),
        async_cancel_(PQgetCancel(conn)),
        socket_(PQsocket(conn)) {}
  ~PostgresConnection() override {
    if (cancel_) PQfreeCancel(cancel_);
    if (auto* c = async_cancel_.exchange(nullptr)) PQfreeCancel(c);
    PQfinish(conn_);
  }

  DbEngine engine() const override { return DbEngine::Postgres; }

  bool broken() const noexcept override { return PQstatus(conn_) == CONNECTION_BAD; }

  bool strings_take_backslash_escapes() const override {
    const char* conforming = PQparameterStatus(conn_, "standard_conforming_strings");
    return conforming && std::string_view(conforming) == "off";
  }

  void cancel() noexcept override {
    cancelled_.store(true);
    send_cancel_request(async_cancel_.exchange(nullptr));  // its own short connection
  }

  void sever() noexcept override {
    cancelled_.store(true);
    socket_.shut_down();
  }

  std::optional<std::size_t> error_position() const override { return error_position_; }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    error_position_.reset();
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    if (!drain()) return fail(AppError::msg(trimmed_client_text(PQerrorMessage(conn_))));
    const std::string sql(text);
    if (!PQsendQuery(conn_, sql.c_str()) || !PQsetSingleRowMode(conn_))
      return fail(AppError::msg(trimmed_client_text(PQerrorMessage(conn_))));
    if (cancelled_.load()) cancel();  // a cancel that came while the statement was being sent
    ResultRouter router(sink);
    std::optional<AppError> error;
    while (ResultPtr res{PQgetResult(conn_)}) {
      if (error) continue;  // read to the end so the connection stays usable
      switch (PQresultStatus(res.get())) {
        case PGRES_SINGLE_TUPLE: {
          auto go_on =
              router.row([&] { return columns(res.get()); }, [&] { return cells(res.get()); });
          if (!go_on) {
            error = std::move(go_on.error());
          } else if (!*go_on) {
            busy_ = true;  // the rest is read off before the next statement
            return router.outcome();
          }
          break;
        }
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
          router.end_of_statement(affected(res.get()));
          break;
        case PGRES_EMPTY_QUERY:
          break;
        default:
          error = AppError::msg(result_error_text(res.get(), conn_));
          error_position_ =
              postgres_error_position(PQresultErrorField(res.get(), PG_DIAG_STATEMENT_POSITION));
          if (cancelled_.load()) error = AppError::msg(tr("consulta cancelada"));
          break;
      }
    }
    if (error) return fail(std::move(*error));
    if (PQstatus(conn_) != CONNECTION_OK)
      return fail(AppError::msg(trimmed_client_text(PQerrorMessage(conn_))));
    return router.outcome();
  }

 private:
  static std::uint64_t affected(const PGresult* res) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(res));
    return (n && *n) ? std::strtoull(n, nullptr, 10) : 0;
  }

  static std::vector<ColumnHeader> columns(const PGresult* res) {
    std::vector<ColumnHeader> out;
    for (int c = 0; c < PQnfields(res); ++c)
      out.push_back({PQfname(res, c), std::string(postgres_type_name(PQftype(res, c)))});
    return out;
  }

  const RowCells& cells(const PGresult* res) {
    row_.clear();
    for (int c = 0; c < PQnfields(res); ++c) {
      if (PQgetisnull(res, 0, c)) {
        row_.add_null();
        continue;
      }
      std::string_view value(PQgetvalue(res, 0, c),
                             static_cast<std::size_t>(PQgetlength(res, 0, c)));
      // A database without a declared encoding (SQL_ASCII) sends its bytes as stored: each
      // malformed sequence becomes U+FFFD and the rest of the text is kept.
      append_utf8_lossy(row_.text(), value);
      row_.end_cell();
    }
    return row_;
  }

  // After a stopped statement: cancel what the server still sends and read it off.
  bool drain() {
    if (!busy_) return true;
    busy_ = false;
    if (cancel_) {
      char err[256];
      PQcancel(cancel_, err, sizeof err);
    }
    while (ResultPtr res{PQgetResult(conn_)}) {
    }
    return PQstatus(conn_) == CONNECTION_OK;
  }

  PGconn* conn_;
  PGcancel* cancel_;                     // the owner's, after a stopped statement
  std::atomic<PGcancel*> async_cancel_;  // cancel()'s, handed to its request once
  SocketShare socket_;
  std::atomic<bool> cancelled_{false};
  bool busy_ = false;
  std::optional<std::size_t> error_position_;
  RowCells row_;  // the row being passed on, its buffer kept from row to row
};

bool user_root_file_exists() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(home) / ".postgresql" / "root.crt", ec);
}

}  // namespace

std::string_view postgres_type_name(unsigned oid) {
  for (const auto& t : kTypeNames) {
    if (t.oid == oid) return t.name;
  }
  return "unknown";
}

Result<ConnectionPtr> open_postgres(const DbConnectSettings& s) {
  const std::string port = std::to_string(s.port);
  // A server that stops answering (a suspended machine, a dropped VPN) is given up after about
  // a minute, not the system's two hours of keep-alive silence.
  const std::string idle = std::to_string(kKeepAliveIdle.count());
  const std::string interval = std::to_string(kKeepAliveInterval.count());
  const std::string probes = std::to_string(kKeepAliveProbes);
  const std::string unacknowledged = std::to_string(kUnacknowledgedLimit.count());
  std::vector<const char*> keys = {"host",
                                   "port",
                                   "user",
                                   "sslmode",
                                   "application_name",
                                   "keepalives",
                                   "keepalives_idle",
                                   "keepalives_interval",
                                   "keepalives_count",
                                   "tcp_user_timeout"};
  std::vector<const char*> values = {s.host.c_str(),     port.c_str(),
                                     s.username.c_str(), postgres_ssl_mode(s).data(),
                                     "Pallwyn",          "1",
                                     idle.c_str(),       interval.c_str(),
                                     probes.c_str(),     unacknowledged.c_str()};
  // libpq checks a certificate against ~/.postgresql/root.crt only; without that file (or
  // PGSSLROOTCERT) it is checked against the system's roots.
  const std::string roots = system_root_certificates();
  if (postgres_ssl_mode(s).starts_with("verify") && !std::getenv("PGSSLROOTCERT") &&
      !user_root_file_exists()) {
    keys.push_back("sslrootcert");
    values.push_back(roots.c_str());
  }
  if (s.password) {
    keys.push_back("password");
    values.push_back(s.password->c_str());
  }
  if (s.database) {
    keys.push_back("dbname");
    values.push_back(s.database->c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // Parameters, never a connection text: no value can add a keyword of its own.
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
  if (!conn) return fail(AppError::msg("out of memory"));
  PQsetNoticeReceiver(conn, drop_notice, nullptr);
  auto finish_with = [&](std::string text) {
    PQfinish(conn);
    return fail(AppError::msg(std::move(text)));
  };
  if (PQstatus(conn) == CONNECTION_BAD)
    return finish_with(trimmed_client_text(PQerrorMessage(conn)));

  const auto deadline = std::chrono::steady_clock::now() + s.connect_timeout;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) {
      // libpq gives no SQLSTATE for a refused login; it says whether a password was asked for.
      std::string text = postgres_connect_error_text(PQerrorMessage(conn));
      ErrorKind kind = ErrorKind::Other;
      if (PQconnectionNeedsPassword(conn)) {
        kind = ErrorKind::PasswordMissing;
      } else if (PQconnectionUsedPassword(conn) &&
                 text.find("password authentication failed") != std::string::npos) {
        kind = ErrorKind::AuthRefused;
      }
      PQfinish(conn);
      return fail(AppError::msg(std::move(text)).with_kind(kind));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return finish_with(connect_timeout_text(s));
    pollfd p{PQsocket(conn), static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT),
             0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready == 0) return finish_with(connect_timeout_text(s));
    if (ready < 0 && errno != EINTR) return finish_with(std::strerror(errno));
    state = PQconnectPoll(conn);
  }
  return ConnectionPtr(std::make_unique<PostgresConnection>(conn));
}

}  // namespace pallwyn::db
