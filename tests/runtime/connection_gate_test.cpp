// The gate of a loopback listener: a connection that sends no request is closed when its wait
// ends, and a newer waiting one closes the oldest.
#include "runtime/connection_gate.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <thread>

#include "harness/flood.hpp"
#include "harness/loopback.hpp"
#include "runtime/socket_table.hpp"

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A blocking client that waits (within a generous guard) for the server to close it.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(pallwyn::test::connect_to_loopback(port, 20)) {
    EXPECT_GE(fd_, 0);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  void send_byte() { EXPECT_EQ(::send(fd_, "x", 1, MSG_NOSIGNAL), 1); }
  // True when the server closed the connection; false when it answered or the guard ran out.
  bool closed_by_server() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  // The server's echo of one byte.
  bool echoed() {
    char c = 0;
    return ::recv(fd_, &c, 1, 0) == 1 && c == 'x';
  }

 private:
  int fd_ = -1;
};

// Each connection waits for one byte under the gate, echoes it and ends.
class GatedServer {
 public:
  explicit GatedServer(GateLimits limits)
      : gate_(limits), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    std::function<asio::any_io_executor()> executor_for = [this] {
      return asio::any_io_executor(io_.get_executor());
    };
    ConnectionGate::Accepted accepted = [this](tcp::socket socket, ConnectionGate::Open open) {
      asio::co_spawn(io_, echo(std::make_shared<tcp::socket>(std::move(socket)), std::move(open)),
                     asio::detached);
    };
    asio::co_spawn(io_, gate_.accept_loop(acceptor_, std::move(executor_for), std::move(accepted)),
                   asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~GatedServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> echo(std::shared_ptr<tcp::socket> socket, ConnectionGate::Open) {
    char c = 0;
    std::error_code ec;
    {
      const auto waiting = gate_.wait_for_request(socket);
      co_await socket->async_read_some(asio::buffer(&c, 1),
                                       asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) co_return;
    co_await asio::async_write(*socket, asio::buffer(&c, 1),
                               asio::redirect_error(asio::use_awaitable, ec));
  }

  ConnectionGate gate_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(ConnectionGate, ASilentConnectionIsClosedWhenItsWaitEnds) {
  GatedServer server({8, 200ms});
  Client silent(server.port());
  EXPECT_TRUE(silent.closed_by_server());
  Client talking(server.port());
  talking.send_byte();
  EXPECT_TRUE(talking.echoed());
}

TEST(ConnectionGate, ANewerWaitingConnectionClosesTheOldest) {
  GatedServer server({2, std::chrono::minutes(10)});
  Client oldest(server.port());
  Client second(server.port());
  Client third(server.port());
  EXPECT_TRUE(oldest.closed_by_server());
  second.send_byte();
  third.send_byte();
  EXPECT_TRUE(second.echoed());
  EXPECT_TRUE(third.echoed());
}

// Another account's connections are closed as they come and take no place: the user's own
// connection, waiting for its request first, outlives thousands of them.
TEST(ConnectionGate, AnotherAccountsConnectionsTakeNoPlace) {
  GatedServer server({2, std::chrono::minutes(10)});
  Client waiting(server.port());
  test::ForeignFlood flood({server.port()});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(5000));
  Client later(server.port());
  waiting.send_byte();
  later.send_byte();
  EXPECT_TRUE(waiting.echoed());
  EXPECT_TRUE(later.echoed());
}

// Refused connections leave the port no TIME_WAIT entries: a SYN of the user's own that met
// one of them would wait a retransmission (a second or more) before it got through.
TEST(ConnectionGate, AnotherAccountsRefusedConnectionsLeaveThePortNoTimeWait) {
  constexpr int kTimeWait = 6;
  GatedServer server({2, std::chrono::minutes(10)});
  test::ForeignFlood flood({server.port()});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(5000));
  flood.pause();
  std::size_t waiting = 0;
  for (const auto& row : tcp_sockets()) {
    if (row.state == kTimeWait &&
        (row.local.port() == server.port() || row.remote.port() == server.port()))
      ++waiting;
  }
  // A few may have ended on the client's side before the gate reached them.
  EXPECT_LT(waiting, flood.connections_made() / 100)
      << "of " << flood.connections_made() << " connections";
}

}  // namespace
}  // namespace pallwyn::runtime
