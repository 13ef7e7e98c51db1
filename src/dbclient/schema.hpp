#pragma once
// The schema listings of an open session (databases, tables and views, one table's columns),
// each one catalogue statement run through run_internal_query, which waits for a user query.
#include <asio/awaitable.hpp>
#include <string>

#include "app/app.hpp"
#include "dbclient/session.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::dbclient {

// A list of names; SQLite answers ["main"] without a statement.
asio::awaitable<Result<Json>> list_databases(AppHandle app, DbSessionPtr session);
// A list of {"schema","name","kind"}.
asio::awaitable<Result<Json>> list_tables(AppHandle app, DbSessionPtr session);
// A list of {"name","dataType","nullable","key","fk"}.
asio::awaitable<Result<Json>> list_columns(AppHandle app, DbSessionPtr session, std::string schema,
                                           std::string table);

}  // namespace pallwyn::dbclient
