#pragma once
// One open database tab: its driver connection, the settings every reconnect is made from, the
// slot through which db_cancel stops the work running on it, and the jump bridge of a tunnelled
// one. Registered in AppState::db_sessions; shared by every command working on it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/state.hpp"
#include "connect/loopback_relay.hpp"
#include "db/connection.hpp"
#include "db/settings.hpp"
#include "lib/error.hpp"
#include "ssh/connection.hpp"

namespace pallwyn {

// What db_cancel stops: the running task's abort handle. `stop` is the owner's way of
// stopping it (a driver's cancel may block on the network, so the owner hands it to the
// database stop lane and the shutdown to the runtime; the canceller never waits). It holds a share
// of the connection it cancels, so a cancel from any thread never meets a destroyed one.
class DbTaskAbort {
 public:
  explicit DbTaskAbort(std::function<void()> stop = {}) : stop_(std::move(stop)) {}
  void abort() noexcept {
    if (aborted_.exchange(true)) return;
    if (stop_) stop_();
  }
  bool aborted() const { return aborted_.load(); }

 private:
  std::function<void()> stop_;
  std::atomic<bool> aborted_{false};
};

// The jump host connection and the loopback listener every driver connection dials.
struct DbBridge {
  ssh::SshConnectionPtr jump_connection;
  connect::LoopbackRelay relay;
};

class DbSession {
 public:
  DbSession(db::DbConnectSettings config, std::optional<DbBridge> bridge)
      : config_(std::move(config)), bridge_(std::move(bridge)) {}
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;
  ~DbSession() = default;  // the relay and the jump connection end with their owners

  db::DbConnectSettings settings() const;
  void replace_settings(db::DbConnectSettings config);

  // The connection leaves the slot while a statement runs; empty: the next one reconnects.
  std::shared_ptr<db::DbConnection> take_connection();
  // Drops whatever was in the slot; a broken connection is dropped too, leaving the slot empty.
  void put_connection(std::shared_ptr<db::DbConnection> connection);

  // The one-query rule: false when a query already runs.
  bool claim_query() { return !query_running_.exchange(true); }
  void release_query() { query_running_.store(false); }
  bool query_running() const { return query_running_.load(); }

  // The running task's abort handle replaces any earlier one; the token clears it later.
  std::uint64_t register_task(std::shared_ptr<DbTaskAbort> abort);
  // Empties the slot only while it still holds the task of `token`.
  void clear_task(std::uint64_t token);
  // db_cancel: takes the handle out and aborts that task; nothing when the slot is empty.
  void abort_task();

  bool tunnelled() const;

  // Aborts the running task, closes the bridge listener and disconnects the jump host in the
  // background. The driver connection goes with the last share of the session. Idempotent.
  void close();

 private:
  mutable std::mutex config_mutex_;
  db::DbConnectSettings config_;
  std::mutex connection_mutex_;
  std::shared_ptr<db::DbConnection> connection_;
  std::mutex cancel_mutex_;
  std::uint64_t cancel_token_ = 0;
  std::uint64_t next_token_ = 0;
  std::shared_ptr<DbTaskAbort> cancel_slot_;
  mutable std::mutex bridge_mutex_;
  std::optional<DbBridge> bridge_;
  std::atomic<bool> query_running_{false};
};

using DbSessionPtr = std::shared_ptr<DbSession>;

// At exit: every registered session leaves the registry and runs its close steps (its running
// task aborted, its bridge stopped), and its driver connection is closed in the database stop lane,
// since a driver's goodbye may wait on the network. Never blocks the caller.
void close_all_database_sessions(const AppHandle& app);

// A share of the registered session; "a conexão com o banco foi encerrada" when there is none.
Result<DbSessionPtr> find_database_session(const AppState& state, const std::string& id);

}  // namespace pallwyn
