#pragma once
// The loopback relay: direct-tcpip channels of an SSH connection handed to protocol clients as
// ordinary TCP connections on 127.0.0.1. It accepts only sockets of this process, so another
// local user or program that finds the port is dropped before anything is forwarded: the
// listening relay through runtime::ConnectionGate (another account's connection reset on the
// kernel's answer for its socket, before it takes a place; this user's must be a socket listed
// in /proc/self/fd), the one-connection listener by the exact address of its own socket.
//
// Two shapes:
// - `open_jump_socket`: one connected socket (RDP, VNC). Its listener lives only until the
//   bridge's own socket has connected, and the one accepted connection must be that socket.
// - `open_loopback_relay`: a listener that stays, for clients that dial host:port themselves
//   (database client libraries): each accepted connection gets its own channel. It closes, and
//   ends every connection it carries, with its owner.
// Neither closes the SSH connection: keep it for as long as the session runs, and close it after.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::connect {

inline constexpr std::chrono::seconds kRelayAcceptLimit{5};
inline constexpr std::size_t kRelayChunk = 8192;

struct JumpSocketOptions {
  std::chrono::steady_clock::duration accept_limit = kRelayAcceptLimit;
  // Called with the listener's address after it is bound and before the bridge's own socket
  // connects (tests let a stranger in here).
  std::function<void(const asio::ip::tcp::endpoint&)> before_connect;
};

// Whether the peer of a connection accepted on 127.0.0.1 is a socket this process holds.
bool peer_is_own_socket(const asio::ip::tcp::socket& accepted);

// Opens the channel to (host, port), originator 127.0.0.1:0, and returns the caller's end of a
// loopback socket pair as a plain (blocking) descriptor. Errors: the channel refusal ("o jump
// host não conseguiu abrir a conexão até {}:{}: {}"), "a ponte local do jump host não
// respondeu" (nothing accepted within the limit), "conexão inesperada na ponte local do jump
// host", or the socket's Io error.
asio::awaitable<Result<UniqueFd>> open_jump_socket(ssh::SshConnectionPtr connection,
                                                   std::string host, std::uint16_t port,
                                                   JumpSocketOptions options = {});

// A listening relay onto (host, port) through the connection. Move-only; closing (or destroying)
// it stops the listener and ends the connections it carries. Any thread.
class LoopbackRelay {
 public:
  struct Core;
  LoopbackRelay() = default;  // closed
  explicit LoopbackRelay(std::shared_ptr<Core> core);
  LoopbackRelay(LoopbackRelay&&) noexcept = default;
  LoopbackRelay& operator=(LoopbackRelay&& other) noexcept;
  ~LoopbackRelay();

  // Where the client dials: "127.0.0.1" and the listener's port.
  const std::string& host() const;
  std::uint16_t port() const;
  void close();

 private:
  std::shared_ptr<Core> core_;
};

// Listens on 127.0.0.1 at a free port. A connection whose channel the jump host refuses is
// closed (the client sees its connection end). Errors: the socket's Io error.
asio::awaitable<Result<LoopbackRelay>> open_loopback_relay(ssh::SshConnectionPtr connection,
                                                           std::string host, std::uint16_t port);

}  // namespace pallwyn::connect
