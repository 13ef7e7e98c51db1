#include "dbclient/open.hpp"

#include "connect/jump.hpp"
#include "connect/loopback_relay.hpp"
#include "db/engines.hpp"
#include "dbclient/query.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::dbclient {
namespace {

bool blank(const std::optional<std::string>& text) {
  return !text || trim_white_space(*text).empty();
}

VoidResult validate(const db::DbConfig& config) {
  if (db::engine_traits(config.engine).local_file) {
    if (blank(config.file)) return fail(AppError::msg(tr("informe o arquivo do banco")));
  } else if (trim_white_space(config.host).empty()) {
    return fail(AppError::msg(tr("informe o host")));
  }
  return {};
}

}  // namespace

Json database_info_to_json(const db::DatabaseInfo& info) {
  Json out = Json::object();
  out["version"] = info.version;
  out["database"] = info.database ? Json(*info.database) : Json(nullptr);
  return out;
}

asio::awaitable<Result<OpenedSession>> connect_database_session(AppHandle app,
                                                                db::OpenParams params) {
  if (auto ok = validate(params.db); !ok) co_return fail(ok.error());
  auto secret = co_await vault::resolve_connection_secret(app, params.connection_id,
                                                          std::move(params.secret));
  const std::string host(trim_white_space(params.db.host));

  std::optional<DbBridge> bridge;
  std::optional<db::BridgeEnd> end;
  if (params.jump && !db::engine_traits(params.db.engine).local_file) {
    auto jump = co_await connect::open_jump_session(app, *params.jump);
    if (!jump) co_return fail(jump.error());
    auto relay = co_await connect::open_loopback_relay(*jump, host, params.db.port);
    if (!relay) {
      ssh::disconnect_in_background(std::move(*jump));
      co_return fail(relay.error());
    }
    end = db::BridgeEnd{relay->host(), relay->port()};
    bridge = DbBridge{std::move(*jump), std::move(*relay)};
  }

  auto session = std::make_shared<DbSession>(
      db::normalise_settings(params.db, secret.password, end), std::move(bridge));
  auto connection = co_await connect_with_timeout(app, session->settings());
  if (!connection) {
    session->close();
    co_return fail(connection.error());
  }
  // Not registered yet: nothing else can reach the connection, so the probes run on it directly.
  const auto settings = session->settings();
  auto probe = [&connection, &settings]() {
    return db::probe_database_info(**connection, settings);
  };
  auto info = co_await app->runtime->run_database(std::move(probe));
  session->put_connection(std::move(*connection));
  if (!info) {
    session->close();
    co_return fail(database_lane_full());
  }
  co_return OpenedSession{std::move(session), std::move(*info)};
}

asio::awaitable<Result<db::DatabaseInfo>> use_database(AppHandle app, DbSessionPtr session,
                                                       std::string database) {
  // Held for the reconnect too, so no statement can end up on the old connection with the new
  // settings.
  if (!session->claim_query()) co_return fail(AppError::msg(query_running_text()));
  struct Release {
    DbSession& s;
    ~Release() { s.release_query(); }
  } release{*session};
  auto settings = session->settings();
  settings.database = std::move(database);
  auto connection = co_await connect_with_timeout(app, settings);
  if (!connection) co_return fail(connection.error());
  auto probe = [&connection, &settings]() { return db::current_database(**connection, settings); };
  auto current = co_await app->runtime->run_database(std::move(probe));
  if (!current) {
    close_connection_soon(app, std::move(*connection));
    co_return fail(database_lane_full());
  }
  db::DatabaseInfo info;
  info.database = std::move(*current);
  session->replace_settings(std::move(settings));
  session->put_connection(std::move(*connection));
  co_return info;
}

}  // namespace pallwyn::dbclient
