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
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "rdp/dialer.hpp"
#include "rdp/x224_answers.hpp"

namespace pallwyn::rdp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// X.224 Connection Request, as FreeRDP's first frame (no cookie, no negotiation request).
const Bytes kRequest = {3, 0, 0, 11, 6, 0xE0, 0, 0, 0, 0, 0};
// A second TPKT frame of the client's.
const Bytes kMore = {3, 0, 0, 6, 0xAA, 0xBB};

using test_frames::confirm;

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
// FreeRDP's side of a new connection to the relay, its request sent; the server's side
// accepted and the request read there.
bool connect_client(Connection& c, const Listener& listener, const Bytes& extra = {}) {
  c.client.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, c.relay->socket_path().c_str(), sizeof a.sun_path - 1);
  if (::connect(c.client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  ::fcntl(c.client.get(), F_SETFL, ::fcntl(c.client.get(), F_GETFL) | O_NONBLOCK);
  Bytes first = kRequest;
  first.insert(first.end(), extra.begin(), extra.end());
  if (!send_all(c.client.get(), first)) return false;
  c.server = listener.accept();
  if (!c.server) return false;
  auto got = read_exact(c.server.get(), first.size());
  return got && *got == first;
}

std::optional<Connection> connect_through(
    const Listener& listener, DirectDialer& dialer, const Bytes& extra = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  RdpRelay::Options o;
  o.host = "127.0.0.1";
  o.port = listener.port();
  o.dialer = &dialer;
  o.confirm_legacy_key = [](const std::string&) { return TrustAnswer::Accepted; };
  o.connect_timeout = timeout;
  auto relay = RdpRelay::start(std::move(o));
  if (!relay) return std::nullopt;
  Connection c;
  c.relay = std::move(*relay);
  if (!connect_client(c, listener, extra)) return std::nullopt;
  return c;
}

// What FreeRDP's side reads until the relay ends its connection; nothing when the end does not
// come within `limit` (a relay that hangs fails the test instead of hanging it).
std::optional<Bytes> read_to_end(int fd, std::chrono::seconds limit = std::chrono::seconds(60)) {
  Bytes out;
  std::uint8_t buf[4096];
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return out;
    if (r > 0) {
      out.insert(out.end(), buf, buf + r);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
  }
  return std::nullopt;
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

Bytes first_bytes(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Servers that answer the request with something else than an answer, or not at all: each
// connection ends with a clear error within the connect time-out (the server's own silence
// apart, nothing makes the relay wait), and the relay's thread only wakes for input.
TEST(RdpRelay, HostileAnswersEndTheConnectionWithAClearError) {
  const std::string timed_out = "tempo esgotado ao conectar em 127.0.0.1:";
  struct Case {
    const char* name;
    Bytes answer;
    bool fin;           // the server ends its side after the answer
    std::string error;  // the start of the relay's first error; empty: none of its own
  } cases[] = {
      {"not TPKT",
       {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0', '\r', '\n'},
       false,
       "o servidor não respondeu como um servidor RDP"},
      {"a TPKT header too short for itself",
       {3, 0, 0, 2},
       false,
       "o servidor não respondeu como um servidor RDP"},
      {"3 bytes, then the end",
       {3, 0, 0},
       true,
       "o servidor encerrou a conexão antes de responder"},
      {"nothing, then the end", {}, true, "o servidor encerrou a conexão antes de responder"},
      {"3 bytes, then silence", {3, 0, 0}, false, timed_out},
      {"half an answer, then silence", first_bytes(confirm(2, 1), 9), false, timed_out},
      {"nothing at all", {}, false, timed_out},
      // FreeRDP is handed the socket; the silence after it is cut all the same.
      {"CredSSP chosen, then silence", confirm(2, 2), false, timed_out},
      {"TLS chosen, then silence", confirm(2, 1), false, timed_out},
  };
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  DirectDialer dialer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = connect_through(listener, dialer, {}, std::chrono::milliseconds(500));
    ASSERT_TRUE(conn);
    if (!c.answer.empty()) {
      ASSERT_TRUE(send_all(conn->server.get(), c.answer));
    }
    if (c.fin) ::shutdown(conn->server.get(), SHUT_WR);
    const auto got = read_to_end(conn->client.get());
    ASSERT_TRUE(got) << "the connection never ended";
    const RelayObservation seen = conn->relay->observation();
    EXPECT_TRUE(seen.first_error.starts_with(c.error)) << seen.first_error;
    // An answer that is one is passed on whole; anything else is not passed on at all.
    if (seen.handed_over) {
      EXPECT_EQ(*got, c.answer);
    } else {
      EXPECT_TRUE(got->empty()) << got->size() << " bytes";
    }
    EXPECT_LE(seen.wakeups, 12);
  }
}

// A Connect Response of Standard RDP Security: the header and `body` (nothing of it parsed
// but the security block, which is searched for).
Bytes connect_response(const Bytes& body) {
  Bytes b = {3, 0, 0, 0, 2, 0xF0, 0x80, 0x7F, 0x66};
  b.insert(b.end(), body.begin(), body.end());
  b[2] = static_cast<std::uint8_t>(b.size() >> 8);
  b[3] = static_cast<std::uint8_t>(b.size() & 0xFF);
  return b;
}

// Server Security Data with 128-bit RC4 and a proprietary certificate of a 512-bit key.
Bytes security_block() {
  Bytes cert = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0x5C, 0};
  const Bytes magic_and_sizes = {'R', 'S', 'A', '1', 72, 0, 0, 0, 0, 2,
                                 0,   0,   63,  0,   0,  0, 1, 0, 1, 0};
  cert.insert(cert.end(), magic_and_sizes.begin(), magic_and_sizes.end());
  for (int i = 0; i < 72; ++i) cert.push_back(i < 64 ? static_cast<std::uint8_t>(i + 1) : 0);
  const std::uint32_t length = static_cast<std::uint32_t>(cert.size() + 52);
  Bytes b = {0x02,
             0x0C,
             static_cast<std::uint8_t>(length & 0xFF),
             static_cast<std::uint8_t>(length >> 8),
             2,
             0,
             0,
             0,
             2,
             0,
             0,
             0,
             32,
             0,
             0,
             0,
             static_cast<std::uint8_t>(cert.size() & 0xFF),
             static_cast<std::uint8_t>(cert.size() >> 8),
             0,
             0};
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
  b.insert(b.end(), cert.begin(), cert.end());
  return b;
}

// An MCS Send Data Request on channel 1003 whose security header has `flags`, as FreeRDP's
// Security Exchange or Client Info PDUs start.
Bytes send_data(std::uint16_t flags) {
  Bytes b = {3,
             0,
             0,
             18,
             2,
             0xF0,
             0x80,
             0x64,
             0,
             6,
             0x03,
             0xEB,
             0x70,
             4,
             static_cast<std::uint8_t>(flags & 0xFF),
             static_cast<std::uint8_t>(flags >> 8),
             0,
             0};
  return b;
}

// Under Standard RDP Security the relay reads the server's Connect Response and asks for its
// key before the Security Exchange goes out: each way it can go wrong has its own text.
TEST(RdpRelay, StandardRdpSecurityRefusalsSayWhy) {
  struct Case {
    const char* name;
    Bytes response_body;
    TrustAnswer answer;
    std::string error;
  } cases[] = {
      {"no security block",
       {0x0A, 1, 0, 0x02, 1, 0},
       TrustAnswer::Accepted,
       "resposta de conexão do servidor em formato inesperado"},
      {"the prompt ran out", security_block(), TrustAnswer::Unanswered,
       "chave do servidor não confirmada"},
      {"the key refused", security_block(), TrustAnswer::Refused, "chave do servidor rejeitada"},
  };
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  DirectDialer dialer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RdpRelay::Options o;
    o.host = "127.0.0.1";
    o.port = listener.port();
    o.dialer = &dialer;
    o.confirm_legacy_key = [&](const std::string&) { return c.answer; };
    auto relay = RdpRelay::start(std::move(o));
    ASSERT_TRUE(relay);
    Connection conn;
    conn.relay = std::move(*relay);
    ASSERT_TRUE(connect_client(conn, listener));
    const Bytes answer = confirm(2, 0);
    ASSERT_TRUE(send_all(conn.server.get(), answer));
    ASSERT_EQ(read_exact(conn.client.get(), answer.size()), answer);
    ASSERT_TRUE(send_all(conn.server.get(), connect_response(c.response_body)));
    if (c.response_body.size() > 12) {
      // The response reaches FreeRDP; its Security Exchange is where the key is asked for.
      ASSERT_TRUE(read_exact(conn.client.get(), c.response_body.size() + 9));
      ASSERT_TRUE(send_all(conn.client.get(), send_data(0x0001)));
    }
    EXPECT_TRUE(read_to_end(conn.client.get()));
    EXPECT_EQ(conn.relay->observation().first_error, c.error);
  }
}

// A refusal with the socket kept open: FreeRDP reads it, closes its side and tries again on a
// new connection, which the relay serves; the first server connection is closed, and the
// relay's thread does not spin meanwhile.
TEST(RdpRelay, ARefusalWithTheSocketKeptOpenLetsFreeRdpTryAgain) {
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  DirectDialer dialer;
  auto conn = connect_through(listener, dialer);
  ASSERT_TRUE(conn);
  const Bytes refusal = confirm(3, 2);
  ASSERT_TRUE(send_all(conn->server.get(), refusal));
  ASSERT_EQ(read_exact(conn->client.get(), refusal.size()), refusal);
  UniqueFd first_server = std::move(conn->server);
  conn->client.reset();
  EXPECT_TRUE(read_to_end(first_server.get())) << "the relay kept the first connection";
  ASSERT_TRUE(connect_client(*conn, listener)) << "the second try was not served";
  ASSERT_TRUE(send_all(conn->server.get(), refusal));
  EXPECT_EQ(read_exact(conn->client.get(), refusal.size()), refusal);
  const RelayObservation seen = conn->relay->observation();
  EXPECT_EQ(seen.connections, 2);
  EXPECT_EQ(seen.negotiation_failure, 2u);
  EXPECT_TRUE(seen.first_error.empty()) << seen.first_error;
  EXPECT_LE(seen.wakeups, 16);
}

}  // namespace
}  // namespace pallwyn::rdp
