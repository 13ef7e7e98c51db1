#include "dbclient/session.hpp"

#include <asio/post.hpp>

#include "dbclient/query.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn {

db::DbConnectSettings DbSession::settings() const {
  std::lock_guard lock(config_mutex_);
  return config_;
}

void DbSession::replace_settings(db::DbConnectSettings config) {
  std::lock_guard lock(config_mutex_);
  config_ = std::move(config);
}

std::shared_ptr<db::DbConnection> DbSession::take_connection() {
  std::lock_guard lock(connection_mutex_);
  return std::move(connection_);
}

void DbSession::put_connection(std::shared_ptr<db::DbConnection> connection) {
  // One whose server link is gone would fail every later statement: the slot is left empty and
  // the next statement connects anew.
  std::shared_ptr<db::DbConnection> broken;
  if (connection && connection->broken()) broken = std::move(connection);
  std::shared_ptr<db::DbConnection> old;  // both closed after the lock
  std::lock_guard lock(connection_mutex_);
  old = std::exchange(connection_, std::move(connection));
}

std::uint64_t DbSession::register_task(std::shared_ptr<DbTaskAbort> abort) {
  std::lock_guard lock(cancel_mutex_);
  cancel_slot_ = std::move(abort);
  cancel_token_ = ++next_token_;
  return cancel_token_;
}

void DbSession::clear_task(std::uint64_t token) {
  std::shared_ptr<DbTaskAbort> old;
  std::lock_guard lock(cancel_mutex_);
  if (cancel_token_ != token) return;
  old = std::move(cancel_slot_);
  cancel_token_ = 0;
}

void DbSession::abort_task() {
  std::shared_ptr<DbTaskAbort> taken;
  {
    std::lock_guard lock(cancel_mutex_);
    taken = std::move(cancel_slot_);
    cancel_token_ = 0;
  }
  if (taken) taken->abort();
}

bool DbSession::tunnelled() const {
  std::lock_guard lock(bridge_mutex_);
  return bridge_.has_value();
}

void DbSession::close() {
  abort_task();
  std::optional<DbBridge> bridge;
  {
    std::lock_guard lock(bridge_mutex_);
    bridge = std::exchange(bridge_, std::nullopt);
  }
  if (!bridge) return;
  bridge->relay.close();
  if (bridge->jump_connection) ssh::disconnect_in_background(std::move(bridge->jump_connection));
}

void close_all_database_sessions(const AppHandle& app) {
  for (const auto& [id, listed] : app->state->db_sessions.snapshot()) {
    auto taken = app->state->db_sessions.take(id);
    if (!taken || !*taken) continue;
    (*taken)->close();
    dbclient::close_connection_soon(app, (*taken)->take_connection());
  }
}

Result<DbSessionPtr> find_database_session(const AppState& state, const std::string& id) {
  auto found = state.db_sessions.find(id);
  if (!found || !*found) return fail(AppError::msg(tr("a conexão com o banco foi encerrada")));
  return std::move(*found);
}

}  // namespace pallwyn
