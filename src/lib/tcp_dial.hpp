#pragma once
// The blocking TCP connect below every floor that dials: a name lookup, then each address in
// turn, all within one time limit, Nagle's algorithm off, and a descriptor that gives up early
// when it turns readable. Failures are the texts a tab shows: "tempo esgotado ao conectar em
// {}:{}" and "não foi possível conectar em {}:{}: {}" (ECANCELED's text after a cancel).
#include <netdb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn {

AppError connect_timed_out(const std::string& host, std::uint16_t port);
AppError connect_failed(const std::string& host, std::uint16_t port, std::string_view why);

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The stream addresses of host:port; a name that cannot be resolved is `connect_failed` with
// the resolver's reason. Cannot be interrupted; the resolver's own time-outs apply.
Result<AddressList> look_up_tcp(const std::string& host, std::uint16_t port);

// Blocking: for a session's own thread or the blocking pool. The socket is close-on-exec and
// blocking once connected. `cancel_fd` < 0: no early end.
Result<UniqueFd> dial_tcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds limit, int cancel_fd = -1);

}  // namespace pallwyn
