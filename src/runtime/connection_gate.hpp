#pragma once
// What a loopback listener that anyone on this computer can reach needs so that a flood of
// idle connections takes neither the program's descriptors nor a core:
// - at most `max_waiting` connections wait for their request at once (a newer one closes the
//   oldest, the likeliest idle), each for at most `wait_limit`;
// - at most `max_open` accepted connections at once; past that, new ones stay in the kernel's
//   queue until one ends;
// - a connection whose client is not a process of this user (or, for a relay of its own, not
//   this process) is reset as it is accepted, decided by the kernel's answer for that one
//   socket (sock_diag), before it takes any place (another account must not crowd out the
//   user's own);
// - an accept that fails (no descriptors, no memory), or that leaves fewer than
//   `spare_descriptors` free, pauses the accepting (20 ms, doubling up to 1 s) instead of
//   retrying at once.
//
// Sockets are closed on their own executor: give each connection a strand (or one thread for
// all) and run its work there. The owner check and a refusal run on the acceptor's executor
// and never touch the executor a connection is handed to, so a listener whose connections
// carry the user's work gives its acceptor a thread of its own.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

namespace pallwyn::runtime {

struct GateLimits {
  std::size_t max_waiting = 32;
  std::chrono::steady_clock::duration wait_limit = std::chrono::seconds(3);
  std::size_t max_open = std::numeric_limits<std::size_t>::max();
  int spare_descriptors = 64;
  bool this_user_only = true;
  // Stricter still: only sockets this process holds (a relay for its own clients).
  bool this_process_only = false;
};

// Closes a socket when a time limit passes, unless dropped first. Made and dropped on the
// socket's executor.
class SocketDeadline {
 public:
  SocketDeadline(const std::shared_ptr<asio::ip::tcp::socket>& socket,
                 std::chrono::steady_clock::duration limit);
  ~SocketDeadline();
  SocketDeadline(const SocketDeadline&) = delete;
  SocketDeadline& operator=(const SocketDeadline&) = delete;

 private:
  asio::steady_timer timer_;
  std::shared_ptr<bool> done_;
};

class ConnectionGate {
  struct Shared;
  struct WaitingEntry;

 public:
  explicit ConnectionGate(GateLimits limits);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Counts one accepted connection towards `max_open` while it lives.
  class Open {
   public:
    Open() = default;
    Open(Open&&) noexcept = default;
    Open& operator=(Open&&) noexcept = default;
    ~Open();

   private:
    friend class ConnectionGate;
    explicit Open(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
  };

  // While it lives, its socket waits for a request: closed when the wait limit passes or when
  // `max_waiting` newer ones wait. Made and dropped on the socket's executor.
  class Waiting {
   public:
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    friend class ConnectionGate;
    Waiting(std::shared_ptr<Shared> shared, std::shared_ptr<WaitingEntry> entry,
            const std::shared_ptr<asio::ip::tcp::socket>& socket,
            std::chrono::steady_clock::duration limit);
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<WaitingEntry> entry_;
    SocketDeadline deadline_;
  };

  Waiting wait_for_request(const std::shared_ptr<asio::ip::tcp::socket>& socket);

  // Accepts until the acceptor is closed: each connection, close-on-exec, on the executor
  // `executor_for` gives, to `accepted` with its count.
  using Accepted = std::function<void(asio::ip::tcp::socket, Open)>;
  asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                    std::function<asio::any_io_executor()> executor_for,
                                    Accepted accepted);

  std::size_t open_count() const;
  // Connections reset by the owner check so far. Any thread.
  std::uint64_t refused_count() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pallwyn::runtime
