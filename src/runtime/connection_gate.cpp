#include "runtime/connection_gate.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/socket_owner.hpp"

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kFirstPause = std::chrono::milliseconds(20);
constexpr auto kLongestPause = std::chrono::milliseconds(1000);

// Descriptors are handed out lowest first, so every number below `fd` is taken.
bool leaves_too_few_descriptors(int fd, int spare) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return static_cast<rlim_t>(fd) + static_cast<rlim_t>(spare) >= limit.rlim_cur;
}

void close_quietly(tcp::socket& socket) {
  std::error_code ignored;
  socket.close(ignored);
}

// Reset rather than closed: a close would leave the port a TIME_WAIT entry for each of
// another account's connections, and a SYN of the user's own that meets one waits out a
// retransmission (a second or more) before it gets through. On the bare descriptor, unread:
// never registered with the reactor, so a refusal is accept4, the kernel's answer, setsockopt
// and close.
void refuse(int fd) {
  const linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

bool client_admitted(SocketOwners& owners, const tcp::endpoint& ours, const tcp::endpoint& peer,
                     const GateLimits& limits) {
  if (!limits.this_user_only && !limits.this_process_only) return true;
  if (limits.this_process_only) return owners.client_is_this_process(ours, peer);
  return owners.client_is_this_user(ours, peer);
}

struct Incoming {
  std::error_code ec;
  int fd = -1;
  tcp::endpoint ours, peer;
};

// The next connection as a bare close-on-exec descriptor with both its addresses: the peer's
// from accept4 itself, ours the listener's unless it listens on every address.
asio::awaitable<Incoming> accept_bare(tcp::acceptor& acceptor, const tcp::endpoint& listening) {
  Incoming in;
  for (;;) {
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&from),
                             &from_size, SOCK_CLOEXEC);
    if (fd >= 0) {
      in.fd = fd;
      if (from_size <= in.peer.capacity()) {
        std::memcpy(in.peer.data(), &from, from_size);
        in.peer.resize(from_size);
      }
      in.ours = listening;
      if (listening.address().is_unspecified()) {
        sockaddr_storage own{};
        socklen_t own_size = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) == 0 &&
            own_size <= in.ours.capacity()) {
          std::memcpy(in.ours.data(), &own, own_size);
          in.ours.resize(own_size);
        }
      }
      co_return in;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) {
      in.ec = std::error_code(error, std::system_category());
      co_return in;
    }
    std::tie(in.ec) = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
    if (in.ec) co_return in;
  }
}

}  // namespace

// `done` is touched on the socket's executor only, so a close posted there and the owner's
// drop never cross.
struct ConnectionGate::WaitingEntry {
  std::weak_ptr<tcp::socket> socket;
  std::shared_ptr<bool> done;
};

struct ConnectionGate::Shared {
  explicit Shared(GateLimits l) : limits(l) {}
  const GateLimits limits;
  mutable std::mutex mutex;
  std::list<std::shared_ptr<WaitingEntry>> waiting;  // oldest first
  std::size_t open = 0;
  std::atomic<std::uint64_t> refused{0};
};

SocketDeadline::SocketDeadline(const std::shared_ptr<tcp::socket>& socket,
                               std::chrono::steady_clock::duration limit)
    : timer_(socket->get_executor(), limit), done_(std::make_shared<bool>(false)) {
  timer_.async_wait([weak = std::weak_ptr<tcp::socket>(socket), done = done_](std::error_code ec) {
    if (ec || *done) return;
    if (auto s = weak.lock()) close_quietly(*s);
  });
}

SocketDeadline::~SocketDeadline() {
  *done_ = true;
  timer_.cancel();
}

ConnectionGate::ConnectionGate(GateLimits limits) : shared_(std::make_shared<Shared>(limits)) {}

ConnectionGate::~ConnectionGate() = default;

ConnectionGate::Open::~Open() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  --shared_->open;
}

ConnectionGate::Waiting::Waiting(std::shared_ptr<Shared> shared,
                                 std::shared_ptr<WaitingEntry> entry,
                                 const std::shared_ptr<tcp::socket>& socket,
                                 std::chrono::steady_clock::duration limit)
    : shared_(std::move(shared)), entry_(std::move(entry)), deadline_(socket, limit) {}

ConnectionGate::Waiting::~Waiting() {
  *entry_->done = true;
  std::lock_guard lock(shared_->mutex);
  shared_->waiting.remove(entry_);
}

ConnectionGate::Waiting ConnectionGate::wait_for_request(
    const std::shared_ptr<tcp::socket>& socket) {
  auto entry = std::make_shared<WaitingEntry>(WaitingEntry{socket, std::make_shared<bool>()});
  std::vector<std::shared_ptr<WaitingEntry>> evicted;
  {
    std::lock_guard lock(shared_->mutex);
    while (!shared_->waiting.empty() && shared_->waiting.size() >= shared_->limits.max_waiting) {
      evicted.push_back(std::move(shared_->waiting.front()));
      shared_->waiting.pop_front();
    }
    shared_->waiting.push_back(entry);
  }
  for (auto& old : evicted) {
    auto s = old->socket.lock();
    if (!s) continue;
    asio::post(s->get_executor(), [weak = old->socket, done = old->done] {
      if (*done) return;  // its request came meanwhile
      if (auto alive = weak.lock()) close_quietly(*alive);
    });
  }
  return Waiting(shared_, std::move(entry), socket, shared_->limits.wait_limit);
}

std::size_t ConnectionGate::open_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open;
}

std::uint64_t ConnectionGate::refused_count() const {
  return shared_->refused.load(std::memory_order_relaxed);
}

asio::awaitable<void> ConnectionGate::accept_loop(
    tcp::acceptor& acceptor, std::function<asio::any_io_executor()> executor_for,
    Accepted accepted) {
  asio::steady_timer pause_timer(acceptor.get_executor());
  auto pause = kFirstPause;
  SocketOwners owners;
  std::error_code setup_ec;
  const tcp::endpoint listening = acceptor.local_endpoint(setup_ec);
  // Non-blocking, so that a connection another waiter took leaves accept4 with EAGAIN.
  if (!setup_ec) acceptor.non_blocking(true, setup_ec);
  if (setup_ec) co_return;
  for (;;) {
    // An accept finds a waiting connection without suspending, so under a flood this loop
    // would keep its thread for as long as the flood lasts: the handshakes it spawned, and the
    // close of the listener itself, queue behind it. Each turn lets them run first.
    co_await asio::post(acceptor.get_executor(), asio::use_awaitable);
    if (!acceptor.is_open()) co_return;
    std::error_code ec;
    tcp::socket socket(acceptor.get_executor());
    bool full = false;
    {
      std::lock_guard lock(shared_->mutex);
      full = shared_->open >= shared_->limits.max_open;
    }
    if (full) {
      // Waits in the kernel's queue until a connection of ours ends.
      ec = std::make_error_code(std::errc::too_many_files_open);
    } else {
      Incoming in = co_await accept_bare(acceptor, listening);
      ec = in.ec;
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) {
        if (in.fd >= 0) ::close(in.fd);
        co_return;
      }
      if (!ec && !client_admitted(owners, in.ours, in.peer, shared_->limits)) {
        // Refused at once, counted nowhere: the next accept follows without a pause, so a
        // flood of them never fills the kernel's queue ahead of the user's own connection.
        refuse(in.fd);
        shared_->refused.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      if (!ec && leaves_too_few_descriptors(in.fd, shared_->limits.spare_descriptors)) {
        // The rest belong to the program's own work (its stores, its sessions).
        ::close(in.fd);
        ec = std::make_error_code(std::errc::too_many_files_open);
      } else if (!ec) {
        socket = tcp::socket(executor_for());
        socket.assign(listening.protocol(), in.fd, ec);
        if (ec) ::close(in.fd);
      }
    }
    if (ec) {
      // Retrying at once would only spin.
      pause_timer.expires_after(pause);
      auto [wait_ec] = co_await pause_timer.async_wait(kTuple);
      if (wait_ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      pause = std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
      continue;
    }
    pause = kFirstPause;
    Open open(shared_);
    {
      std::lock_guard lock(shared_->mutex);
      ++shared_->open;
    }
    accepted(std::move(socket), std::move(open));
  }
}

}  // namespace pallwyn::runtime
