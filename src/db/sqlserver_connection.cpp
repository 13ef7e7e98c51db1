#include "db/sqlserver_connection.hpp"

#include <sybdb.h>
#include <sybfront.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>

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
  explicit SqlServerConnection(DBPROCESS* p) : p_(p) {
    dbsetuserdata(p_, reinterpret_cast<BYTE*>(this));
    dbsetinterrupt(p_, &SqlServerConnection::interrupt_pending,
                   &SqlServerConnection::interrupt_answer);
  }
  ~SqlServerConnection() override { dbclose(p_); }

  DbEngine engine() const override { return DbEngine::SqlServer; }

  // DB-Library asks about an interrupt once a second while it waits for the server; the
  // answer sends the server an attention and ends the call.
  void cancel() noexcept override { cancelled_.store(true); }

  StatementResult run_statement(std::string_view text, RowSink& sink) override {
    if (cancelled_.load()) return std::unexpected(tr("consulta cancelada"));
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
            return std::unexpected(std::move(h.error()));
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
          return std::unexpected(std::move(go_on.error()));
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
    if (!t_messages.server.empty()) return std::unexpected(t_messages.server);
    return outcome;
  }

 private:
  StatementResult failed() {
    if (cancelled_.load()) return std::unexpected(tr("consulta cancelada"));
    std::string text = t_messages.text();
    if (text.empty()) text = "SQL Server: the statement failed";
    if (!dbdead(p_)) dbcancel(p_);
    return std::unexpected(std::move(text));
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
      DBCOL info{};
      info.SizeOfStruct = sizeof info;
      const bool nullable = dbcolinfo(p_, CI_REGULAR, c, 0, &info) == SUCCEED && info.Null != 0;
      const char* name = dbcolname(p_, c);
      out.push_back(
          {name ? name : "", std::string(sqlserver_type_name(dbcoltype(p_, c), nullable))});
    }
    return out;
  }

  Row cells(int n) {
    Row out;
    out.reserve(static_cast<std::size_t>(n));
    for (int c = 1; c <= n; ++c)
      out.push_back(sqlserver_cell_text(dbcoltype(p_, c), dbdata(p_, c), dbdatlen(p_, c)));
    return out;
  }

  DBPROCESS* p_;
  std::atomic<bool> cancelled_{false};
  bool attention_sent_ = false;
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

Result<ConnectionPtr> open_sqlserver(const DbConnectSettings& s) {
  if (auto ready = init_library(); !ready) return fail(ready.error());
  auto profile = FreetdsProfile::add(s);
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
  const auto start = std::chrono::steady_clock::now();
  DBPROCESS* p = dbopen(login.get(), profile->name().c_str());
  if (!p) {
    // The library's own limit is the settings' time-out; a failure that took that long is it.
    if (std::chrono::steady_clock::now() - start >= s.connect_timeout)
      return fail(AppError::msg(connect_timeout_text(s)));
    std::string text = t_messages.text();
    if (text.empty()) text = "SQL Server: login failed";
    return fail(AppError::msg(sqlserver_login_error_text(std::move(text), s)));
  }
  return ConnectionPtr(std::make_unique<SqlServerConnection>(p));
}

}  // namespace pallwyn::db
