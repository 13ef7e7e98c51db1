#include "rdp/dialer.hpp"

#include "lib/tcp_dial.hpp"

namespace pallwyn::rdp {

Result<UniqueFd> DirectDialer::dial(const std::string& host, std::uint16_t port, int cancel_fd) {
  return dial_tcp(host, port, timeout_, cancel_fd);
}

}  // namespace pallwyn::rdp
