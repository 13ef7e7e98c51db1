#pragma once
// How the session reaches the server: a TCP stream to host:port, or a failure text.
//
// The session hands the stream to FreeRDP through its relay; the layer above may supply a
// dialer that goes through an SSH jump host instead.
#include <chrono>
#include <cstdint>
#include <string>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn::rdp {

class RdpDialer {
 public:
  virtual ~RdpDialer() = default;
  // A connected stream socket, or the user-facing failure text. `cancel_fd`, when it becomes
  // readable, asks the dial to give up early (the text is then irrelevant).
  virtual Result<UniqueFd> dial(const std::string& host, std::uint16_t port, int cancel_fd) = 0;
};

// Resolves the host and connects directly, within `timeout` (15 s; 0 counts as 1 s), with
// Nagle's algorithm off.
class DirectDialer final : public RdpDialer {
 public:
  explicit DirectDialer(std::chrono::seconds timeout = std::chrono::seconds(15))
      : timeout_(timeout.count() == 0 ? std::chrono::seconds(1) : timeout) {}
  Result<UniqueFd> dial(const std::string& host, std::uint16_t port, int cancel_fd) override;

 private:
  std::chrono::seconds timeout_;
};

}  // namespace pallwyn::rdp
