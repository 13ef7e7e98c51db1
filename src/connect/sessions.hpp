#pragma once
// What the sessions under one window id share across modules. An SSH terminal lends its
// connection under its session id; the file browser of that id opens its SFTP session on it.
// When the terminal ends it takes the connection back, which closes the file session too. The
// terminal and the file browser reach each other only through here.
//
// Owners: AppState::terminal_connections holds a lent connection for as long as its terminal
// runs (the terminal holds it too); AppState::file_sessions holds the file sessions, and
// AppState::file_ssh_clients the connections that file sessions made for themselves.
#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "ftp/session.hpp"
#include "lib/error.hpp"
#include "runtime/async_mutex.hpp"
#include "sftp/session.hpp"
#include "ssh/connection.hpp"

namespace pallwyn {

// The session of one identifier: SFTP on an SSH connection, or FTP/FTPS. Copies share it.
struct FileSession {
  using Sftp = std::shared_ptr<sftp::SftpChannelSession>;
  using Ftp = std::shared_ptr<ftp::FtpSession>;
  std::variant<Sftp, Ftp> kind;

  const Sftp* sftp() const { return std::get_if<Sftp>(&kind); }
  const Ftp* ftp() const { return std::get_if<Ftp>(&kind); }
};

// One entry of AppState::file_sessions. An entry being opened holds `opening` locked until
// `outcome` is written; everyone else reads `outcome` under that lock.
struct FileSessionEntry {
  runtime::AsyncMutex opening;
  std::optional<Result<FileSession>> outcome;
};

namespace connect {

// Lends the connection of the SSH terminal `id` (replacing any lent under that id).
void lend_terminal_connection(AppState& state, const std::string& id,
                              ssh::SshConnectionPtr connection);

// The connection lent under `id`; none when no SSH terminal runs under it.
ssh::SshConnectionPtr lent_terminal_connection(AppState& state, const std::string& id);

// The end of the SSH terminal `id`: takes its connection back (only while it is still
// `connection`, so a later terminal under the same id keeps its own), then closes the file
// session under `id`. Never fails.
asio::awaitable<void> return_terminal_connection(AppHandle app, std::string id,
                                                 ssh::SshConnectionPtr connection);

// Registers an already open file session (replacing any under `id`).
void register_file_session(AppState& state, const std::string& id, FileSession session);

// Forgets the file session under `id`, closes it, and disconnects the connection the session
// made for itself. Never fails.
asio::awaitable<void> close_file_session(AppHandle app, std::string id);

}  // namespace connect
}  // namespace pallwyn
