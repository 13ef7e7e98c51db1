#pragma once
// How an RDP session reaches its server: straight over TCP, or through the local bridge of an
// SSH jump host, within the session's connect time-out.
//
// The session thread blocks here; the bridge itself is opened on the shared runtime.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "rdp/config.hpp"
#include "rdp/dialer.hpp"

namespace pallwyn::rdpclient {

// Opens a stream to host:port through the jump host (the loopback end of its bridge). The
// caller limits it by the connect time-out; its error's display text is the failure shown.
struct JumpBridge {
  asio::any_io_executor executor;  // the shared runtime
  std::function<asio::awaitable<Result<UniqueFd>>(std::string host, std::uint16_t port)> open;
};

struct TcpConnection {
  UniqueFd stream;
  std::string local_address;  // "address:port" of our end
};

// The time-out is the config's `connect_timeout_secs` (0 counts as 1). Failures are the texts
// the tab shows: "tempo esgotado ao conectar em {}:{}", "não foi possível conectar em {}:{}: {}",
// or the bridge's own error. `cancel_fd`, when readable, gives up early. Nagle is off.
std::expected<TcpConnection, std::string> connect_tcp_with_timeout(
    const rdp::RdpSessionConfig& config, const JumpBridge* jump, int cancel_fd = -1);

// The same for any host and port within `limit` (a VNC session's connect uses it too).
std::expected<TcpConnection, std::string> connect_tcp_with_timeout(const std::string& host,
                                                                   std::uint16_t port,
                                                                   std::chrono::seconds limit,
                                                                   const JumpBridge* jump,
                                                                   int cancel_fd = -1);

// The session's dialer over connect_tcp_with_timeout.
class ClientDialer final : public rdp::RdpDialer {
 public:
  ClientDialer(const rdp::RdpSessionConfig& config, const JumpBridge* jump)
      : config_(config), jump_(jump) {}
  Result<UniqueFd> dial(const std::string& host, std::uint16_t port, int cancel_fd) override;

 private:
  const rdp::RdpSessionConfig& config_;
  const JumpBridge* jump_;
};

}  // namespace pallwyn::rdpclient
