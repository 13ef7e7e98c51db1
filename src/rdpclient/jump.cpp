#include "rdpclient/jump.hpp"

#include <utility>

#include "connect/jump.hpp"
#include "runtime/runtime.hpp"
#include "ssh/bridge.hpp"

namespace pallwyn::rdpclient {

RdpJump ssh_jump(const AppHandle& app, ssh::SshConnectionPtr connection) {
  RdpJump jump;
  jump.bridge.executor = app->runtime->executor();
  // Not a coroutine itself: the bridge's frame gets its own copies of everything it uses.
  jump.bridge.open = [connection](std::string host, std::uint16_t port) {
    return ssh::run_jump_bridge(connection, std::move(host), port);
  };
  jump.disconnect_in_background = [connection] { ssh::disconnect_in_background(connection); };
  return jump;
}

asio::awaitable<Result<RdpJump>> open_ssh_jump(AppHandle app, const records::Jump& jump) {
  auto connection = co_await connect::open_jump_session(app, jump);
  if (!connection) co_return fail(std::move(connection.error()));
  co_return ssh_jump(app, std::move(*connection));
}

}  // namespace pallwyn::rdpclient
