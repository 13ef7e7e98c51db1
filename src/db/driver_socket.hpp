#pragma once
// A database driver's TCP socket as the program watches it: dead-peer detection (keep-alive
// probes and a limit on unacknowledged data), and a share of the socket through which another
// thread can shut it down while the driver waits on it.
#include <chrono>

namespace pallwyn::db {

// A silent peer is given up after about a minute instead of the system's two hours.
inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;
inline constexpr std::chrono::milliseconds kUnacknowledgedLimit{60'000};

// Keep-alive probes and TCP_USER_TIMEOUT on a connected TCP socket; other sockets (a Unix
// socket) are left alone. Failures are ignored: the socket works without them.
void watch_for_dead_peer(int fd) noexcept;

// Its own descriptor for the driver's socket (a duplicate), so the number never names another
// file once the driver closes its own: shut_down() reaches only this connection's socket.
class SocketShare {
 public:
  SocketShare() = default;
  explicit SocketShare(int driver_fd) noexcept;
  ~SocketShare();
  SocketShare(const SocketShare&) = delete;
  SocketShare& operator=(const SocketShare&) = delete;

  // Any thread: every read and write on the socket ends at once. Never blocks.
  void shut_down() const noexcept;

 private:
  int fd_ = -1;
};

}  // namespace pallwyn::db
