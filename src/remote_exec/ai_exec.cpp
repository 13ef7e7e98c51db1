#include "remote_exec/ai_exec.hpp"

#include <utility>
#include <vector>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "i18n/translate.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::remote_exec {
namespace {

using ConnectResult = Result<ssh::SshConnectionPtr>;

ssh::ExecOutput cancelled_output() {
  ssh::ExecOutput out;
  out.cancelled = true;
  return out;
}

// The connection, or nothing when the token fired first. The connect left behind goes on and,
// when it succeeds, is kept for the next command.
asio::awaitable<std::optional<ConnectResult>> session_or_cancel(
    AppHandle app, records::ConnectionNode connection, std::optional<records::Secret> secret,
    runtime::CancellationToken token) {
  auto result = std::make_shared<runtime::OneShot<ConnectResult>>();
  auto connect = [](AppHandle a, records::ConnectionNode c, std::optional<records::Secret> s,
                    std::shared_ptr<runtime::OneShot<ConnectResult>> out) -> asio::awaitable<void> {
    out->set(co_await ai_session_for(std::move(a), std::move(c), std::move(s)));
  };
  app->runtime->spawn(connect(app, std::move(connection), std::move(secret), result));
  auto registration = token.on_cancel([result] { result->close(); });
  co_return co_await result->wait();
}

}  // namespace

asio::awaitable<Result<ssh::SshConnectionPtr>> ai_session_for(
    AppHandle app, records::ConnectionNode connection, std::optional<records::Secret> secret) {
  auto& state = *app->state;
  // Connects take turns: two commands for one id end up on one connection. Only the connect
  // waits here, never a running command or a stop.
  auto turn = co_await state.ai_connect_lock.lock();
  const std::string id = connection.id;
  if (auto kept = state.ai_sessions.find(id)) {
    if (!ssh::ssh_connection_closed(*kept)) co_return std::move(*kept);
    state.ai_sessions.take_if(id, *kept);
  }
  const auto stops = state.ai_stops.load();
  auto made = co_await connect::connect_ssh_chain(app, std::move(connection), std::move(secret));
  if (!made) co_return fail(std::move(made.error()));
  // A stop (the vault locked) while this connected: the connection serves nobody later.
  if (state.ai_stops.load() == stops) {
    if (auto old = state.ai_sessions.insert_or_replace(id, *made)) {
      ssh::disconnect_in_background(std::move(*old));
    }
  }
  co_return std::move(*made);
}

asio::awaitable<Result<ssh::ExecOutput>> ai_exec(AppHandle app, AiExecRequest request) {
  if (request.connection.protocol != records::Protocol::Ssh) {
    co_return fail(AppError::msg(tr("a IA só executa comandos em conexões SSH")));
  }
  auto& state = *app->state;
  {
    auto vault = co_await state.vault.mutex.lock();
    if (!state.vault.unlocked) co_return fail(AppError::vault_locked());
  }
  auto token = std::make_shared<runtime::CancellationToken>();
  // A second run under the same id replaces the first: the first is stopped, as its cancel
  // could no longer reach it.
  if (auto old = state.ai_exec_cancels.insert_or_replace(request.exec_id, token)) (*old)->cancel();

  Result<ssh::ExecOutput> result = cancelled_output();
  auto first = co_await session_or_cancel(app, request.connection, request.secret, *token);
  if (first && *first) {
    auto connection = std::move(**first);
    result =
        co_await ssh::ssh_exec_capture(connection, request.command, request.timeout_ms, *token);
    if (!result && result.error().is<AppError::Ssh>()) {
      // A kept connection that died: one new connection, one more try.
      if (state.ai_sessions.take_if(request.connection.id, connection)) {
        ssh::disconnect_in_background(connection);
      }
      auto again = co_await ai_session_for(app, request.connection, request.secret);
      if (again) {
        result = co_await ssh::ssh_exec_capture(std::move(*again), std::move(request.command),
                                                request.timeout_ms, *token);
      } else {
        result = fail(std::move(again.error()));
      }
    }
  } else if (first) {
    result = fail(std::move(first->error()));
  }
  state.ai_exec_cancels.take_if(request.exec_id, token);
  co_return result;
}

void ai_exec_cancel(AppState& state, const std::string& exec_id) {
  if (auto token = state.ai_exec_cancels.find(exec_id)) (*token)->cancel();
}

void ai_stop_all(AppState& state) {
  state.ai_stops.fetch_add(1);
  state.ai_exec_cancels.visit([](const std::string&, const auto& token) { token->cancel(); });
  for (auto& [id, connection] : state.ai_sessions.snapshot()) {
    if (state.ai_sessions.take_if(id, connection)) ssh::disconnect_in_background(connection);
  }
}

}  // namespace pallwyn::remote_exec
