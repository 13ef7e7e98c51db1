#pragma once
// Remote file sessions: the map of AppState::file_sessions, its lookup (which opens an SFTP
// session on an SSH terminal's own connection when asked), connecting and closing.
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "runtime/async_mutex.hpp"
#include "sftp/session.hpp"

namespace pallwyn {

// The session of one identifier. Copies share it. Other protocols join as alternatives.
struct FileSession {
  using Sftp = std::shared_ptr<sftp::SftpChannelSession>;
  std::variant<Sftp> kind;

  const Sftp* sftp() const { return std::get_if<Sftp>(&kind); }
};

// One entry of AppState::file_sessions. An entry being opened holds `opening` locked until
// `outcome` is written; everyone else reads `outcome` under that lock.
struct FileSessionEntry {
  runtime::AsyncMutex opening;
  std::optional<Result<FileSession>> outcome;
};

namespace files {

// The session under `id`: from the map, or a new SFTP session on the connection of the SSH
// terminal with that id. "sessão não encontrada ou já encerrada" when there is neither.
asio::awaitable<Result<FileSession>> find_file_session(AppHandle app, std::string id);

// Forgets the session under `id`, closes it, and disconnects the connection the session made
// for itself. Never fails.
asio::awaitable<void> close_file_session(AppHandle app, std::string id);

// Connects (ssh and sftp connections) and registers the session under `id`.
asio::awaitable<VoidResult> files_connect(AppHandle app, std::string id,
                                          records::ConnectionNode connection,
                                          std::optional<records::Secret> secret);

// The folder a browser starts in: the server's canonical form of ".".
asio::awaitable<Result<std::string>> sftp_home(AppHandle app, std::string id);

// Registers an already open session (replacing any under `id`).
void register_file_session(AppState& state, const std::string& id, FileSession session);

// The failure of a command that this session kind cannot carry out.
AppError unsupported_session();

}  // namespace files
}  // namespace pallwyn
