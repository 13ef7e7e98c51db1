#pragma once
// The assistant's commands on the user's SSH servers: one connection kept per connection id
// (AppState::ai_sessions), each command one capture on it with the page's cancel token
// (AppState::ai_exec_cancels). Neither the command text nor its output is ever logged.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "ssh/connection.hpp"
#include "ssh/exec_capture.hpp"

namespace pallwyn::remote_exec {

struct AiExecRequest {
  AiExecRequest(std::string exec_id, records::ConnectionNode connection,
                std::optional<records::Secret> secret, std::string command,
                std::uint64_t timeout_ms)
      : exec_id(std::move(exec_id)),
        connection(std::move(connection)),
        secret(std::move(secret)),
        command(std::move(command)),
        timeout_ms(timeout_ms) {}
  std::string exec_id;
  records::ConnectionNode connection;
  std::optional<records::Secret> secret;
  std::string command;
  std::uint64_t timeout_ms;
};

// The kept connection of `connection.id`, or a new one through its jump chain (then kept).
asio::awaitable<Result<ssh::SshConnectionPtr>> ai_session_for(
    AppHandle app, records::ConnectionNode connection, std::optional<records::Secret> secret);

// SSH connections only, vault unlocked. A cancel while connecting answers at once with
// `cancelled`; a dead kept connection is replaced and the command run once more.
asio::awaitable<Result<ssh::ExecOutput>> ai_exec(AppHandle app, AiExecRequest request);

// Cancels the running command of `exec_id`; an unknown id does nothing.
void ai_exec_cancel(AppState& state, const std::string& exec_id);

// Cancels every running command, then empties the kept connections and disconnects them in
// the background (not waited for). Never waits: a connect under way is not kept when it ends.
void ai_stop_all(AppState& state);

}  // namespace pallwyn::remote_exec
