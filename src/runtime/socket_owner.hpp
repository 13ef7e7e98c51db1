#pragma once
// Who holds the other end of a loopback TCP connection. Another local account can connect to
// any loopback port and listen on any free one; the kernel knows which account made each
// socket, and sock_diag answers for one socket found by its exact addresses, without reading
// the whole table (which grows with every connection in TIME_WAIT).
#include <sys/types.h>

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>

#include "lib/unique_fd.hpp"

namespace pallwyn::runtime {

// One socket as the kernel describes it.
struct SocketOwner {
  uid_t uid = 0;
  unsigned long inode = 0;  // 0 when no process holds it (not yet accepted, or closed)
  int state = 0;            // the kernel's TCP state
};

inline constexpr int kTcpEstablished = 1;

// Asks the kernel about sockets one at a time over a netlink socket of its own (made when
// first needed); falls back to the socket table when sock_diag is not there. Not shared
// between threads.
class SocketOwners {
 public:
  // The socket whose own address is `local` and whose peer is `remote`; none when there is no
  // such socket.
  std::optional<SocketOwner> find(const asio::ip::tcp::endpoint& local,
                                  const asio::ip::tcp::endpoint& remote);

  // The client end of a connection this side accepted (`ours` its own address, `peer` the
  // client's) is a socket a process of this user holds.
  bool client_is_this_user(const asio::ip::tcp::endpoint& ours,
                           const asio::ip::tcp::endpoint& peer);

  // As client_is_this_user, and the client socket is one of this process's own descriptors.
  bool client_is_this_process(const asio::ip::tcp::endpoint& ours,
                              const asio::ip::tcp::endpoint& peer);

  // The server end of a connection this side made is this user's: a listener of this user
  // took it (accepted or still in its queue).
  bool server_is_this_user(const asio::ip::tcp::endpoint& ours,
                           const asio::ip::tcp::endpoint& peer);

 private:
  std::optional<std::optional<SocketOwner>> ask_kernel(const asio::ip::tcp::endpoint& local,
                                                       const asio::ip::tcp::endpoint& remote);
  UniqueFd netlink_;
  bool unavailable_ = false;
  std::uint32_t sequence_ = 0;
};

}  // namespace pallwyn::runtime
