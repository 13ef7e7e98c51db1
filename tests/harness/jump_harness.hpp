#pragma once
// An SSH jump host for the desktop sessions' peer tests: the jump record for a test sshd, and
// open hooks that reach it the way the window does while keeping its connection, so that a
// test sees when the session lets go of it.
#include <asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "connect/jump.hpp"
#include "harness/sshd_harness.hpp"
#include "records/connection.hpp"

namespace pallwyn::test {

// The test account on `sshd`, by password, as a connection's jump host.
inline records::Jump jump_to(const Sshd& sshd, std::string password) {
  records::ConnectionNode n;
  n.id = "bastion";
  records::SshConfig config;
  config.host = "127.0.0.1";
  config.port = sshd.port();
  config.username = ssh_test_account().user;
  config.auth = {records::SshAuth::Password{}};
  config.connect_timeout_secs = 10;
  n.ssh = config;
  records::Secret s;
  s.password = std::move(password);
  return {n, s};
}

// The jump host's connection, once the session has opened it.
struct KeptConnection {
  std::mutex m;
  ssh::SshConnectionPtr connection;
  bool closed() {
    std::lock_guard lock(m);
    return connection && ssh::ssh_connection_closed(connection);
  }
};

inline asio::awaitable<Result<connect::JumpRoute>> open_and_keep(
    AppHandle app, records::Jump jump, std::shared_ptr<KeptConnection> kept) {
  auto connection = co_await connect::open_jump_session(app, std::move(jump));
  if (!connection) co_return fail(std::move(connection.error()));
  {
    std::lock_guard lock(kept->m);
    kept->connection = *connection;
  }
  co_return connect::jump_route(app, std::move(*connection));
}

// RdpOpenHooks or VncOpenHooks whose jump opener keeps the connection in `kept`.
template <class Hooks>
Hooks keeping(std::shared_ptr<KeptConnection> kept) {
  Hooks hooks;
  hooks.open_jump = [kept](AppHandle app, const records::Jump& jump) {
    return open_and_keep(std::move(app), jump, kept);
  };
  return hooks;
}

}  // namespace pallwyn::test
