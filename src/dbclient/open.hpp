#pragma once
// Opening a database session: validation, the vault secret merge, the jump bridge of a tunnelled
// connection, the driver connection and the version and current-database probes; and the switch
// of an open session to another database.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "db/connection.hpp"
#include "db/settings.hpp"
#include "dbclient/session.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::dbclient {

struct OpenedSession {
  DbSessionPtr session;
  db::DatabaseInfo info;
};

// Jump hosts (not for SQLite) go through connect::open_jump_session and a loopback relay that
// serves only this process's sockets. On a failure after the bridge is up the close steps run,
// so nothing of it stays behind.
asio::awaitable<Result<OpenedSession>> connect_database_session(AppHandle app,
                                                                db::OpenParams params);

// A new connection to `database` (as given) over the session's settings and bridge; on success
// it replaces the settings and the connection. Refused while a query runs.
asio::awaitable<Result<db::DatabaseInfo>> use_database(AppHandle app, DbSessionPtr session,
                                                       std::string database);

// {"version","database"}
Json database_info_to_json(const db::DatabaseInfo& info);

}  // namespace pallwyn::dbclient
