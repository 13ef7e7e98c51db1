#pragma once
// The one TCP connector of the features: a name lookup, then each address in turn, all within a
// time limit, Nagle's algorithm off. Its failures are the texts a tab shows:
// "tempo esgotado ao conectar em {}:{}" and "não foi possível conectar em {}:{}: {}".
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn::connect {

struct TcpStream {
  UniqueFd fd;                // a blocking stream socket
  std::string local_address;  // "address:port" of our end ("[v6]:port" for IPv6)
};

// Blocking: for a session's own thread or the blocking pool. `cancel_fd`, when readable, gives
// up early (the failure text then names ECANCELED). A name lookup cannot be interrupted; its
// own time-outs apply.
Result<TcpStream> connect_tcp(const std::string& host, std::uint16_t port,
                              std::chrono::milliseconds limit, int cancel_fd = -1);

// On the runtime: the lookup runs on `blocking` and is abandoned when the time runs out; the
// connect is cancelled at the deadline. The socket belongs to `executor`.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_tcp_async(
    asio::any_io_executor blocking, asio::any_io_executor executor, std::string host,
    std::uint16_t port, std::chrono::steady_clock::duration limit);

// "address:port" of a connected socket's own end.
Result<std::string> local_address_of(int fd);

}  // namespace pallwyn::connect
