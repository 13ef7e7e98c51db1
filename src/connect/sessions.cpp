#include "connect/sessions.hpp"

#include <mutex>
#include <utility>

#include "app/state.hpp"

namespace pallwyn::connect {
namespace {

asio::awaitable<void> close_session(const FileSession& session) {
  if (const auto* s = session.sftp()) co_await (*s)->close();
  // QUIT when a control connection is open; its outcome does not matter.
  if (const auto* f = session.ftp()) co_await (*f)->close();
}

}  // namespace

void lend_terminal_connection(AppState& state, const std::string& id,
                              ssh::SshConnectionPtr connection) {
  // A connection lent before under `id` belongs to its own terminal, which disconnects it when
  // it ends; only the lending is replaced here.
  (void)state.terminal_connections.insert_or_replace(id, std::move(connection));
}

ssh::SshConnectionPtr lent_terminal_connection(AppState& state, const std::string& id) {
  return state.terminal_connections.find(id).value_or(nullptr);
}

asio::awaitable<void> return_terminal_connection(AppHandle app, std::string id,
                                                 ssh::SshConnectionPtr connection) {
  AppState& state = *app->state;
  state.terminal_connections.take_if(id, connection);
  co_await close_file_session(std::move(app), std::move(id));
}

void register_file_session(AppState& state, const std::string& id, FileSession session) {
  auto entry = std::make_shared<FileSessionEntry>();
  entry->outcome.emplace(std::move(session));
  // A replaced session is only let go: whoever still holds it finishes with it, and it closes
  // when the last holder drops it.
  (void)state.file_sessions.insert_or_replace(id, std::move(entry));
}

asio::awaitable<void> close_file_session(AppHandle app, std::string id) {
  AppState& state = *app->state;
  const auto entry = state.file_sessions.take(id).value_or(nullptr);
  if (entry) {
    // An entry still being opened is not waited for (its server may be stalled): its opener
    // finds it gone and closes what it opened.
    auto guard = entry->opening.try_lock();
    if (guard && entry->outcome && *entry->outcome) co_await close_session(**entry->outcome);
  }
  auto owned = state.file_ssh_clients.take(id).value_or(nullptr);
  if (owned) co_await ssh::ssh_disconnect(std::move(owned));
}

}  // namespace pallwyn::connect
