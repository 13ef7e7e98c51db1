#pragma once
// One open driver connection of a database session, whatever the engine. A connection is
// blocking and has one owner: every call but cancel() comes from the one worker that owns it
// (a blocking-pool task or strand of the session), so a driver never sees two callers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/rows.hpp"
#include "db/settings.hpp"
#include "lib/error.hpp"

namespace pallwyn::db {

class DbConnection {
 public:
  virtual ~DbConnection() = default;  // closes the connection
  DbConnection() = default;
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  virtual DbEngine engine() const = 0;

  // Runs one statement text as it is (no splitting, no parameters) and streams its result.
  virtual StatementResult run_statement(std::string_view text, RowSink& sink) = 0;

  // From any thread, while the owner may be inside run_statement: that call then returns
  // soon with an error. A cancelled connection answers every later statement with an error,
  // so its owner drops it and connects anew.
  virtual void cancel() noexcept = 0;

  // From any thread, after cancel(): shuts the link to the server down under the owner's feet,
  // so that a wait on a server that answers nothing (a suspended machine, a dropped VPN) ends
  // at once. The connection is dead after it. Never blocks.
  virtual void sever() noexcept {}

  // After a failed statement: the link to the server is gone (the server ended the session,
  // restarted or the network dropped), so every later statement would fail at once. The owner
  // drops such a connection and the next statement connects anew.
  virtual bool broken() const noexcept { return false; }

  // The statement that stops, from a second connection, what this one runs on the server, for
  // engines where cancel() frees only the client (MySQL and MariaDB: "KILL QUERY {id}").
  virtual std::optional<std::string> server_cancel_statement() const { return std::nullopt; }

  // PostgreSQL with standard_conforming_strings off: every '…' string takes backslash escapes.
  virtual bool strings_take_backslash_escapes() const { return false; }

  // Where the server put the error of the last statement that failed, in characters from 1
  // (see db/error_position.hpp); none when it said nothing of the place.
  virtual std::optional<std::size_t> error_position() const { return std::nullopt; }
};

using ConnectionPtr = std::unique_ptr<DbConnection>;

// Blocking; gives up after the settings' connect time-out with "tempo esgotado ao conectar no
// banco ({}s)". Failures are AppError::Msg carrying the driver's text, never the password.
Result<ConnectionPtr> open_connection(const DbConnectSettings& settings);

// The statements run once after connecting; none where the engine has no statement.
struct ProbeStatements {
  std::string_view version;
  std::optional<std::string_view> current_database;
};
ProbeStatements probe_statements(DbEngine engine);

// First cell of the first row of `statement`; a failure, no row or a NULL give none.
std::optional<std::string> probe_first_cell(DbConnection& connection, std::string_view statement);

struct DatabaseInfo {
  std::string version;  // its first line; may be empty
  std::optional<std::string> database;
};

// The database a connection works in: the server's answer, or the settings' where the engine
// keeps it on the client (MongoDB, "test" when none is named).
std::optional<std::string> current_database(DbConnection& connection,
                                            const DbConnectSettings& settings);

// The version and the current database of a freshly opened connection.
DatabaseInfo probe_database_info(DbConnection& connection, const DbConnectSettings& settings);

// The time-out text for a connect that ran out of time.
std::string connect_timeout_text(const DbConnectSettings& settings);

}  // namespace pallwyn::db
