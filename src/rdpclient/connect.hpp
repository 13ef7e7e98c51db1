#pragma once
// How an RDP session reaches its server: `connect::connect_route` with the session's connect
// time-out, as the protocol session's dialer. The session thread blocks here; a jump route's
// socket is opened on the shared runtime.
#include <cstdint>
#include <expected>
#include <string>

#include "connect/route.hpp"
#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "rdp/config.hpp"
#include "rdp/dialer.hpp"

namespace pallwyn::rdpclient {

// The config's host and port within its `connect_timeout_secs` (0 counts as 1).
Result<connect::TcpStream> connect_rdp_server(const rdp::RdpSessionConfig& config,
                                              const connect::JumpRoute* jump, int cancel_fd = -1);

// The session's dialer over connect_rdp_server; its failure text is the error's display text.
class ClientDialer final : public rdp::RdpDialer {
 public:
  ClientDialer(const rdp::RdpSessionConfig& config, const connect::JumpRoute* jump)
      : config_(config), jump_(jump) {}
  Result<UniqueFd> dial(const std::string& host, std::uint16_t port, int cancel_fd) override;

 private:
  const rdp::RdpSessionConfig& config_;
  const connect::JumpRoute* jump_;
};

}  // namespace pallwyn::rdpclient
