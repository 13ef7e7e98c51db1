#include "dbclient/schema.hpp"

#include "db/catalogue.hpp"
#include "dbclient/query.hpp"

namespace pallwyn::dbclient {

asio::awaitable<Result<Json>> list_databases(AppHandle app, DbSessionPtr session) {
  const auto engine = session->settings().engine;
  auto statement = db::databases_statement(engine);
  if (!statement) co_return Json::array({"main"});
  auto result =
      co_await run_internal_query(app, session, std::move(*statement), db::kDatabasesLimit);
  if (!result) co_return fail(result.error());
  co_return db::databases_from_rows(result->rows);
}

asio::awaitable<Result<Json>> list_tables(AppHandle app, DbSessionPtr session) {
  const auto engine = session->settings().engine;
  auto result =
      co_await run_internal_query(app, session, db::tables_statement(engine), db::kTablesLimit);
  if (!result) co_return fail(result.error());
  co_return db::tables_from_rows(engine, result->rows);
}

asio::awaitable<Result<Json>> list_columns(AppHandle app, DbSessionPtr session, std::string schema,
                                           std::string table) {
  for (const auto& name : {schema, table}) {
    if (auto checked = db::check_catalogue_name(name); !checked) co_return fail(checked.error());
  }
  const auto engine = session->settings().engine;
  auto statement = db::columns_statement(engine, schema, table);
  auto result = co_await run_internal_query(app, session, std::move(statement), db::kColumnsLimit);
  if (!result) co_return fail(result.error());
  co_return db::columns_from_rows(engine, result->rows);
}

}  // namespace pallwyn::dbclient
