#pragma once
// Remote forwarding on one SSH connection: asking the server to listen ("tcpip-forward"),
// withdrawing it ("cancel-tcpip-forward"), and taking the "forwarded-tcpip" channels the server
// opens for connections on those ports.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/error.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::ssh {

// Asks the server to listen on (address, port); gives the port it listens on (the server's
// answer for port 0). Error: the server's refusal in the user's language, else the SSH
// library's text.
asio::awaitable<Result<std::uint32_t>> request_remote_forward(SshConnectionPtr connection,
                                                              std::string address,
                                                              std::uint16_t port);

// Withdraws a forward; a refusal or failure is the library's text.
asio::awaitable<VoidResult> cancel_remote_forward(SshConnectionPtr connection, std::string address,
                                                  std::uint32_t port);

// Starts, once per connection, the loop that takes the server's forwarded channels: a channel
// whose connected port has an entry in the connection's `remote_forwards` goes to `on_channel`
// with that entry, any other is closed at once. The loop ends with the session.
void serve_forwarded_channels(
    const SshConnectionPtr& connection,
    std::function<void(std::shared_ptr<SshChannel>, ForwardTarget)> on_channel);

}  // namespace pallwyn::ssh
