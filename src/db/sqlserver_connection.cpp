#include "db/sqlserver_connection.hpp"

#include <poll.h>
#include <sybdb.h>
#include <sybfront.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <mutex>
#include <string>

#include "db/driver_socket.hpp"
#include "db/freetds_profiles.hpp"
#include "db/sqlserver_values.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

bool wants_attention(DBPROCESS* p);

// DB-Library reports through process-wide handlers, always on the thread that made the call, so
// each thread collects the messages of its own current call here.
struct CallMessages {
  std::string server;  // the first server error (severity above 10)
  std::string client;  // the first error of the library itself
  void clear() {
    server.clear();
    client.clear();
  }
  std::string text() const { return !server.empty() ? server : client; }
};
thread_local CallMessages t_messages;

int on_library_error(DBPROCESS* p, int, int code, int, char* text, char* os_text) {
  if (code == SYBETIME && p && wants_attention(p)) return INT_TIMEOUT;  // sends the attention
  if (t_messages.client.empty()) {
    t_messages.client = text ? text : "";
    if (os_text && *os_text) t_messages.client += std::string(" (") + os_text + ")";
  }
  return INT_CANCEL;
}

int on_server_message(DBPROCESS*, DBINT, int, int severity, char* text, char*, char*, int) {
  if (severity > 10 && t_messages.server.empty() && text) t_messages.server = text;
  return 0;
}

VoidResult init_library() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    if (!prepare_freetds_config()) return;
    if (dbinit() == FAIL) return;
    dberrhandle(on_library_error);
    dbmsghandle(on_server_message);
    ok = true;
  });
  if (!ok) return fail(AppError::msg("FreeTDS: dbinit failed"));
  return {};
}

class SqlServerConnection final : public DbConnection {
 public:
  explicit SqlServerConnection(DBPROCESS* p) : p_(p), socket_(dbiordesc(p)) {
    watch_for_dead_peer(dbiordesc(p));
    dbsetuserdata(p_, reinterpret_cast<BYTE*>(this));
    dbsetinterrupt(p_, &SqlServerConnection::interrupt_pending,
                   &SqlServerConnection::interrupt_answer);
  }
  ~SqlServerConnection() override { dbclose(p_); }

  DbEngine engine() const override { return DbEngine::SqlServer; }

  bool broken() const noexcept override { return dbdead(p_) == TRUE; }

  // DB-Library asks about an interrupt once a second while it waits for the server; the
  // answer sends the server an attention and ends the call.
  void cancel() noexcept override { cancelled_.store(true); }

  // A server that never acknowledges the attention would hold the wait for good.
  void sever() noexcept override {
    cancelled_.store(true);
    socket_.shut_down();
  }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    t_messages.clear();
    const std::string sql(text);
    if (dbcmd(p_, sql.c_str()) == FAIL || dbsqlexec(p_) == FAIL) return failed();
    StatementOutcome outcome;
    std::uint64_t result_set = 0;
    std::uint64_t header_set = 0;
    for (;;) {
      const RETCODE rc = dbresults(p_);
      if (rc == NO_MORE_RESULTS) break;
      if (rc == FAIL) return failed();
      const int n = dbnumcols(p_);
      if (n > 0) {
        ++result_set;
        if (!outcome.header_sent) {
          outcome.header_sent = true;
          header_set = result_set;
          if (auto h = sink.header(columns(n)); !h) {
            dbcancel(p_);
            return fail(std::move(h.error()));
          }
        }
      }
      for (;;) {
        const STATUS row = dbnextrow(p_);
        if (row == NO_MORE_ROWS) break;
        if (row == FAIL) return failed();
        if (row != REG_ROW || result_set != header_set || n == 0) continue;
        auto go_on = sink.row(cells(n));
        if (!go_on) {
          dbcancel(p_);
          return fail(std::move(go_on.error()));
        }
        if (!*go_on) {
          outcome.stopped = true;
          dbcancel(p_);  // an attention: the server stops sending the rest
          return outcome;
        }
      }
      // The server's DONE token carries the rows a statement changed.
      if (n == 0 && dbiscount(p_)) {
        const DBINT changed = dbcount(p_);
        if (changed > 0) outcome.affected += static_cast<std::uint64_t>(changed);
      }
    }
    if (!t_messages.server.empty()) return fail(AppError::msg(t_messages.server));
    return outcome;
  }

 private:
  StatementResult failed() {
    if (cancelled_.load()) return fail(AppError::msg(tr("consulta cancelada")));
    std::string text = t_messages.text();
    if (text.empty()) text = "SQL Server: the statement failed";
    if (!dbdead(p_)) dbcancel(p_);
    return fail(AppError::msg(std::move(text)));
  }

  // A cancel that interrupted the wait: the first time the server is sent an attention and
  // its acknowledgement is awaited; a second time the connection is given up.
  bool take_attention() {
    if (!cancelled_.load() || attention_sent_) return false;
    attention_sent_ = true;
    return true;
  }
  friend bool wants_attention(DBPROCESS* p);

  static int interrupt_pending(void* p) {
    auto* self = reinterpret_cast<SqlServerConnection*>(dbgetuserdata(static_cast<DBPROCESS*>(p)));
    return self && self->cancelled_.load() ? TRUE : FALSE;
  }
  static int interrupt_answer(void*) { return INT_CANCEL; }

  std::vector<ColumnHeader> columns(int n) {
    std::vector<ColumnHeader> out;
    for (int c = 1; c <= n; ++c) {
      // Given the larger structure, dbtablecolinfo adds the server's own declaration of the
      // column, which tells nvarchar from varchar where dbcoltype names both by the kind
      // DB-Library converts them to.
      DBCOL2 info{};
      info.SizeOfStruct = sizeof info;
      const bool described = dbtablecolinfo(p_, c, reinterpret_cast<DBCOL*>(&info)) == SUCCEED;
      const bool nullable = described && info.Null != 0;
      info.ServerTypeDeclaration[sizeof info.ServerTypeDeclaration - 1] = '\0';
      std::string type =
          described ? sqlserver_declared_type_name(info.ServerTypeDeclaration) : std::string();
      if (type.empty()) type = sqlserver_type_name(dbcoltype(p_, c), nullable);
      const char* name = dbcolname(p_, c);
      out.push_back({name ? name : "", std::move(type)});
    }
    return out;
  }

  const RowCells& cells(int n) {
    row_.clear();
    for (int c = 1; c <= n; ++c)
      row_.add(sqlserver_cell_text(dbcoltype(p_, c), dbdata(p_, c), dbdatlen(p_, c)));
    return row_;
  }

  DBPROCESS* p_;
  SocketShare socket_;
  std::atomic<bool> cancelled_{false};
  bool attention_sent_ = false;
  RowCells row_;  // the row being passed on, its buffer kept from row to row
};

bool wants_attention(DBPROCESS* p) {
  auto* self = reinterpret_cast<SqlServerConnection*>(dbgetuserdata(p));
  return self && self->take_attention();
}

struct LoginFree {
  void operator()(LOGINREC* l) const { dbloginfree(l); }
};

}  // namespace

std::string sqlserver_login_error_text(std::string text, const DbConnectSettings& s) {
  if (s.tls == DbTlsMode::Off || s.trust_cert) return text;
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("cert") == std::string::npos) return text;
  return tr(
      "{} (se o servidor usa certificado autoassinado, marque \"Aceitar o certificado do "
      "servidor\" nas opções da conexão)",
      text);
}

namespace {

// One login with the encryption `tls` asks for. `server_refused`: the server itself answered
// (a refused login), so a second attempt would change nothing.
Result<DBPROCESS*> try_open(const DbConnectSettings& s, const SqlServerTls& tls,
                            std::chrono::steady_clock::time_point deadline, bool& server_refused) {
  server_refused = false;
  // FreeTDS's own limit: what is left of the one time limit, in whole seconds.
  DbConnectSettings limited = s;
  const auto left =
      std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  limited.connect_timeout = std::clamp(left, std::chrono::seconds(1), s.connect_timeout);
  auto profile = FreetdsProfile::add(limited, tls);
  if (!profile) return fail(profile.error());
  std::unique_ptr<LOGINREC, LoginFree> login(dblogin());
  if (!login) return fail(AppError::msg("out of memory"));
  DBSETLUSER(login.get(), s.username.c_str());
  DBSETLPWD(login.get(), s.password ? s.password->c_str() : "");
  DBSETLAPP(login.get(), "Pallwyn");
  DBSETLCHARSET(login.get(), "UTF-8");
  DBSETLVERSION(login.get(), DBVERSION_74);
  if (s.database) DBSETLDBNAME(login.get(), s.database->c_str());
  t_messages.clear();
  DBPROCESS* p = dbopen(login.get(), profile->name().c_str());
  if (p) return p;
  // The library's own limit is the settings' time-out; a failure that took that long is it.
  if (std::chrono::steady_clock::now() >= deadline)
    return fail(AppError::msg(connect_timeout_text(s)));
  server_refused = !t_messages.server.empty();
  std::string text = t_messages.text();
  if (text.empty()) text = "SQL Server: login failed";
  return fail(AppError::msg(sqlserver_login_error_text(std::move(text), s)));
}

// FreeTDS tells nobody whether it kept TLS after the login (a server that answers the
// pre-login with "encryption off" gets an encrypted login and a session in clear text). The
// reply to a first statement tells: a TLS record where a clear session has a TDS packet.
Result<bool> session_is_encrypted(DBPROCESS* p, const DbConnectSettings& s,
                                  std::chrono::steady_clock::time_point deadline) {
  t_messages.clear();
  auto failed = [] {
    std::string text = t_messages.text();
    return text.empty() ? std::string("SQL Server: the statement failed") : text;
  };
  if (dbcmd(p, "SELECT 1") == FAIL || dbsqlsend(p) == FAIL) return fail(AppError::msg(failed()));
  const int fd = dbiordesc(p);
  unsigned char first[2] = {0, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (n == 0) return fail(AppError::msg(connect_timeout_text(s)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(AppError::msg(std::strerror(errno)));
    const ssize_t got = ::recv(fd, first, sizeof first, MSG_PEEK | MSG_DONTWAIT);
    if (got == 2) break;
    if (got == 0) return fail(AppError::msg("SQL Server: the server closed the connection"));
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return fail(AppError::msg(std::strerror(errno)));
    if (got == 1) {  // half a header: wait a little for the second byte
      ::poll(nullptr, 0, 5);
    }
  }
  // TLS records: content types 20 to 24, then major version 3. A TDS reply is type 4.
  const bool tls = first[0] >= 20 && first[0] <= 24 && first[1] == 3;
  if (dbsqlok(p) == FAIL) return fail(AppError::msg(failed()));
  while (dbresults(p) == SUCCEED) {
    while (dbnextrow(p) != NO_MORE_ROWS) {
    }
  }
  return tls;
}

}  // namespace

Result<ConnectionPtr> open_sqlserver(const DbConnectSettings& s) {
  if (auto ready = init_library(); !ready) return fail(ready.error());
  const auto deadline = std::chrono::steady_clock::now() + s.connect_timeout;
  const SqlServerTls tls = sqlserver_tls(s);
  bool server_refused = false;
  auto opened = try_open(s, tls, deadline, server_refused);
  // "prefer": a server without encryption refuses a login that requires it; then again with
  // encryption only where the server offers it.
  if (!opened && !tls.fallback.empty() && !server_refused &&
      std::chrono::steady_clock::now() < deadline) {
    SqlServerTls second = tls;
    second.encryption = tls.fallback;
    second.fallback = {};
    opened = try_open(s, second, deadline, server_refused);
  }
  if (!opened) return fail(opened.error());
  DBPROCESS* p = *opened;
  if (tls.whole_session) {
    auto encrypted = session_is_encrypted(p, s, deadline);
    if (!encrypted || !*encrypted) {
      dbclose(p);
      if (!encrypted) return fail(std::move(encrypted.error()));
      return fail(AppError::msg(tr("o servidor não aceita conexão criptografada (TLS)")));
    }
  }
  return ConnectionPtr(std::make_unique<SqlServerConnection>(p));
}

}  // namespace pallwyn::db
