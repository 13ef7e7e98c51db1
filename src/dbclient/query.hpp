#pragma once
// Statements on a session: one query at a time, each in a blocking-pool task of its own that
// db_cancel can stop, the connection taken out while it runs and put back when it ends well.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "db/result_collector.hpp"
#include "dbclient/session.hpp"
#include "lib/error.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::dbclient {

// Opens a driver connection from the settings in the database lane (the driver honours the
// connect time-out; a full lane refuses at once). A password is never part of the failure text.
asio::awaitable<Result<std::shared_ptr<db::DbConnection>>> connect_with_timeout(
    AppHandle app, db::DbConnectSettings settings);

// The stop of a task's DbTaskAbort: cancels the connection and, where the engine needs it,
// stops the statement on the server over a short second connection, both in the database stop
// lane (skipped when it is full); after a short grace the runtime shuts the connection's socket
// down, whatever the server does. None of it waits in the database lane, which the calls it
// stops may fill. Its outcome is not reported; the caller never waits.
std::function<void()> stop_outside_the_lane(const AppHandle& app,
                                            std::shared_ptr<db::DbConnection> connection,
                                            db::DbConnectSettings settings);

// Drops a connection where its goodbye may wait on the network: a thread of the stop lane, or of
// the database lane when that one is full.
void close_connection_soon(const AppHandle& app, std::shared_ptr<db::DbConnection> connection);

// "operações de banco demais ao mesmo tempo": every database thread is held by a call still
// waiting on its server.
AppError database_lane_full();

// A database call in the database lane, its refusal as database_lane_full().
template <class T>
Result<T> lane_answer(runtime::LaneResult<Result<T>> ran) {
  if (!ran) return fail(database_lane_full());
  return std::move(*ran);
}

// Fails at once with "há uma consulta em andamento" while another query runs; "consulta
// cancelada" when db_cancel stopped it (the connection is dropped, the next query reconnects).
asio::awaitable<Result<db::QueryResult>> run_session_query(AppHandle app, DbSessionPtr session,
                                                           std::string sql, std::uint64_t limit);

// For the back end's own probe and schema statements: waits while a user query runs (up to
// 1,200 tries 50 ms apart) instead of failing.
asio::awaitable<Result<db::QueryResult>> run_internal_query(AppHandle app, DbSessionPtr session,
                                                            std::string sql, std::uint64_t limit);

// The text of "há uma consulta em andamento", for callers that compare.
std::string query_running_text();

}  // namespace pallwyn::dbclient
