#include "commands/db.hpp"

#include <array>

#include "db/result_collector.hpp"
#include "db/settings.hpp"
#include "dbclient/export.hpp"
#include "dbclient/open.hpp"
#include "dbclient/query.hpp"
#include "dbclient/schema.hpp"
#include "dbclient/script.hpp"
#include "dbclient/session.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> db_open(AppHandle app, Args args) {
  auto params = args.record("args", db::read_open_params);
  if (!params) co_return fail(params.error());
  const std::string id = params->session_id;
  auto opened = co_await dbclient::connect_database_session(app, std::move(*params));
  if (!opened) co_return fail(opened.error());
  // A tab opened again under the same id: the session it replaces is closed, not leaked.
  if (auto old = app->state->db_sessions.insert_or_replace(id, opened->session); old && *old)
    (*old)->close();
  co_return dbclient::database_info_to_json(opened->info);
}

asio::awaitable<Result<Json>> db_test(AppHandle app, Args args) {
  auto params = args.record("args", db::read_open_params);
  if (!params) co_return fail(params.error());
  auto opened = co_await dbclient::connect_database_session(app, std::move(*params));
  if (!opened) co_return fail(opened.error());
  opened->session->close();
  co_return dbclient::database_info_to_json(opened->info);
}

asio::awaitable<Result<Json>> db_use(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto database = args.string("database");
  if (!database) co_return fail(database.error());
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto info = co_await dbclient::use_database(app, std::move(*session), std::move(*database));
  if (!info) co_return fail(info.error());
  co_return dbclient::database_info_to_json(*info);
}

// Written as text in one buffer: a result of 100,000 rows as a tree of values cost more than
// reading it from the server.
asio::awaitable<Result<JsonText>> db_query(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto sql = args.string("sql");
  if (!sql) co_return fail(sql.error());
  auto limit = args.number<std::uint64_t>("limit");
  if (!limit) co_return fail(limit.error());
  if (trim_white_space(*sql).empty()) co_return fail(AppError::msg(tr("escreva uma consulta")));
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto result = co_await dbclient::run_session_query(app, std::move(*session), std::move(*sql),
                                                     db::clamp_row_limit(*limit));
  if (!result) co_return fail(result.error());
  // Off the runtime's workers: 100,000 rows take tens of milliseconds to write.
  auto write = [result = std::move(*result)] {
    return JsonText{db::query_result_json_text(result)};
  };
  co_return co_await app->runtime->run_blocking(std::move(write));
}

asio::awaitable<Result<Json>> db_databases(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto listed = co_await dbclient::list_databases(app, std::move(*session));
  co_return listed;
}

asio::awaitable<Result<Json>> db_tables(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto listed = co_await dbclient::list_tables(app, std::move(*session));
  co_return listed;
}

asio::awaitable<Result<Json>> db_columns(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto schema = args.string("schema");
  if (!schema) co_return fail(schema.error());
  auto table = args.string("table");
  if (!table) co_return fail(table.error());
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto listed = co_await dbclient::list_columns(app, std::move(*session), std::move(*schema),
                                                std::move(*table));
  co_return listed;
}

asio::awaitable<Result<Json>> db_export(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto sql = args.string("sql");
  if (!sql) co_return fail(sql.error());
  auto path = args.string("path");
  if (!path) co_return fail(path.error());
  auto format = args.record("format", db::read_export_format);
  if (!format) co_return fail(format.error());
  ChannelPtr progress;
  if (const auto& j = args.json(); j.contains("onProgress") && !j["onProgress"].is_null()) {
    auto channel = args.channel("onProgress");
    if (!channel) co_return fail(channel.error());
    progress = std::move(*channel);
  }
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  dbclient::ExportRequest request(std::move(*sql), std::move(*path), *format, std::move(progress));
  auto rows = co_await dbclient::export_query(app, std::move(*session), std::move(request));
  if (!rows) co_return fail(rows.error());
  co_return Json(*rows);
}

asio::awaitable<Result<Json>> db_run_script(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = args.string("path");
  if (!path) co_return fail(path.error());
  auto stop_on_error = args.boolean("stopOnError");
  if (!stop_on_error) co_return fail(stop_on_error.error());
  auto transaction = args.boolean("transaction");
  if (!transaction) co_return fail(transaction.error());
  auto progress = args.channel("onProgress");
  if (!progress) co_return fail(progress.error());
  auto session = find_database_session(*app->state, *id);
  if (!session) co_return fail(session.error());
  auto result =
      co_await dbclient::run_script_file(app, std::move(*session), std::move(*path), *stop_on_error,
                                         *transaction, std::move(*progress));
  if (!result) co_return fail(result.error());
  co_return dbclient::script_result_to_json(*result);
}

Result<Json> db_close(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  if (auto taken = app->state->db_sessions.take(*id); taken && *taken) (*taken)->close();
  return Json(nullptr);
}

Result<Json> db_cancel(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  if (auto session = app->state->db_sessions.find(*id); session && *session)
    (*session)->abort_task();
  return Json(nullptr);
}

}  // namespace

std::span<const Command> db_commands() {
  static const std::array<Command, 11> commands = {{
      {"db_open", RunMode::Task, {}, db_open, true},
      {"db_test", RunMode::Task, {}, db_test, true},
      {"db_use", RunMode::Task, {}, db_use},
      {.name = "db_query",
       .mode = RunMode::Task,
       .run_inline = {},
       .run_task = {},
       .run_text_task = db_query},
      {"db_databases", RunMode::Task, {}, db_databases},
      {"db_tables", RunMode::Task, {}, db_tables},
      {"db_columns", RunMode::Task, {}, db_columns},
      {"db_export", RunMode::Task, {}, db_export},
      {"db_run_script", RunMode::Task, {}, db_run_script},
      {"db_close", RunMode::Inline, db_close, {}},
      {"db_cancel", RunMode::Inline, db_cancel, {}},
  }};
  return commands;
}

}  // namespace pallwyn
