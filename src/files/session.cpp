#include "files/session.hpp"

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "connect/trust.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "ssh/connection.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::files {
namespace {

AppError not_found() { return AppError::msg(tr("sessão não encontrada ou já encerrada")); }

asio::awaitable<void> close_session(const FileSession& session) {
  if (const auto* s = session.sftp()) co_await (*s)->close();
}

}  // namespace

AppError unsupported_session() {
  return AppError::msg(tr("esta conexão não tem navegador de arquivos"));
}

asio::awaitable<Result<FileSession>> find_file_session(AppHandle app, std::string id) {
  AppState& state = *app->state;
  std::shared_ptr<FileSessionEntry> entry;
  std::shared_ptr<ssh::SshConnection> connection;
  std::optional<runtime::AsyncMutex::Guard> opening;
  while (!entry) {
    entry = state.file_sessions.find(id).value_or(nullptr);
    if (entry) break;
    connection = connect::lent_terminal_connection(state, id);
    if (!connection) co_return fail(not_found());
    // Others naming this id wait on the entry, not on the map. Another caller that put its
    // own entry first wins; this one waits on that.
    auto fresh = std::make_shared<FileSessionEntry>();
    auto guard = fresh->opening.try_lock();
    if (state.file_sessions.try_insert(id, fresh)) {
      entry = std::move(fresh);
      opening = std::move(guard);
    }
  }

  if (!opening) {
    auto guard = co_await entry->opening.lock();
    if (!entry->outcome) co_return fail(not_found());
    co_return *entry->outcome;
  }

  auto session = co_await sftp::open_sftp_session(std::move(connection));
  Result<FileSession> outcome =
      session ? Result<FileSession>(FileSession{std::move(*session)}) : fail(session.error());
  const bool still_ours = outcome ? state.file_sessions.find(id).value_or(nullptr) == entry
                                  : state.file_sessions.take_if(id, entry);
  if (outcome && !still_ours) {
    // Closed (or replaced) while it was being opened: it must not live on unreachable.
    co_await close_session(*outcome);
    outcome = fail(not_found());
  }
  entry->outcome = outcome;
  opening->unlock();
  co_return outcome;
}

ftp::FtpSettings ftp_settings(const records::FtpConfig& config) {
  ftp::FtpSettings s;
  s.host = config.host;
  s.port = config.port;
  s.username = config.username;
  switch (config.security) {
    case records::FtpSecurity::None:
      s.security = ftp::Security::None;
      break;
    case records::FtpSecurity::Explicit:
      s.security = ftp::Security::Explicit;
      break;
    case records::FtpSecurity::Implicit:
      s.security = ftp::Security::Implicit;
      break;
  }
  s.passive = config.passive;
  s.connect_timeout_secs = config.connect_timeout_secs;
  return s;
}

namespace {

asio::awaitable<VoidResult> ftp_connect(AppHandle app, std::string id,
                                        records::ConnectionNode connection,
                                        std::optional<records::Secret> secret) {
  vault::Secret merged =
      co_await vault::resolve_connection_secret(app, connection.id, std::move(secret));
  if (!connection.ftp) co_return fail(AppError::msg(tr("conexão sem configuração FTP")));
  auto session = std::make_shared<ftp::FtpSession>(
      ftp::Executors{app->runtime->executor(), app->runtime->blocking_executor()},
      ftp_settings(*connection.ftp), merged.password ? std::move(*merged.password) : SecretText(),
      connect::make_ftp_trust(app));
  // Connected before anyone else can reach it; a failed connect leaves nothing behind.
  if (auto opened = co_await session->open(); !opened) co_return fail(opened.error());
  connect::register_file_session(*app->state, id, FileSession{std::move(session)});
  co_return VoidResult{};
}

}  // namespace

asio::awaitable<VoidResult> files_connect(AppHandle app, std::string id,
                                          records::ConnectionNode connection,
                                          std::optional<records::Secret> secret) {
  using records::Protocol;
  if (connection.protocol == Protocol::Ftp) {
    co_return co_await ftp_connect(std::move(app), std::move(id), std::move(connection),
                                   std::move(secret));
  }
  if (connection.protocol != Protocol::Ssh && connection.protocol != Protocol::Sftp) {
    co_return fail(unsupported_session());
  }
  // No lock of the maps is held while the server is reached.
  auto conn = co_await connect::connect_ssh_chain(app, std::move(connection), std::move(secret), 0);
  if (!conn) co_return fail(conn.error());
  auto session = co_await sftp::open_sftp_session(*conn);
  if (!session) {
    co_await ssh::ssh_disconnect(*conn);
    co_return fail(session.error());
  }
  AppState& state = *app->state;
  // The replaced connection lives on as long as the replaced session's holders need it.
  (void)state.file_ssh_clients.insert_or_replace(id, *conn);
  connect::register_file_session(state, id, FileSession{std::move(*session)});
  co_return VoidResult{};
}

asio::awaitable<Result<std::string>> sftp_home(AppHandle app, std::string id) {
  auto session = co_await find_file_session(app, std::move(id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) co_return co_await (*f)->current_dir();
  const auto* s = session->sftp();
  if (!s) co_return fail(unsupported_session());
  co_return co_await (*s)->realpath(".");
}

}  // namespace pallwyn::files
