#pragma once
// Fetches a server's OpenSSH host certificate.
//
// libssh's client leaves certificate host-key types out of its key exchange, so it never sees
// a host certificate. When a registered CA applies to a host, a short probe connection offers
// only the certificate types and runs the key exchange up to the server's reply, which carries
// the certificate; then it hangs up. The probe proves nothing by itself: the certificate is
// trusted through its CA signature, and only when the real connection's host key (whose
// possession libssh verified) is the very key the certificate certifies.
#include <asio/awaitable.hpp>
#include <optional>

#include "ssh/session_core.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::ssh {

// The certificate blob, or none when the server offers no certificate (or the probe fails).
asio::awaitable<std::optional<Bytes>> probe_host_certificate(std::shared_ptr<Transport> transport);

}  // namespace pallwyn::ssh
