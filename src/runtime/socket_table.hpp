#pragma once
// This computer's TCP sockets as the kernel lists them (/proc/net/tcp and /proc/net/tcp6):
// who owns a listener, and which process holds a socket. Another local account can listen on
// any free loopback port, so a client that hands a secret to a port it read from a file first
// checks the listener is this user's.
#include <sys/types.h>

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pallwyn::runtime {

struct TcpSocketRow {
  asio::ip::tcp::endpoint local;
  asio::ip::tcp::endpoint remote;
  int state = 0;  // the kernel's TCP state; 0x0A is listening
  uid_t uid = 0;  // the account that made the socket
  unsigned long inode = 0;
};

inline constexpr int kTcpListen = 0x0A;

// One line of either table; none for the header or a line of another shape.
std::optional<TcpSocketRow> parse_tcp_socket_row(std::string_view line);

// Every row of both tables (IPv6 addresses as the kernel has them, IPv4 ones mapped included).
std::vector<TcpSocketRow> tcp_sockets();

// Whether one of this process's descriptors is the socket with this inode.
bool process_holds_socket(unsigned long inode);

// Whether a connection to 127.0.0.1:`port` reaches a listener of this user: one listens there,
// and every listener that could take such a connection (127.0.0.1, 0.0.0.0, ::, the mapped
// 127.0.0.1) was made by this user.
bool loopback_listener_is_ours(std::uint16_t port, const std::vector<TcpSocketRow>& rows);
bool loopback_listener_is_ours(std::uint16_t port);

// The account of another user's listener that takes connections to 127.0.0.1:`port`; none
// when every such listener is this user's or there is none.
std::optional<uid_t> foreign_loopback_listener(std::uint16_t port,
                                               const std::vector<TcpSocketRow>& rows);
std::optional<uid_t> foreign_loopback_listener(std::uint16_t port);

}  // namespace pallwyn::runtime
