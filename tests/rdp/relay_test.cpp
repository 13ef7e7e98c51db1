// The relay between FreeRDP and the server, with a client that reads as FreeRDP does (poll,
// then a non-blocking read of its descriptor by number) and a TCP server on loopback.
#include "rdp/relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "rdp/dialer.hpp"

namespace pallwyn::rdp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// X.224 Connection Request, as FreeRDP's first frame (no cookie, no negotiation request).
const Bytes kRequest = {3, 0, 0, 11, 6, 0xE0, 0, 0, 0, 0, 0};
// A second TPKT frame of the client's.
const Bytes kMore = {3, 0, 0, 6, 0xAA, 0xBB};

// X.224 Connection Confirm closing with a negotiation response (type 2) or failure (type 3).
Bytes confirm(std::uint8_t type, std::uint32_t value) {
  Bytes b = {3, 0, 0, 19, 14, 0xD0, 0, 0, 0x12, 0x34, 0, type, 0, 8, 0};
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return b;
}

// A Connection Confirm padded to `size` bytes, its negotiation response (TLS) at the end.
Bytes long_confirm(std::size_t size) {
  Bytes b(size, 0);
  b[0] = 3;
  b[2] = static_cast<std::uint8_t>(size >> 8);
  b[3] = static_cast<std::uint8_t>(size & 0xFF);
  b[4] = 14;
  b[5] = 0xD0;
  const Bytes tail = {2, 0, 8, 0, 1, 0, 0, 0};
  std::copy(tail.begin(), tail.end(), b.end() - 8);
  return b;
}

class Listener {
 public:
  Listener() {
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(fd_.get(), 4) == 0 &&
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }
  UniqueFd accept() const { return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

bool send_all(int fd, const Bytes& b) {
  std::size_t at = 0;
  while (at < b.size()) {
    const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `n` bytes; nothing when the stream ends first. The client's reads are those of
// FreeRDP's socket layer: non-blocking, with a poll of at most 100 ms between them.
std::optional<Bytes> read_exact(int fd, std::size_t n) {
  Bytes out(n);
  std::size_t at = 0;
  while (at < n) {
    const ssize_t r = ::recv(fd, out.data() + at, n - at, MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (r <= 0) return std::nullopt;
    at += static_cast<std::size_t>(r);
  }
  return out;
}

int family_of_peer(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return a.ss_family;
}

struct Connection {
  std::unique_ptr<RdpRelay> relay;
  UniqueFd client;  // FreeRDP's side
  UniqueFd server;
};

// A relay to `listener`, FreeRDP's side connected to it and its request (and `extra`) sent,
// the server's side accepted and the request read there.
std::optional<Connection> connect_through(const Listener& listener, DirectDialer& dialer,
                                          const Bytes& extra = {}) {
  RdpRelay::Options o;
  o.host = "127.0.0.1";
  o.port = listener.port();
  o.dialer = &dialer;
  o.confirm_legacy_key = [](const std::string&) { return true; };
  auto relay = RdpRelay::start(std::move(o));
  if (!relay) return std::nullopt;
  Connection c;
  c.relay = std::move(*relay);
  c.client.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, c.relay->socket_path().c_str(), sizeof a.sun_path - 1);
  if (::connect(c.client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return std::nullopt;
  ::fcntl(c.client.get(), F_SETFL, ::fcntl(c.client.get(), F_GETFL) | O_NONBLOCK);
  Bytes first = kRequest;
  first.insert(first.end(), extra.begin(), extra.end());
  if (!send_all(c.client.get(), first)) return std::nullopt;
  c.server = listener.accept();
  if (!c.server) return std::nullopt;
  auto got = read_exact(c.server.get(), first.size());
  if (!got || *got != first) return std::nullopt;
  return c;
}

TEST(RdpRelay, StepsAsideOnceTheServerSelectsTlsOrCredSspAndPumpsOtherwise) {
  struct Case {
    const char* name;
    Bytes answer;
    bool split;   // the answer reaches the relay in two pieces
    Bytes extra;  // a frame the client sends right after its request
    bool handed_over;
  } cases[] = {
      {"TLS", confirm(2, 1), false, {}, true},
      {"CredSSP", confirm(2, 2), false, {}, true},
      {"TLS in two pieces", confirm(2, 1), true, {}, true},
      {"a frame sent before the answer", confirm(2, 1), false, kMore, true},
      {"Standard RDP Security", confirm(2, 0), false, {}, false},
      {"refused", confirm(3, 2), false, {}, false},
      // Longer than any answer to the request: pumped, not looked into.
      {"a first frame of 5000 bytes", long_confirm(5000), false, {}, false},
  };
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  DirectDialer dialer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect_through(listener, dialer, c.extra);
    ASSERT_TRUE(conn);
    if (c.split) {
      ASSERT_TRUE(send_all(conn->server.get(), Bytes(c.answer.begin(), c.answer.begin() + 7)));
      ASSERT_TRUE(send_all(conn->server.get(), Bytes(c.answer.begin() + 7, c.answer.end())));
    } else {
      ASSERT_TRUE(send_all(conn->server.get(), c.answer));
    }
    // The client reads the answer whole either way, then both directions carry bytes in order.
    EXPECT_EQ(read_exact(conn->client.get(), c.answer.size()), c.answer);
    EXPECT_EQ(family_of_peer(conn->client.get()), c.handed_over ? AF_INET : AF_UNIX);
    ASSERT_TRUE(send_all(conn->client.get(), kMore));
    EXPECT_EQ(read_exact(conn->server.get(), kMore.size()), kMore);
    ASSERT_TRUE(send_all(conn->server.get(), kMore));
    EXPECT_EQ(read_exact(conn->client.get(), kMore.size()), kMore);
    const RelayObservation seen = conn->relay->observation();
    EXPECT_EQ(seen.handed_over, c.handed_over);
    EXPECT_EQ(seen.connections, 1);
  }
}

TEST(RdpRelay, StoppingCutsAConnectionItHandedOver) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  DirectDialer dialer;
  auto conn = connect_through(listener, dialer);
  ASSERT_TRUE(conn);
  const Bytes answer = confirm(2, 1);
  ASSERT_TRUE(send_all(conn->server.get(), answer));
  ASSERT_EQ(read_exact(conn->client.get(), answer.size()), answer);
  ASSERT_TRUE(conn->relay->observation().handed_over);
  conn->relay->stop();
  // Both ends see the end of the stream.
  EXPECT_FALSE(read_exact(conn->client.get(), 1));
  EXPECT_FALSE(read_exact(conn->server.get(), 1));
}

}  // namespace
}  // namespace pallwyn::rdp
