#pragma once
// Whether a hop trusts the server it reached. The SSH layer keeps no trust store and asks no
// user: whoever connects hands in a HostTrust, and the hop asks it two things. One object may
// serve every hop of a chain; a hop holds it (shared) until its last question is answered,
// which may be after the hop itself has given up (a prompt left open past the time-out).
#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::ssh {

class HostTrust {
 public:
  virtual ~HostTrust() = default;

  // Whether to ask `host` for its OpenSSH host certificate before the real key exchange (a
  // probe connection of its own). Called on the session's strand: must not block.
  virtual bool wants_certificate(std::string_view host) = 0;

  // The server key of `host`:`port` (the hop's as configured): the host certificate blob when
  // the server showed one that certifies the key the session verified, else the plain key blob.
  // Success accepts it; an error refuses it, and the hop fails with that error. May wait for the
  // user; runs as a task of its own, on the application's executor.
  virtual asio::awaitable<VoidResult> verify(std::string host, std::uint16_t port,
                                             Bytes key_blob) = 0;
};
using HostTrustPtr = std::shared_ptr<HostTrust>;

}  // namespace pallwyn::ssh
