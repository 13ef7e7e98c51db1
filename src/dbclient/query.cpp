#include "dbclient/query.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::dbclient {
namespace {

constexpr int kInternalTries = 1200;
// What a server that still answers takes to act on a cancel; then the socket is shut down.
constexpr std::chrono::milliseconds kCancelGrace{500};
constexpr std::chrono::milliseconds kInternalWait{50};

// A driver's text with every occurrence of the password masked, should a client ever echo it.
std::string without_password(std::string text, const std::optional<SecretText>& password) {
  if (!password || password->empty()) return text;
  for (auto at = text.find(password->str()); at != std::string::npos;
       at = text.find(password->str(), at))
    text.replace(at, password->size(), "***");
  return text;
}

// Ends the claim of run_session_query on every path: the flag first, then the own slot entry.
struct QueryClaim {
  DbSession& session;
  std::uint64_t token = 0;
  ~QueryClaim() {
    session.release_query();
    if (token) session.clear_task(token);
  }
};

struct Ran {
  db::QueryResult result;
  db::StatementResult outcome;
};

}  // namespace

std::function<void()> stop_outside_the_lane(const AppHandle& app,
                                            std::shared_ptr<db::DbConnection> connection,
                                            db::DbConnectSettings settings) {
  auto* lane = &app->runtime->database_stop_pool();
  auto executor = app->runtime->executor();
  auto kill = connection->server_cancel_statement();
  return [lane, executor, connection = std::move(connection), settings = std::move(settings),
          kill = std::move(kill)] {
    runtime::ElasticPool::Job cancel = [connection, settings, kill] {
      connection->cancel();
      if (!kill) return;
      auto second = db::open_connection(settings);
      if (!second) return;
      db::ResultCollector ignored(1);
      (void)(*second)->run_statement(*kill, ignored);
    };
    // Full: cancels already wait on their servers; the shutdown below ends this call anyway.
    (void)lane->try_post(cancel);
    // Apart from the cancel, which may itself wait on the server; a shutdown never blocks.
    auto timer = std::make_shared<asio::steady_timer>(executor, kCancelGrace);
    timer->async_wait([timer, connection](std::error_code) { connection->sever(); });
  };
}

void close_connection_soon(const AppHandle& app, std::shared_ptr<db::DbConnection> connection) {
  if (!connection) return;
  runtime::ElasticPool::Job drop = [c = std::move(connection)]() mutable { c.reset(); };
  if (!app->runtime->database_stop_pool().try_post(drop))
    app->runtime->database_pool().post(std::move(drop));
}

AppError database_lane_full() {
  return AppError::msg(tr("operações de banco demais ao mesmo tempo"));
}

std::string query_running_text() { return tr("há uma consulta em andamento"); }

asio::awaitable<Result<std::shared_ptr<db::DbConnection>>> connect_with_timeout(
    AppHandle app, db::DbConnectSettings settings) {
  auto open = [&settings]() -> Result<std::shared_ptr<db::DbConnection>> {
    auto c = db::open_connection(settings);
    if (!c) return fail(c.error());
    return std::shared_ptr<db::DbConnection>(std::move(*c));
  };
  auto in_lane = co_await app->runtime->run_database(std::move(open));
  auto opened = lane_answer(std::move(in_lane));
  if (!opened) {
    if (const auto* m = opened.error().get<AppError::Msg>())
      co_return fail(opened.error().wrapped(without_password(m->text, settings.password)));
  }
  co_return opened;
}

asio::awaitable<Result<db::QueryResult>> run_session_query(AppHandle app, DbSessionPtr session,
                                                           std::string sql, std::uint64_t limit) {
  if (!session->claim_query()) co_return fail(AppError::msg(query_running_text()));
  QueryClaim claim{*session};

  auto connection = session->take_connection();
  if (!connection) {
    auto opened = co_await connect_with_timeout(app, session->settings());
    if (!opened) co_return fail(opened.error());
    connection = std::move(*opened);
  }
  auto abort =
      std::make_shared<DbTaskAbort>(stop_outside_the_lane(app, connection, session->settings()));
  claim.token = session->register_task(abort);
  const auto start = std::chrono::steady_clock::now();
  auto run = [&connection, &sql, limit]() {
    db::ResultCollector collector(limit);
    auto outcome = connection->run_statement(sql, collector);
    return Ran{collector.take(), std::move(outcome)};
  };
  auto in_lane = co_await app->runtime->run_database(std::move(run));
  if (!in_lane) {
    session->put_connection(std::move(connection));
    co_return fail(database_lane_full());
  }
  auto& ran = *in_lane;
  if (abort->aborted())
    co_return fail(AppError::msg(tr("consulta cancelada")).with_kind(ErrorKind::Cancelled));
  if (!ran.outcome) {
    AppError error = std::move(ran.outcome.error());
    if (auto at = connection->error_position()) error = std::move(error).with_position(*at);
    session->put_connection(std::move(connection));
    co_return fail(std::move(error));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ran.result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (!ran.outcome->header_sent) ran.result.affected = ran.outcome->affected;
  // A result cut at the limit leaves rows unread on the connection: the next query reconnects.
  if (!ran.outcome->stopped) session->put_connection(std::move(connection));
  co_return std::move(ran.result);
}

asio::awaitable<Result<db::QueryResult>> run_internal_query(AppHandle app, DbSessionPtr session,
                                                            std::string sql, std::uint64_t limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int tries = 0; tries < kInternalTries; ++tries) {
    if (!session->query_running()) {
      auto r = co_await run_session_query(app, session, sql, limit);
      if (r || display_app_error(r.error()) != query_running_text()) co_return r;
    }
    timer.expires_after(kInternalWait);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return fail(AppError::msg(query_running_text()));
}

}  // namespace pallwyn::dbclient
