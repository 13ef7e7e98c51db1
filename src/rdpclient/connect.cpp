#include "rdpclient/connect.hpp"

namespace pallwyn::rdpclient {

Result<connect::TcpStream> connect_rdp_server(const rdp::RdpSessionConfig& config,
                                              const connect::JumpRoute* jump, int cancel_fd) {
  const std::chrono::seconds limit(config.connect_timeout_secs == 0 ? 1
                                                                    : config.connect_timeout_secs);
  return connect::connect_route(config.host, config.port, limit, jump, cancel_fd);
}

Result<UniqueFd> ClientDialer::dial(const std::string&, std::uint16_t, int cancel_fd) {
  // The relay asks for the configured host and port; the config names them already.
  auto c = connect_rdp_server(config_, jump_, cancel_fd);
  if (!c) return fail(std::move(c.error()));
  return std::move(c->fd);
}

}  // namespace pallwyn::rdpclient
