#include "connect/jump.hpp"

#include <utility>

#include "connect/chain.hpp"
#include "connect/loopback_relay.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::connect {

asio::awaitable<Result<ssh::SshConnectionPtr>> open_jump_session(AppHandle app,
                                                                 records::Jump jump) {
  const std::string label = jump.connection.ssh ? jump.connection.ssh->host : std::string();
  auto connection =
      co_await connect_ssh_chain(std::move(app), std::move(jump.connection), jump.secret, 0);
  if (!connection) {
    co_return fail(connection.error().wrapped(
        tr("jump host {}: {}", label, display_app_error(connection.error()))));
  }
  co_return std::move(*connection);
}

JumpRoute jump_route(const AppHandle& app, ssh::SshConnectionPtr connection) {
  JumpRoute route;
  route.executor = app->runtime->executor();
  // Not a coroutine itself: the socket's frame gets its own copies of everything it uses.
  route.open = [connection](std::string host, std::uint16_t port) {
    return open_jump_socket(connection, std::move(host), port);
  };
  route.disconnect_in_background = [connection] { ssh::disconnect_in_background(connection); };
  return route;
}

asio::awaitable<Result<JumpRoute>> open_jump_route(AppHandle app, const records::Jump& jump) {
  auto connection = co_await open_jump_session(app, jump);
  if (!connection) co_return fail(std::move(connection.error()));
  co_return jump_route(app, std::move(*connection));
}

}  // namespace pallwyn::connect
